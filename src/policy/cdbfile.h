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

// Start-up: reads the local community's file when there is one. A file that
// is there but does not load is moved aside first (community_kept_file), so
// that the empty lists never take its place.
void community_load();
// Once a second, from the housekeeping: writes the local community's file
// when its lists changed and no change has come in for a few seconds, or at
// the latest SAVE_BOUND_TICKS after the first change not yet written.
void community_settle();
// When the lists changed since the file was last read or written, writes it
// now (the way out through the message loop). 0, or the writer's error.
int community_flush();
// The way out through the exit routine: writes the local community's file.
// 0 (also when there is nothing to write), or the writer's error.
int community_save_at_exit();
// A form's edit: writes the file now when the lists changed since the last
// write, so that the page can tell whether the change was kept. Quiet: one
// request logs no line, only the first of a run of failures does.
// 0, or the writer's error.
int community_save_now();
// Whether the last write of the local community's file failed; the writer
// sets it and learns what it was.
bool community_save_failing();
bool community_set_failing(bool failing);

// The name the rejected file was kept as, "" when none. community_file_held:
// a rejected file could not be moved aside, so the file is not written for
// the rest of the run.
const char* community_kept_file();
bool community_file_held();
// Moves the local community's file aside under a new name made from it and
// the local time, "local.cdb.rejected-20261224-183000" (a "-2" and on when
// that name is taken); logs what became of it. 0 or -errno.
int community_keep_aside();
// The kept and failing states back to their start; for tests.
void cdb_state_reset();

constexpr unsigned SETTLE_TICKS = 54;        // 3 seconds without a change
constexpr unsigned SAVE_BOUND_TICKS = 90;    // 5 seconds after the first unsaved change
constexpr unsigned SAVE_RETRY_TICKS = 1080;  // after a failed write
