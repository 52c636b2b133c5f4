// Process-wide start of the runtime: single instance, locks, sockets.
#pragma once
#include "runtime/result.h"

constexpr int RUNTIME_ALREADY_RUNNING = 1;

// Returns 0, RUNTIME_ALREADY_RUNNING when another agent holds this install
// directory, or RC_NOOPEN when the single-instance lock cannot be made.
int runtime_init();
