// The unblock forms (unblkip.htm, unblk_path.htm, unblock.htm): the host and
// port cells they show, the explanation of a block, and their handler.
#pragma once

struct WebSession;
struct OpenFile;

// One routine each for show_blip.ssi, show_blhost.ssi and show_blname.ssi
// (field host), and for show_blport.ssi, show_blapp.ssi and show_blprot.ssi
// (field port).
int show_blip_ssi(WebSession* s, OpenFile* f);
int show_blhost_ssi(WebSession* s, OpenFile* f);
int show_blname_ssi(WebSession* s, OpenFile* f);
int show_blport_ssi(WebSession* s, OpenFile* f);
int show_blapp_ssi(WebSession* s, OpenFile* f);
int show_blprot_ssi(WebSession* s, OpenFile* f);

int blk_reason_ssi(WebSession* s, OpenFile* f);
const char* unblock_cgi(WebSession* s);
// The page unblock.cgi answers with: the unblock page's own answer, or the
// list the changed entry is on.
const char* unblock_result(WebSession* s);
