// Wrong passwords, per source address: logged at most once a minute per
// address, and after a few of them every further refusal of that address is
// held back a little longer, so guessing from one address goes slowly.
#pragma once
#include <cstdint>

constexpr unsigned LOGIN_FREE_FAILURES = 3;       // answered at once
constexpr uint32_t LOGIN_FIRST_HOLD_TICKS = 9;    // half a second, doubled per failure
constexpr uint32_t LOGIN_MAX_HOLD_TICKS = 4 * 18;
constexpr uint32_t LOGIN_FORGET_TICKS = 10 * 60 * 18;  // a quiet address starts afresh

// Records a refused login from peer (network order); returns how many ticks
// the refusal is to be held back.
uint32_t login_failed(uint32_t peer);
// A login that succeeded clears the address's failures.
void login_succeeded(uint32_t peer);
unsigned login_failures(uint32_t peer);
