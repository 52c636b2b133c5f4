// Decodes DHCP messages (RFC 2131, options of RFC 2132): client names,
// leases, name servers and the router option.
#include "alerts/eventlog.h"
#include "analysis/anomaly.h"
#include "analysis/arp.h"
#include "analysis/decode.h"
#include "analysis/router.h"
#include "analysis/rx.h"
#include "analysis/track.h"
#include "netdb/hosts.h"
#include "netdb/names.h"
#include "netif/dnsservers.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/panic.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>

namespace {
constexpr uint32_t BOOTP_CIADDR = 12;
constexpr uint32_t BOOTP_CHADDR = 28;
constexpr uint32_t BOOTP_OPTIONS = 240;  // 236-byte fixed part and the magic cookie
constexpr uint32_t OPTIONS_MAX = 312;    // the walk never looks further

constexpr uint8_t OPT_PAD = 0;
constexpr uint8_t OPT_MASK = 1;
constexpr uint8_t OPT_ROUTER = 3;
constexpr uint8_t OPT_DNS = 6;
constexpr uint8_t OPT_HOSTNAME = 12;
constexpr uint8_t OPT_DOMAIN = 15;
constexpr uint8_t OPT_REQADDR = 50;
constexpr uint8_t OPT_LEASE = 51;
constexpr uint8_t OPT_MSGTYPE = 53;
constexpr uint8_t OPT_VENDOR = 60;
constexpr uint8_t OPT_FQDN = 81;
constexpr uint8_t OPT_END = 255;

constexpr uint8_t DHCPOFFER = 2;
constexpr uint8_t DHCPREQUEST = 3;
constexpr uint8_t DHCPACK = 5;

constexpr uint32_t LEASE_INFINITE = 0xFFFFFFFF;
constexpr uint64_t LEASE_TICKS_MAX = 0x7FFFFFFF;  // further than that is beyond a tick comparison

// The options after the fixed part, or false when the message is shorter.
bool options_of(Bytes msg, Bytes* opts)
{
    if (!by_rest(msg, BOOTP_OPTIONS, opts)) {
        rx_anomaly(RXA_DHCP_SHORT);
        return false;
    }
    return true;
}

// The option's data, its code byte at pos; false when it runs past the message.
bool option_data(Bytes opts, uint32_t pos, Bytes* data)
{
    uint8_t len;
    if (!by_u8(opts, pos + 1, &len) || !by_sub(opts, pos + 2, len, data)) {
        rx_anomaly(RXA_DHCP_OPTION);
        return false;
    }
    return true;
}
}  // namespace

// The position of the option's code byte among opts, or -1.
int dhcp_findopt(uint8_t code, Bytes opts)
{
    uint32_t pos = 0;
    while (pos < OPTIONS_MAX) {
        uint8_t c, len;
        if (!by_u8(opts, pos, &c)) {
            rx_anomaly(RXA_DHCP_OPTION);
            return -1;
        }
        if (c == code)
            return (int)pos;
        if (c == OPT_END)
            return -1;
        if (c == OPT_PAD) {
            pos++;
            continue;
        }
        if (!by_u8(opts, pos + 1, &len)) {
            rx_anomaly(RXA_DHCP_OPTION);
            return -1;
        }
        pos += len + 2u;
    }
    rx_anomaly(RXA_DHCP_NO_END);
    return -1;
}

namespace {
// The option's data when it is present and whole.
bool find_data(uint8_t code, Bytes opts, Bytes* data)
{
    int pos = dhcp_findopt(code, opts);
    return pos >= 0 && option_data(opts, (uint32_t)pos, data);
}

void nameset(uint8_t code, uint8_t type, MacHost* h, Bytes data)
{
    if (type != DHCPREQUEST)
        return;
    if (machost_namesrc(h) > NAMESRC_DHCP)
        return;
    machost_set_namesrc(h, NAMESRC_NONE);
    IpHost* ih = h->iphost.load();
    char* target;
    size_t cap;
    switch (code) {
    case OPT_DOMAIN:
        rx_anomaly(RXA_DHCP_DOMAIN);
        [[fallthrough]];
    case OPT_HOSTNAME:
        target = h->name, cap = sizeof h->name;
        machost_set_namesrc(h, NAMESRC_DHCP);
        break;
    case OPT_VENDOR:
    case OPT_FQDN:
        // The shared placeholder names nobody.
        if (!ih || ih == iphost_placeholder.load())
            return;
        if (code == OPT_VENDOR) {
            target = ih->vendor, cap = sizeof ih->vendor;
        } else {
            // Flags and the two result codes come before the name.
            if (!by_rest(data, 3, &data)) {
                rx_anomaly(RXA_DHCP_OPTION);
                return;
            }
            target = ih->name, cap = sizeof ih->name;
        }
        break;
    default: panic("nameset");
    }
    char value[HOST_NAME_LEN];
    name_set(value, data.p, data.len);
    if (target[0] && strcmp(target, value) != 0)
        trace_printf("DHCP code %d replacing client name %s with %s\n", code, target, value);
    bool renamed = target == h->name && strcmp(target, value) != 0;
    name_set(target, cap, value, strlen(value));
    if (renamed && !(h->mac[0] & 0x01))
        evlog_host("host_name", h->mac, ih ? ih->addr : 0, h->name, h->iface);
}

void dhcp_server(int iface, MacHost* server, Bytes opts)
{
    NetIface* ni = &nets[iface];
    uint32_t router = ni->router.load(std::memory_order_relaxed);
    if (router) {
        IpHost* ih = server ? server->iphost.load() : nullptr;
        if (ih && ih->addr == router)
            setrouter(iface, server, 85);
        return;
    }
    Bytes data;
    uint32_t first;
    if (find_data(OPT_ROUTER, opts, &data) && by_ip(data, 0, &first) && first != 0) {
        ni->router.store(first);
        arp_request(iface, first);
    }
}

// Whether another MAC host of the interface now uses the address.
bool address_taken(int iface, uint32_t addr, const MacHost* self)
{
    for (auto& head : machost_heads()) {
        for (MacHost* h = head.load(); h; h = h->next.load()) {
            if (h == self || h->iface != iface || h->gone.load())
                continue;
            IpHost* ih = h->iphost.load();
            if (ih && ih->addr == addr)
                return true;
        }
    }
    return false;
}

void sender_alert(const Datagram* d, int iface, const char* text)
{
    IpHost* ih = iphost_find(iface, d->ip.src);
    tv_alert_dhcp(&dhcp_backoff, text, d->ip.src, ih ? ih->name : nullptr);
}
}  // namespace

int dhcp_input(MacHost* sender, const Datagram* d, int iface)
{
    Bytes msg = d->data, opts;
    if (!options_of(msg, &opts))
        return RC_BADVALUE;
    uint8_t type = 0;
    Bytes data;
    if (find_data(OPT_MSGTYPE, opts, &data))
        by_u8(data, 0, &type);

    MacHost* subject;
    switch (type) {
    case DHCPOFFER: dhcp_server(iface, sender, opts); return 0;
    case DHCPREQUEST: subject = sender; break;
    case DHCPACK: {
        uint8_t chaddr[MAC_LEN];
        uint32_t ciaddr;
        by_copy(msg, BOOTP_CHADDR, chaddr, MAC_LEN);
        by_ip(msg, BOOTP_CIADDR, &ciaddr);
        subject = machost_find(chaddr, iface);
        if (!subject)
            return 0;
        dhcp_server(iface, sender, opts);
        IpHost* cur = subject->iphost.load();
        if (ciaddr != 0 && ciaddr != (cur ? cur->addr : 0)) {
            trace_printf("dhcp ACK updating actual client IP from %s to %s\n", ip_text(cur ? cur->addr : 0).s,
                         ip_text(ciaddr).s);
            IpHost* ih = iphost_find(iface, ciaddr);
            if (!ih) {
                rx_anomaly(RXA_DHCP_ACK_UNKNOWN);
                return RC_NOTFOUND;
            }
            subject->iphost.store(ih);
        }
        break;
    }
    default: return 0;
    }

    uint32_t req;
    if (find_data(OPT_REQADDR, opts, &data) && by_ip(data, 0, &req)) {
        IpHost* ih = subject->iphost.load();
        if (ih && ih->addr != req) {
            subject->offered = req;
            subject->flags.fetch_and(~MH_DUPADDR);
        } else if (subject->flags.load() & MH_DUPADDR) {
            subject->flags.fetch_and(~MH_DUPADDR);
            if (address_taken(iface, req, subject))
                subject->flags.fetch_or(MH_DUPADDR);
        }
    }
    if (!subject->iphost.load()) {
        rx_anomaly(RXA_HOST_NO_IPHOST);
        return RC_NODATA;
    }

    uint32_t pos = 0;
    while (pos < OPTIONS_MAX) {
        uint8_t code;
        if (!by_u8(opts, pos, &code))
            break;
        if (code == OPT_PAD) {
            pos++;
            continue;
        }
        if (code == OPT_END)
            return 0;
        if (!option_data(opts, pos, &data))
            break;
        pos += data.len + 2;
        switch (code) {
        case OPT_LEASE: {
            uint32_t lease;
            if (data.len != 4 || !by_be32(data, 0, &lease)) {
                rx_anomaly(RXA_DHCP_OPTION);
                break;
            }
            subject->lease = (int32_t)lease;
            if (lease != LEASE_INFINITE) {
                uint64_t t = (uint64_t)lease * TICKS_PER_SEC;
                subject->leaseend = ticks.load() + (uint32_t)(t < LEASE_TICKS_MAX ? t : LEASE_TICKS_MAX);
            }
            break;
        }
        case OPT_DNS:
            for (uint32_t i = 0; i + 4 <= data.len; i += 4) {
                uint32_t a = 0;
                by_ip(data, i, &a);
                dnsservers_add(a);
            }
            break;
        case OPT_HOSTNAME:
        case OPT_DOMAIN:
        case OPT_VENDOR:
        case OPT_FQDN: nameset(code, type, subject, data); break;
        case OPT_MASK:
        case OPT_ROUTER:
        case 4:
        case 14:
        case OPT_REQADDR:
        case OPT_MSGTYPE:
        case 54:
        case 55:
        case 61:
        case 77: break;
        default: {
            // Every client sends a few of these with every message: counted, and
            // one line a minute says which.
            static TraceRate rate;
            rx_anomaly(RXA_DHCP_UNKNOWN);
            if (trace_rate_allows(&rate)) {
                IpHost* ih = subject->iphost.load();
                tv_log(0, "unknown DHCP option from %s: %d, len %d\n", ip_text(ih ? ih->addr : 0).s, code,
                       (int)data.len);
            }
            break;
        }
        }
    }
    sender_alert(d, iface, "malformed DHCP option list\n");
    return RC_BADVALUE;
}
