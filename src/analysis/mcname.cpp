// mDNS and LLMNR answers read with the DNS message reader (its bounded,
// loop-safe name decoder): the sender's name for itself.
#include "analysis/mcname.h"

#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "analysis/dnsmsg.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/names.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
constexpr uint16_t CLASS_MASK = 0x7FFF;  // mDNS puts its cache-flush bit on top
constexpr char LOCAL_SUFFIX[] = ".local";

// The sender's own reversed address, "d.c.b.a.in-addr.arpa".
void reverse_of(uint32_t addr, char* out, size_t cap)
{
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&addr);
    snprintf(out, cap, "%u.%u.%u.%u.in-addr.arpa", a[3], a[2], a[1], a[0]);
}

// An mDNS name without its ".local": "printer.local" is "printer".
void cut_local(char* name)
{
    size_t n = strlen(name), s = sizeof LOCAL_SUFFIX - 1;
    if (n > s && strcasecmp(name + n - s, LOCAL_SUFFIX) == 0)
        name[n - s] = '\0';
}

// The first name the message gives for addr into out; false when none.
bool own_name(Bytes msg, uint32_t addr, char* out)
{
    DnsWalk w;
    if (!dns_walk_start(&w, msg)) {
        rx_anomaly(RXA_DNS_SHORT);
        return false;
    }
    if (!(w.h.flags & DNS_FLAG_QR) || (w.h.flags & DNS_RCODE_MASK) != 0)
        return false;
    char rev[32];
    reverse_of(addr, rev, sizeof rev);
    char owner[DNS_NAME_LEN];
    DnsRecord r;
    int got;
    while ((got = dns_walk_next(&w, &r)) == 1) {
        if (r.section == DNS_QUESTION || r.section == DNS_AUTHORITY || (r.cls & CLASS_MASK) != DNS_CLASS_IN)
            continue;
        uint32_t end;
        if (r.type == DNS_TYPE_A) {
            uint32_t a;
            if (r.rdlen != 4 || !by_ip(msg, r.rdata, &a)) {
                rx_anomaly(RXA_DNS_RECORD);
                return false;
            }
            if (a != addr)
                continue;
            if (!dns_name(msg, r.name, owner, &end)) {
                rx_anomaly(RXA_DNS_NAME);
                return false;
            }
            memcpy(out, owner, DNS_NAME_LEN);
            return true;
        }
        if (r.type == DNS_TYPE_PTR) {
            if (!dns_name(msg, r.name, owner, &end)) {
                rx_anomaly(RXA_DNS_NAME);
                return false;
            }
            if (strcasecmp(owner, rev) != 0)
                continue;
            if (!dns_name(msg, r.rdata, out, &end) || end > r.rdata + r.rdlen) {
                rx_anomaly(RXA_DNS_NAME);
                return false;
            }
            return true;
        }
    }
    if (got < 0)
        rx_anomaly(RXA_DNS_RECORD);
    return false;
}
}  // namespace

int mcname_input(const Datagram* d, int iface, MacHost* sender)
{
    if (!sender || iface < 0 || iface >= MAXNETS || (d->sport != PORT_MDNS && d->sport != PORT_LLMNR))
        return 0;
    IpHost* ih = sender->iphost.load();
    if (!ih || ih == iphost_placeholder.load() || ih->addr != d->ip.src)
        return 0;
    char name[DNS_NAME_LEN];
    if (!own_name(d->data, d->ip.src, name))
        return 0;
    cut_local(name);
    if (!name[0])
        return 0;
    uint32_t src = d->sport == PORT_MDNS ? NAMESRC_MDNS : NAMESRC_LLMNR;
    uint32_t have = machost_namesrc(sender);
    if (sender->name[0] && have >= NAMESRC_DHCP)
        return 0;
    char stored[HOST_NAME_LEN];
    name_set(stored, name, strlen(name));
    if (have == src && strcmp(stored, sender->name) == 0)
        return 0;
    name_set(sender->name, stored, strlen(stored));
    machost_set_namesrc(sender, src);
    // The LAN file is written on the housekeeping's own period, however
    // often a host renames itself.
    lanstate[iface].flags.fetch_or(LS_CHANGED);
    static TraceRate rate;
    if (trace_rate_allows(&rate))
        trace_printf("%s named %s as %s\n", src == NAMESRC_MDNS ? "mDNS" : "LLMNR", ip_text(d->ip.src).s, sender->name);
    return 1;
}
