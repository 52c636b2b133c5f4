// The pages a browser is sent to when the agent cuts its web connection
// (blankpage.htm, iframebk.htm) and the handler of their buttons, and what
// the unblock pages need of a cut connection.
#pragma once

struct WebSession;
struct OpenFile;
struct Conn;
struct BlockEntry;

int conninfo_ssi(WebSession* s, OpenFile* f);
const char* blockpage_cgi(WebSession* s);

// The entry that cut a live connection: none when the connection was not cut
// by an entry or the entry has been deleted since. The caller is a reader of
// the tables and holds the index lock (lk_blockindex) for as long as it uses
// the entry.
BlockEntry* conn_cut_entry(Conn* c);
// The name of an entry's reason ("Other" for an entry without one).
const char* entry_reason_name(const BlockEntry* e);
