// pixsel.htm, the picture chooser: the list of pictures and the upload of a
// picture of the user's own into the custom folder.
#pragma once

struct WebSession;
struct OpenFile;

// imglist.ssi: the built-in pictures, then those of the custom folder as
// "custom/NAME", five to a row, each with its radio button.
int imglist_ssi(WebSession* s, OpenFile* f);
// imgload.cgi: the multipart form's file of the field filename, saved as
// custom/NAME when its name passes picture_name_ok and its bytes are that
// picture; the result page is pixsel.htm.
const char* imgload_cgi(WebSession* s);
