// What the interfaces need to know of standby and resume.
#pragma once
#include <atomic>
#include <cstdint>

// 1 when the last resume followed a standby: send failures then do not
// disable an interface. 0 until a resume follows a standby.
extern std::atomic<int> tv_resumed;

// How long the last standby lasted, in seconds; shown by the map pages.
extern std::atomic<int64_t> tv_standby_secs;
