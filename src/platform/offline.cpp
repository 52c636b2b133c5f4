#include "platform/offline.h"

#include <atomic>

namespace {
std::atomic<bool> g_offline{false};
}

void plat_offline_begin() { g_offline.store(true); }

bool plat_offline() { return g_offline.load(std::memory_order_relaxed); }
