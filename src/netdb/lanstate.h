// Per-interface LAN state, indexed like nets.
#pragma once
#include <atomic>
#include <cstdint>

#include "alerts/alerts.h"
#include "netif/nets.h"

struct MacHost;

constexpr uint32_t LS_HAS_ADDR = 0x08;  // the interface has an address
constexpr uint32_t LS_ROUTER = 0x10;    // a router is known
constexpr uint32_t LS_LAN_KNOWN = 0x20; // the saved LAN is identified
constexpr uint32_t LS_CHANGED = 0x40;   // hosts changed since the LAN file was written

struct LanState {
    std::atomic<MacHost*> router;  // none until known
    std::atomic<int32_t> hosts;    // MAC hosts of this interface
    std::atomic<int32_t> conns;    // connections of this interface
    char lanname[33];  // up to 32 characters
    std::atomic<uint32_t> flags;   // LS_*
    std::atomic<int32_t> suspended;  // not 0: the interface's frames are ignored
    int32_t routerconf;
    AlertBackoff no_ipaddr_backoff;
};

extern LanState lanstate[MAXNETS];

// Forgets the interface's router: none, confidence 0, flag LS_ROUTER cleared.
void tv_clearrouter(int iface);
