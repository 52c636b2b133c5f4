// The alert delivery page (alertcfg.htm): one row per alert, one checkbox
// per way of delivering it.
#pragma once

struct WebSession;
struct OpenFile;

int alertchk_ssi(WebSession* s, OpenFile* f);
// Sets every entry's delivery bits from the boxes, saves and shows saveset.htm.
const char* alertcfg_cgi(WebSession* s);
