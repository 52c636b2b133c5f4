// Time helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/result.h"

int64_t wall_seconds();
// Seconds and microseconds from the millisecond counter; only differences
// between two readings mean anything.
void fine_clock(uint32_t* secs, uint32_t* usecs);
// The calendar text of secs ("Tue Dec 22 10:00:00 2026\n"), cut to len.
// Returns RC_FAILED for 0 or when the conversion fails, else 0.
int time_text(int64_t secs, char* buf, size_t len);
const char* uptime_text(uint32_t secs);  // in a static buffer
// The first IPv4 address of a host name, network order; 0 when there is none.
uint32_t resolve_host(const char* name);
