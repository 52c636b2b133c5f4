// machost.htm's form: a computer's new name and picture.
#pragma once

struct WebSession;

// Fields host, newname, imgfile. The name and picture go to the MAC host (the
// picture also to its IP host) and the LAN is marked changed, so that the
// housekeeping rewrites "network.db".
const char* hostname_cgi(WebSession* s);

// Whether name is one of the pictures the GUI serves: a plain file name of a
// .gif, .jpg or .png among the compiled-in files.
bool known_picture(const char* name);
