#include "shell/suspend.h"

#include "alerts/attention.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_until{0};
}

void monitor_suspend(uint32_t until)
{
    g_until.store(until);
    for (int i = 0; i < MAXNETS; i++)
        lanstate[i].suspended.store(until != 0 ? 1 : 0);
    tray_suspended_look(until != 0);
}

bool monitor_suspended() { return g_until.load() != 0; }

uint32_t monitor_suspend_until() { return g_until.load(); }
