// Communities: the named sources of block-list entries, each stored as one
// community database file. This system has exactly one, the local community,
// which always exists and cannot be deleted.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "alerts/alerts.h"

constexpr size_t COMMUNITY_URL_MAX = 355;
constexpr size_t COMMUNITY_NAME_MAX = 63;
constexpr size_t COMMUNITY_FILE_MAX = 131;

// Update states.
constexpr int32_t CU_IDLE = 0;
constexpr int32_t CU_FAILED = 5;

constexpr int32_t LOCAL_PRIORITY = 32767;

struct Community {
    Community* next;
    char url[COMMUNITY_URL_MAX + 1];   // empty for the local community
    int32_t update_state;              // CU_IDLE, CU_FAILED, else running
    int32_t priority;                  // the higher wins a key held by two
    char name[COMMUNITY_NAME_MAX + 1];
    char file[COMMUNITY_FILE_MAX + 1]; // relative to the program directory
    int64_t last_update;               // wall-clock seconds of the last good read; 0 never
    uint32_t update_interval;          // ticks
    uint32_t revision;                 // of the file last read or written
    uint32_t record_count;             // entry records of the file last read or written
    uint32_t entry_count;              // entries added, recounted by the writer
    AlertBackoff backoff;              // of the "cmfile" alert
};

// Where a community's name is shown.
extern const char NO_COMMUNITY_TEXT[];  // "No community support in this build"

// The list; its head is the local community.
extern Community* communities;
Community* community_local();

// Restores the local community to its start state (empty, revision 0); for
// tests.
void community_reset();

// The operations on other communities, with this system's fixed answers.
Community* community_by_file(const char* file);                 // none
Community* community_create(const char* url, const char* name); // none
void community_delete(Community* c);                            // nothing
const char* community_request_update(Community* c);             // "Non-comminty version"

// Changes to the lists that the community file must keep: every addition,
// removal and change of state or reason of a saved entry marks them. The
// mark carries the tick of the last change so that the file is written once
// an edit has settled.
void community_changed();
// The number of changes so far (0 at start); a writer that saw n clears the
// mark only when no change came in since.
uint32_t community_changes();
uint32_t community_last_change();  // the tick of the last change
// The tick (made odd) of the first change not yet written, 0 when none; the
// writer moves it on (to 0 when it wrote every change).
uint32_t community_first_unsaved();
void community_unsaved_since(uint32_t tick);
