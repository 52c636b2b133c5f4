// How a page names one connection: by the pair of form fields index (its
// bucket) and ptr (its reference), or by the single field conn (its
// reference). A stale or forged reference finds nothing, never a freed record.
//
// The caller is a reader of the tables (readers_enter) for as long as it uses
// the connection returned.
#pragma once
#include <cstdint>

struct WebSession;
struct Conn;

// index and ptr: none unless bucket index holds a live record with exactly
// that reference.
Conn* conn_arg_pair(WebSession* s);
// The field conn: the live connection of that reference, or none.
Conn* conn_arg_ref(WebSession* s, const char* field = "conn");
// A reference from text (decimal); false when it is not a number.
bool conn_parse_ref(const char* text, uint64_t* id);
