// The virus page (virus.htm) and the mail clients page (email.htm). This
// system keeps no virus signatures and no list of POP mail clients, so both
// show their empty forms.
#pragma once

struct WebSession;
struct OpenFile;

int viruslist_ssi(WebSession* s, OpenFile* f);
int lastupdate_ssi(WebSession* s, OpenFile* f);
int pcllist_ssi(WebSession* s, OpenFile* f);
int pcluser_ssi(WebSession* s, OpenFile* f);
