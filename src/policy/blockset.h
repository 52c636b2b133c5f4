// Inside the block lists: the operations on one BlockSet. The live set's
// callers hold its locks; a set being read from a file is private to its
// reader and needs none. Nothing here counts entries or marks the
// community changed: the public routines do.
#pragma once
#include <cstddef>
#include <cstdint>

#include "policy/blocklist.h"
#include "runtime/result.h"

// Results of the additions.
constexpr int SE_OK = 0;
constexpr int SE_DUP = -1;    // the community already has the key
constexpr int SE_NOMEM = RC_NOBUF;
constexpr int SE_BAD = -3;    // unusable input

BlockedName* set_addname(BlockSet* s, const char* name, Community* c, int* err);
BlockedIp* set_addip(BlockSet* s, uint32_t addr, const BlockInfo* copy, uint32_t origin, Community* c,
                     int* err);
UrlPattern* set_addpath(BlockSet* s, const char* pattern, Community* c, int* err);
BlockedPort* set_addport(BlockSet* s, uint16_t port, int protocol, Community* c, int* err);
BlockWord* set_addword(BlockSet* s, const char* word, Community* c, int* err);
HostImage* set_addimage(BlockSet* s, const uint8_t mac[6], uint32_t count, const char* file, Community* c,
                        int* err);
int set_linkip(BlockedName* n, BlockedIp* ip);

// Exact lookups of primary entries.
BlockedName* set_findname(const BlockSet* s, const char* name);
BlockedIp* set_findip(const BlockSet* s, uint32_t addr);
UrlPattern* set_findpath(const BlockSet* s, const char* text, size_t len);
BlockedPort* set_findport(const BlockSet* s, uint16_t port, int protocol);
BlockWord* set_findword(const BlockSet* s, const char* word, Community* c);
HostImage* set_findimage(const BlockSet* s, const uint8_t mac[6]);
// The entry of community c among the key's primary and its chain, or none.
BlockEntry* chain_member(BlockEntry* primary, const Community* c);

// Removals: take the entry out of its index (or chain), out of its name's
// list, and free it; entries of the live lists are retired instead (see
// blocklist_reclaim). The entry must be in s.
void set_delip(BlockSet* s, BlockedIp* ip);
void set_delname(BlockSet* s, BlockedName* n);  // with all its addresses
void set_delpath(BlockSet* s, UrlPattern* p);
void set_delport(BlockSet* s, BlockedPort* p);
void set_delword(BlockSet* s, BlockWord* w);

// The retired entries, taken off their list (the caller holds lk_blockindex);
// linked through bi.retire_next.
BlockEntry* set_take_retired();
void set_free_entry(BlockEntry* e);

// Every entry of s, in index order, then the words chain by chain, then the
// host images; visit may not change s.
void set_walk(const BlockSet* s, uint32_t kind, BlockVisit visit, void* ctx);
// blocklist_walk_from over s.
void set_walk_from(const BlockSet* s, uint32_t kind, const void* from, BlockFromVisit visit, void* ctx);
uint32_t set_count(const BlockSet* s);  // entries of every kind

// Makes fresh the live lists, then frees what was live (once no frame or page
// can hold it); fresh is empty afterwards. Takes the locks itself.
void blocklists_replace(BlockSet* fresh);

// Frees every entry of s and empties it; before_free (when given) sees each
// entry first.
void set_free(BlockSet* s, void (*before_free)(BlockEntry* e));
