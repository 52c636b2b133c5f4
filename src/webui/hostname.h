// machost.htm's form: a computer's new name and picture.
#pragma once

struct WebSession;

// Fields host, newname, imgfile (a known_picture of webui/pictures.h). The
// name and picture go to the MAC host (the picture also to its IP host) and
// the LAN is marked changed, so that the housekeeping rewrites "network.db".
const char* hostname_cgi(WebSession* s);
