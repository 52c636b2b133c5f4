// The frames a cut races for, as a capture filter: on a busy LAN the capture
// takes frames in batches between naps, and these wake it at once so that a
// blocked page still arrives before the server's answer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "netif/capture.h"

// Past these limits the filter wakes for every frame.
constexpr int WAKE_ADDRS_MAX = 64;   // IPv4 addresses named one by one
constexpr int WAKE_ADDRS6_MAX = 16;  // IPv6 addresses learned for blocked names
constexpr int WAKE_PORTS_MAX = 32;   // TCP ports
// Every frame: what the filter becomes when the lists name more than it holds.
extern const char WAKE_EVERY_FRAME[];

// When the block lists or the learned IPv6 addresses changed since *seen:
// writes the filter into text (cap bytes, WAKE_FILTER_MAX will do; "" when no frame needs it), moves
// *seen on and returns true. Otherwise false, text untouched. Every entry
// counts, whatever its state: a whitelisted or timed one only costs wake-ups.
bool wake_filter(uint64_t* seen, char* text, size_t cap);  // a WakeFilterFn
