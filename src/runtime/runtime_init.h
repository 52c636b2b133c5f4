// Process-wide start of the runtime: single instance, locks, sockets.
#pragma once
#include "runtime/result.h"

constexpr int RUNTIME_ALREADY_RUNNING = 1;

// The single-instance lock file of the install directory.
constexpr const char INSTANCE_LOCK_FILE[] = "TarvikMultiappMutex";

// Returns 0, RUNTIME_ALREADY_RUNNING when another agent holds this install
// directory, or RC_NOOPEN when the single-instance lock cannot be made, with
// the system error number in *sys_err when it is given.
int runtime_init(int* sys_err = nullptr);
