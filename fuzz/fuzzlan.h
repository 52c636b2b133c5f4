// What every fuzz target sets up once before its first input: the agent's
// tables, quiet trace sinks, and one LAN interface 192.168.1.5/24 behind
// 192.168.1.1 for the inputs to arrive on.
#pragma once
#include "alerts/alerts.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>

inline void fuzz_quiet(const char*, size_t) {}
inline bool fuzz_no_log(const char*) { return true; }

inline void fuzz_lan_setup()
{
    static const uint8_t own_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
    locks_create();
    if (pk_init() != 0 || alerts_init() != 0 || placeholder_create() != 0)
        abort();
    trace_set_console_sink(fuzz_quiet);
    trace_set_log_sink(fuzz_no_log);
    NetIface& n = nets[0];
    snprintf(n.name, sizeof n.name, "ndis_0");
    n.mac = own_mac;
    n.ipaddr = 0x0501a8c0;   // 192.168.1.5
    n.netmask = 0x00ffffff;  // 255.255.255.0
    n.router = 0x0101a8c0;   // 192.168.1.1
    nets_count = 1;
}
