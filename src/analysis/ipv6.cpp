// Decodes the IPv6 header (RFC 8200) and walks its extension-header chain
// to the upper-layer protocol: the fixed header first, then each extension
// header's length against the bytes the payload length leaves, at most
// IP6_MAX_EXTHDRS of them.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "netif/wire.h"

namespace {
// The length of the extension header of type nh at the start of b, 0 when
// nh is no extension header this walk passes (the upper layer, or one such
// as ESP whose contents cannot be read).
uint32_t ext_len(uint8_t nh, Bytes b, bool* cut)
{
    uint8_t n = 0;
    switch (nh) {
    case IPPROTO_HOPOPTS_:
    case IPPROTO_ROUTING_:
    case IPPROTO_DSTOPTS_:
        *cut = !by_u8(b, 1, &n);
        return (n + 1u) * 8u;
    case IPPROTO_AH_:
        *cut = !by_u8(b, 1, &n);
        return (n + 2u) * 4u;
    case IPPROTO_FRAGMENT_: return IP6_FRAG_HLEN;
    default: return 0;
    }
}
}  // namespace

bool ipv6_parse(Bytes b, Ipv6* ip)
{
    uint8_t v;
    if (b.len < IP6_HLEN || !by_u8(b, 0, &v)) {
        rx_anomaly(RXA_IP6_SHORT);
        return false;
    }
    if (v >> 4 != 6) {
        rx_anomaly(RXA_IP6_VERSION);
        return false;
    }
    uint16_t plen;
    uint8_t nh;
    by_be16(b, IP6_PLEN_OFF, &plen);
    by_u8(b, IP6_NXT_OFF, &nh);
    if (plen == 0 && nh == IPPROTO_HOPOPTS_) {
        rx_anomaly(RXA_IP6_JUMBO);
        return false;
    }
    if (plen > b.len - IP6_HLEN) {
        rx_anomaly(RXA_IP6_TRUNCATED);
        return false;
    }
    by_u8(b, IP6_HLIM_OFF, &ip->hoplimit);
    by_copy(b, IP6_SRC_OFF, ip->src, IP6_ADDR_LEN);
    by_copy(b, IP6_DST_OFF, ip->dst, IP6_ADDR_LEN);
    ip->paylen = plen;
    ip->fragoff = 0;
    ip->morefrags = false;

    Bytes rest;
    by_sub(b, IP6_HLEN, plen, &rest);  // Ethernet padding cut off
    int n = 0;
    for (;; n++) {
        bool cut = false;
        uint32_t len = ext_len(nh, rest, &cut);
        if (len == 0)
            break;
        // Hop-by-hop options may only come first; a chain longer than any
        // real sender builds is a loop or an attack on the reader.
        if (n == IP6_MAX_EXTHDRS || (nh == IPPROTO_HOPOPTS_ && n != 0)) {
            rx_anomaly(RXA_IP6_EXT_CHAIN);
            return false;
        }
        if (cut || !by_has(rest, 0, len)) {
            rx_anomaly(RXA_IP6_EXT_SHORT);
            return false;
        }
        if (nh == IPPROTO_FRAGMENT_) {
            uint16_t off;
            by_be16(rest, 2, &off);
            ip->fragoff = off & IP6_OFFMASK;
            ip->morefrags = (off & IP6_MF) != 0;
        }
        uint8_t next;
        by_u8(rest, 0, &next);
        nh = next;
        by_rest(rest, len, &rest);
    }
    ip->proto = nh;
    ip->exthdrs = (uint8_t)n;
    ip->payload = rest;
    return true;
}

void l4_parse6(Datagram* d)
{
    d->l4ok = false;
    const Ipv6& ip = d->ip6;
    if (ip.fragoff != 0) {
        rx_anomaly(RXA_IP6_LATER_FRAGMENT);
        return;
    }
    switch (ip.proto) {
    case IPPROTO_TCP_: d->l4ok = tcp_read(ip.payload, d); break;
    case IPPROTO_UDP_: d->l4ok = udp_read(ip.payload, ip.morefrags, d); break;
    case IPPROTO_ICMPV6_:
        d->l4ok = icmp_read(ip.payload, d);
        if (d->l4ok)
            icmp6_ports(d->icmptype, &d->sport, &d->dport);
        break;
    default: break;
    }
}
