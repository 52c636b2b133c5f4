// Decodes the IPv4 header (RFC 791): version, header length, total length,
// checked in that order against the captured bytes.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "netif/wire.h"

bool ipv4_parse(Bytes b, Ipv4* ip)
{
    uint8_t vhl;
    if (b.len < IP_MIN_HLEN || !by_u8(b, 0, &vhl)) {
        rx_anomaly(RXA_IP_SHORT);
        return false;
    }
    if (vhl >> 4 != 4) {
        rx_anomaly(RXA_IP_VERSION);
        return false;
    }
    uint32_t hlen = (vhl & 0x0F) * 4u;
    if (hlen < IP_MIN_HLEN || hlen > b.len) {
        rx_anomaly(RXA_IP_HLEN);
        return false;
    }
    uint16_t tot;
    by_be16(b, IP_TOTLEN_OFF, &tot);
    if (tot < hlen) {
        rx_anomaly(RXA_IP_TOTLEN);
        return false;
    }
    if (tot > b.len) {
        rx_anomaly(RXA_IP_TRUNCATED);
        return false;
    }
    by_sub(b, 0, hlen, &ip->hdr);
    by_sub(b, hlen, tot - hlen, &ip->payload);
    by_u8(b, IP_TTL_OFF, &ip->ttl);
    by_u8(b, IP_PROTO_OFF, &ip->proto);
    by_ip(b, IP_SRC_OFF, &ip->src);
    by_ip(b, IP_DST_OFF, &ip->dst);
    ip->totlen = tot;
    ip->hlen = (uint8_t)hlen;
    uint16_t frag;
    by_be16(b, IP_FRAG_OFF, &frag);
    ip->fragoff = frag & IP_OFFMASK;
    ip->morefrags = (frag & IP_MF) != 0;
    return true;
}

void l4_parse(Datagram* d)
{
    d->l4ok = false;
    if (d->ip.fragoff != 0) {
        rx_anomaly(RXA_IP_LATER_FRAGMENT);
        return;
    }
    switch (d->ip.proto) {
    case IPPROTO_TCP_: d->l4ok = tcp_parse(d); break;
    case IPPROTO_UDP_: d->l4ok = udp_parse(d); break;
    case IPPROTO_ICMP_: d->l4ok = icmp_parse(d); break;
    default: break;
    }
}
