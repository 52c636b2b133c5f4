// The include routines and form handlers of the block-list pages: names
// (urls.htm, editurl.htm), addresses (bipaddr.htm, editbip.htm), URL
// patterns (bfiletp.htm, editft.htm) and ports (bport.htm).
#pragma once

struct WebSession;
struct OpenFile;
struct UrlPattern;

// blocknames.cpp
int urllist_ssi(WebSession* s, OpenFile* f);
int listdef_ssi(WebSession* s, OpenFile* f);
int commsel_ssi(WebSession* s, OpenFile* f);
int url_bkinfo_ssi(WebSession* s, OpenFile* f);
const char* editurl_cgi(WebSession* s);

// blockips.cpp
int biplist_ssi(WebSession* s, OpenFile* f);
int ipfilter_ssi(WebSession* s, OpenFile* f);
int cip_ssi(WebSession* s, OpenFile* f);
const char* set_defip_cgi(WebSession* s);
const char* setcip_cgi(WebSession* s);
const char* bl_ip_cgi(WebSession* s);
// The page bl_ip.cgi answers with: the name list when a name was blocked,
// else the address list.
const char* bl_ip_result(WebSession* s);

// blockpaths.cpp
int ftlist_ssi(WebSession* s, OpenFile* f);
int ft_bkinfo_ssi(WebSession* s, OpenFile* f);
const char* editft_cgi(WebSession* s);
int bportlist_ssi(WebSession* s, OpenFile* f);
// The pattern entry a page names by its text, with or without its '*'
// wildcards (letter case ignored), whatever its state; none when unlisted.
UrlPattern* pattern_lookup(const char* text);
