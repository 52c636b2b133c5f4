// mDNS and LLMNR answers read with the DNS message reader (its bounded,
// loop-safe name decoder): the sender's name for itself, or the instance name
// of a service it offers under that name.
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

// The length of the instance in a service instance name: what stands
// before its last "._service._tcp." or "._service._udp." (RFC 6763 4.1; the
// instance label may itself hold dots). 0 when the name has no such form.
size_t instance_len(const char* name)
{
    const char* proto = nullptr;
    for (const char* p = name; (p = strstr(p, "._")) != nullptr; p++)
        if ((strncasecmp(p, "._tcp.", 6) == 0 || strncasecmp(p, "._udp.", 6) == 0) && p[6])
            proto = p;
    if (!proto)
        return 0;
    const char* svc = proto;
    while (svc > name && svc[-1] != '.')
        svc--;
    if (svc == name || svc[0] != '_' || svc == proto)
        return 0;
    return (size_t)(svc - 1 - name);
}

// The instance name of the first service (SRV record, not a goodbye) the
// message offers on host, the sender's own name: 1 and the name in out, 0
// when none, -1 when an SRV record is malformed.
int service_name(Bytes msg, const char* host, char* out)
{
    DnsWalk w;
    if (!dns_walk_start(&w, msg))
        return 0;
    char text[DNS_NAME_LEN];
    DnsRecord r;
    int got;
    while ((got = dns_walk_next(&w, &r)) == 1) {
        if (r.section == DNS_QUESTION || r.section == DNS_AUTHORITY || r.type != DNS_TYPE_SRV ||
            (r.cls & CLASS_MASK) != DNS_CLASS_IN || r.ttl == 0)
            continue;
        uint32_t end;
        // Priority, weight and port, then the target name.
        if (r.rdlen < 7 || !dns_name(msg, r.rdata + 6, text, &end) || end > r.rdata + r.rdlen) {
            rx_anomaly(RXA_DNS_RECORD);
            return -1;
        }
        if (strcasecmp(text, host) != 0)
            continue;
        if (!dns_name(msg, r.name, text, &end)) {
            rx_anomaly(RXA_DNS_NAME);
            return -1;
        }
        size_t n = instance_len(text);
        if (n == 0)
            continue;
        memcpy(out, text, n);
        out[n] = '\0';
        return 1;
    }
    return 0;
}

// Whether a name from src may replace the one of source have.
bool replaces(uint32_t have, uint32_t src)
{
    if (have >= NAMESRC_DHCP)
        return false;
    return have != NAMESRC_MDNS_SERVICE || src == NAMESRC_MDNS_SERVICE;
}

const char* source_word(uint32_t src)
{
    return src == NAMESRC_MDNS_SERVICE ? "mDNS service" : src == NAMESRC_MDNS ? "mDNS" : "LLMNR";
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
    uint32_t src = d->sport == PORT_MDNS ? NAMESRC_MDNS : NAMESRC_LLMNR;
    char instance[DNS_NAME_LEN];
    int offered = src == NAMESRC_MDNS ? service_name(d->data, name, instance) : 0;
    if (offered < 0)
        return 0;
    if (offered > 0) {
        memcpy(name, instance, sizeof name);
        src = NAMESRC_MDNS_SERVICE;
    } else {
        cut_local(name);
    }
    if (!name[0])
        return 0;
    uint32_t have = machost_namesrc(sender);
    if (sender->name[0] && !replaces(have, src))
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
        trace_printf("%s named %s as %s\n", source_word(src), ip_text(d->ip.src).s, sender->name);
    return 1;
}
