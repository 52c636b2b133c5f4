// The content words page (content.htm): the word list, the chosen word's
// cells, and the forms that add, change and delete words or switch content
// scanning.
#pragma once

struct WebSession;
struct OpenFile;

int listwords_ssi(WebSession* s, OpenFile* f);
int worddata_ssi(WebSession* s, OpenFile* f);
const char* addword_cgi(WebSession* s);
const char* editword_cgi(WebSession* s);
