// What the block-list pages share: the page-wide list state (filters,
// selected community, row colours), the cells every list prints (state,
// hits, Block/Unblock, community), the reading of a page's query fields,
// ordered walks from a key, and the reason buttons.
#pragma once
#include <cstddef>
#include <cstdint>

#include "policy/blocklist.h"

struct WebSession;
struct OpenFile;

constexpr uint32_t LIST_PAGE_ROWS = 100;
constexpr uint32_t REASONS_ALL = 0xFFFFFFFFu;
constexpr int BYTE_ANY = 256;

// Shared by every browser and kept until changed: a filter set by one
// applies to the next listing by any other.
struct ListState {
    uint32_t pagesize;               // rows per page
    Community* community;            // none: all communities
    char match[NAME_MAX_LEN + 1];    // names must begin with this (case matters)
    uint32_t reason;                 // a reason id, or REASONS_ALL
    int bytes[4];                    // address-byte filters; BYTE_ANY none
    uint32_t row;                    // alternates the row classes
};
extern ListState liststate;
void liststate_reset();  // the start state

// "blockingtint" and "blanktint" in turn; row_restart makes the next one
// "blockingtint".
const char* row_class();
void row_restart();

// The time since a block in the lists' units: ticks / 18 "seconds" below
// 2160, / 1080 "minutes" to 129599, / 64800 "hours" to 7775999, else / 1555200
// "days".
uint32_t block_duration(uint32_t t, const char** unit);
// Whole minutes left on a running timer, rounded up (0 when none runs).
uint32_t minutes_left_up(const BlockInfo* bi);

// The cells. noun: "domain", "IP address", "file name text".
void state_cell(WebSession* s, BlockInfo* bi, const char* noun);
void hit_cells(WebSession* s, const BlockInfo* bi);
void community_cell(WebSession* s, const char* title);
// "Block" for an entry whitelisted without a timer, else "Unblock".
const char* block_link_text(const BlockInfo* bi);

// A query or form field by its exact name (case ignored), empty values
// included; none when the request does not carry it.
const char* page_field(WebSession* s, const char* name);


// The index lock, with the name-list lock when a name's addresses are read.
struct ListLock {
    bool names;
    explicit ListLock(bool with_names);
    ~ListLock();
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

// The reason buttons of the edit forms.
int list_motives_ssi(WebSession* s, OpenFile* f);
