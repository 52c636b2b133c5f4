// Addresses that DNS answers give for blocked names: each is blocked too, with
// the name's reason and state, for as long as the answer's time-to-live says.
#pragma once
#include <atomic>
#include <cstdint>

struct BlockedName;

// Hold times of learned addresses, in ticks: TTL seconds x 36 + 1080, 540 for
// a TTL of 0, never more than the longest timer the lists keep.
constexpr uint32_t DNS_HOLD_ZERO_TTL = 540;
constexpr uint32_t DNS_HOLD_BASE = 1080;
constexpr uint32_t DNS_HOLD_PER_TTL = 36;
constexpr uint32_t DNS_HOLD_MAX = 1000000u * 1080u;
uint32_t dns_holdtime(uint32_t ttl);

// Links addr, answered for the blocked name n with time-to-live ttl
// (seconds), into n's addresses: made a learned address entry when it has
// none, linked when it has one of no name, refused (with a trace line at
// most once a minute, and a count) when it belongs to another name. The
// learned entry gets the hold time. 0, or RC_FAILED when it could not be
// linked. Takes the block-list locks itself.
int tvdn_ckdnp(BlockedName* n, uint32_t addr, uint32_t ttl);

// Answers refused because their address belongs to another blocked name.
extern std::atomic<uint32_t> dns_crossmatches;
