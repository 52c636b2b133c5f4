// The records of community database files: a run of non-empty lines, each
// "field: value"; and the file's digest over the records before the digest
// record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/users.h"

// A record with each line's content followed by CR LF, and 8 bytes of slack.
constexpr size_t CDB_RECORD_MAX = 2048;
constexpr size_t CDB_RECORD_SLACK = 8;

struct CdbRecord {
    char text[CDB_RECORD_MAX];  // NUL-terminated
    size_t len;
};

// Bytes of a file in memory, read from the start.
struct CdbCursor {
    const char* p;
    const char* end;
};

constexpr int CDB_RECORD = 1;
constexpr int CDB_END = 0;
constexpr int CDB_TOO_LONG = -1;  // the record was skipped

// The next record; empty lines before it are skipped. A line's content ends
// at its first character below blank.
int cdb_next(CdbCursor* c, CdbRecord* r);

// The value of a field (names compared without regard to case; the first
// line that begins with the name decides), copied into out and cut to fit.
// Returns the value's full length, or -1 when the field or its value is
// missing.
int cdb_value(const CdbRecord* r, const char* field, char* out, size_t outlen);
bool cdb_has_field(const CdbRecord* r, const char* field);

// What cdb_digest found besides a digest record (0).
constexpr int CDB_NO_DIGEST = -1;      // no digest record: computed covers every record
constexpr int CDB_DIGEST_FAILED = -2;  // a record was too long, or no digest could be made

// The digest text of the records from the start up to the first record with
// a digest field, whose value goes to stated (first 32 characters). 0,
// CDB_NO_DIGEST or CDB_DIGEST_FAILED.
int cdb_digest(const char* data, size_t len, char computed[DIGEST_TEXT_LEN + 1], char stated[DIGEST_TEXT_LEN + 1]);

// A dotted address with 1 to 3 dots (a.b is a.0.0.b, a.b.c is a.b.0.c), in
// network order. Null when good, else the error text.
const char* cdb_dotted(const char* text, uint32_t* addr);
