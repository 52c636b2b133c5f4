// The block lists: entries that name a thing to watch (a domain name, an IPv4
// address, a URL pattern, a port, a content word, a range of MAC addresses
// with a picture), each with its block state, reason and hit counter, and the
// lookups that traffic analysis and the pages use.
//
// Locks, always taken in this order and never twice by one thread:
//   lk_blockindex (the index lock): every change, lookup and walk of the
//       indexes and the word table;
//   lk_community (the name-list lock): the address lists of names;
//   lk_blocklist (the IPv4 lock): the IPv4 index and deleting addresses.
// The public routines take what they need themselves unless they say that
// the caller holds a lock; a caller may hold the index lock already (to keep
// an entry it found valid while it changes it), and they then leave it held.
// Hit counters and timers are written without a lock: a lost update only
// changes a displayed count.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "netdb/btree.h"
#include "policy/community.h"
#include "policy/reasons.h"
#include "runtime/result.h"

// Kind codes, the low byte of the status word.
constexpr uint32_t BK_IPADDR = 1;
constexpr uint32_t BK_PORT = 2;
constexpr uint32_t BK_NAME = 3;
constexpr uint32_t BK_PATH = 4;
constexpr uint32_t BK_WORD = 5;
constexpr uint32_t BK_IMAGE = 6;
constexpr uint32_t BK_KINDS = 7;  // the kind codes above, 0 unused
constexpr uint32_t BK_DELETED = 255;
constexpr uint32_t BK_KIND_MASK = 0xFF;
constexpr uint32_t BS_WHITELIST = 0x1000;

struct BlockEntry;

// Entries held, by kind code: those of the live lists, of a file being read
// and of deleted ones not yet freed. Counted at allocation and free, so the
// metrics page reads them without a lock.
extern std::atomic<int32_t> blocklist_entries[BK_KINDS];

struct BlockInfo {
    const Reason* reason;
    uint32_t status;    // kind code, BS_WHITELIST
    uint32_t timer;     // tick until which access is allowed; 0 none
    uint32_t hits;
    uint32_t lasthit;   // tick; 0 never
    uint32_t retired_kind;  // a deleted entry's kind while it waits for its free
    Community* community;
    BlockEntry* chain;  // the next entry of the same key from another community
    BlockEntry* retire_next;  // a deleted entry's place on the list of those waiting for their free
};

// The start of every entry record: its index node (none for words and for
// entries chained behind another of the same key) and its block state.
struct BlockEntry : BtPayload {
    BlockInfo bi;
};

struct BlockedIp;

struct BlockedName : BlockEntry {
    char* name;        // heap copy
    BlockedIp* ips;    // the domain's addresses, ascending
    int32_t ttl;       // the longest DNS time-to-live seen; -1 keeps it
};

// Origin flags of addresses.
constexpr uint32_t BO_DNS = 0x10;   // learned from a DNS answer for a blocked name
constexpr uint32_t BO_RUN = 0x20;   // added by the pages or content scoring
constexpr uint32_t BO_FILE = 0x40;  // read from a community file

struct BlockedIp : BlockEntry {
    uint32_t addr;       // network order
    uint32_t origin;     // BO_*
    uint32_t timeout;    // ticks left for learned addresses; 0 none
    uint16_t port;       // 0 any
    BlockedName* owner;  // none when the address belongs to no name
    BlockedIp* nextip;   // next address of the same name
};

constexpr uint32_t UP_LEADING = 0x1;   // the pattern began with '*'
constexpr uint32_t UP_TRAILING = 0x2;  // it ended with '*'
constexpr size_t PATTERN_MAX = 255;

struct UrlPattern : BlockEntry {
    char* text;  // heap copy without the wildcards
    uint32_t len;
    uint32_t flags;  // UP_*
};

constexpr uint32_t BP_TCP = 0x1;
constexpr uint32_t BP_UDP = 0x2;
constexpr uint32_t BP_LOCAL = 0x4;    // applies to the local port
constexpr uint32_t BP_REMOTE = 0x8;   // applies to the remote port
constexpr uint32_t BP_INBOUND = 0x10; // not when the sender is local
constexpr size_t IMAGE_NAME_MAX = 64;

struct BlockedPort : BlockEntry {
    uint16_t port;
    uint32_t flags;  // BP_*
    char image[IMAGE_NAME_MAX + 1];  // the application's image name
};

constexpr size_t WORD_MAX = 16;
constexpr int WORD_BUCKETS = 1024;
constexpr int32_t WORD_BLOCKS = -1;  // the weight of a word that blocks by itself

struct BlockWord : BlockEntry {
    BlockWord* next;  // hash chain
    char word[WORD_MAX + 1];  // lower-cased (every character ORed with 0x20)
    int32_t weight;   // 1 to 10, or WORD_BLOCKS
    uint32_t uses;
};

constexpr size_t PICTURE_NAME_MAX = 64;

struct HostImage : BlockEntry {
    uint8_t mac[6];  // the base address
    uint32_t count;  // the range: base to base + count, at least 1
    char file[PICTURE_NAME_MAX + 1];
};

constexpr size_t NAME_MAX_LEN = 255;

// One complete set of block lists. The agent's live lists are blocklists; a
// community file is read into a set of its own and swapped in only whole.
struct BlockSet {
    BtNode* names;
    BtNode* ips;
    BtNode* paths;
    BtNode* tcpports;
    BtNode* udpports;
    BtNode* images;
    BlockWord* words[WORD_BUCKETS];
    uint32_t pathlens[PATTERN_MAX + 1];  // patterns of each length
    uint8_t lens[PATTERN_MAX];           // the lengths that have patterns, longest first
    uint32_t nlens;
};

extern BlockSet blocklists;

// Lookups. The entry returned stays valid until it is deleted; callers on
// the capture path use it at once.
BlockedName* tv_findname(const char* name);  // the exact name, else its last two labels
BlockedIp* tv_findip(uint32_t addr);         // network order
BlockedPort* tv_findport(uint16_t port, int protocol);  // protocol 1 TCP, 2 UDP
// What the check of one TCP segment looks up, under one hold of the index
// lock (it runs for every segment).
struct TcpLookup {
    BlockedPort* remote_port;  // the TCP entry of the remote end's port
    BlockedPort* local_port;
    BlockedIp* sender;         // the entry of the sending end's address
    BlockedIp* remote;         // the entry of the remote end's address
};
// Bumped by every change of the lists (starting at 1): a verdict of "in no
// list" found under one value holds for as long as it stays.
extern std::atomic<uint32_t> blocklist_generation;
void tv_findtcp(uint16_t remote_port, uint16_t local_port, uint32_t sender, uint32_t remote, TcpLookup* out);
// The request target (len bytes readable from it) of an HTTP request; the
// head ends head_end bytes after the target's start. The first pattern that
// applies and blocks, or none.
UrlPattern* tv_matchurl(const char* target, size_t len, size_t head_end);
// The words equal to the run of letters at text (len bytes readable): up to
// max entries into found; returns how many.
int tv_findword(const char* text, size_t len, BlockWord** found, int max);
HostImage* tv_findimage(const uint8_t mac[6]);
// The pattern entry of a pattern text written with or without its wildcards
// ('*' first or last), whatever its state; none when no pattern has that
// text. The caller holds lk_blockindex.
UrlPattern* tv_findpattern(const char* pattern);
// The pattern as it was entered, its wildcards back on; out holds
// PATTERN_TEXT_LEN bytes. Returns out.
constexpr size_t PATTERN_TEXT_LEN = PATTERN_MAX + 3;
const char* tv_patterntext(const UrlPattern* p, char* out);
int word_hash(const char* text, size_t len);

// The state test: 1 whitelisted, 2 while the timer runs, 0 blocked. A timer
// found expired is cleared. Above 0 lets the traffic pass.
int tv_blockstate(BlockInfo* bi);
// minutes > 0: allowed until now + minutes (no longer whitelisted); 0:
// blocked; -1: whitelisted; anything else records a trap. A name and its
// addresses change together.
void tv_setaccess(BlockEntry* e, int minutes);
void tv_setreason(BlockEntry* e, const Reason* r);
constexpr int ACCESS_MINUTES_MAX = 1000000;  // timers must stay within half the tick range

// Additions to a community; each returns the new entry or none and adds 1 to
// the community's entry count. A key the community already has is refused.
BlockedName* tv_newname(const char* name, Community* c);
BlockedIp* tv_newip(uint32_t addr, const BlockInfo* copy, uint32_t origin, Community* c);
UrlPattern* tv_newpath(const char* pattern, Community* c);
BlockedPort* tv_newport(uint16_t port, int protocol, Community* c);
BlockWord* new_word(const char* word, Community* c);
// Links an address into a name's list (ascending; an address already there
// is left). 0, or RC_FAILED when the address belongs to another name.
int tv_linkip(BlockedName* n, BlockedIp* ip);

// Removals.
void del_ipe(BlockedIp* ip, bool log);
void tv_delname(BlockedName* n);
void tv_delpath(UrlPattern* p);
void tv_delport(BlockedPort* p);
void tv_delword(BlockWord* w);

// Deleted entries of the live lists are freed here, once no frame in the
// decoder and no page can still hold them. From the housekeeping: on a task,
// with no lock held.
void blocklist_reclaim();

// The timed-entry step of the housekeeping, every 20 seconds, with the
// caller holding lk_blockindex: clears expired timers, and ages addresses
// learned from DNS by 1080 ticks, deleting those at or below it.
void blocklist_expire_timed();

// In-order walks under the index lock; visit must not change the lists.
using BlockVisit = void (*)(BlockEntry* e, void* ctx, int depth);
void blocklist_walk(uint32_t kind, BlockVisit visit, void* ctx);

// The names or the addresses (kind BK_NAME or BK_IPADDR) in index order from
// the first that does not sort before from (a name text, or an address in
// network order; null: from the start), until visit returns false. The
// caller holds lk_blockindex.
using BlockFromVisit = bool (*)(BlockEntry* e, void* ctx);
void blocklist_walk_from(uint32_t kind, const void* from, BlockFromVisit visit, void* ctx);

// Every entry of the live lists; for tests and the start state.
void blocklists_clear();
