// Community database files: reading (verified by the digest, parsed into
// lists of their own and swapped in whole) and writing (through a temporary
// file renamed over the old one).
#pragma once
#include <cstddef>
#include <cstdint>

#include "policy/community.h"
#include "runtime/result.h"

// 0; RC_BADVALUE when the digest is missing or wrong or the records are bad
// (the lists stay as they were); RC_NOACCESS when the file cannot be read.
int tv_readcdb(Community* c);
// 0; RC_NOTFOUND when the community has no entries; RC_NOACCESS when the file
// cannot be written.
int tv_writecdb(Community* c);

// The same on a file in memory, for the reader's work; name is what the
// messages show.
int cdb_read_text(Community* c, const char* data, size_t len, const char* name);

// The lists now match the file as of this many changes (community_changes).
void community_mark_saved(uint32_t changes);

// Start-up: reads the local community's file when there is one.
void community_load();
// Once a second, from the housekeeping: writes the local community's file
// when its lists changed and no change has come in for a few seconds.
void community_settle();
// When the lists changed since the file was last read or written, writes it
// now (the way out through the message loop).
void community_flush();
// The way out through the exit routine: writes the local community's file.
void community_save_at_exit();

constexpr unsigned SETTLE_TICKS = 54;        // 3 seconds without a change
constexpr unsigned SAVE_RETRY_TICKS = 1080;  // after a failed write
