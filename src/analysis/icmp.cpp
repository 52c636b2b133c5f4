// Decodes the ICMP header (RFC 792): its type, and the pseudo-ports under
// which its messages are tracked.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "netif/wire.h"

void icmp_ports(uint8_t type, uint16_t* sport, uint16_t* dport)
{
    switch (type) {
    case 8: *sport = 8, *dport = 0; break;
    case 0: *sport = 0, *dport = 8; break;
    case 13: *sport = 13, *dport = 14; break;
    case 14: *sport = 14, *dport = 13; break;
    default: *sport = *dport = ICMP_OTHER_PORT; break;
    }
}

void icmp6_ports(uint8_t type, uint16_t* sport, uint16_t* dport)
{
    switch (type) {
    case 128: *sport = 128, *dport = 129; break;
    case 129: *sport = 129, *dport = 128; break;
    default: *sport = *dport = ICMP_OTHER_PORT; break;
    }
}

bool icmp_parse(Datagram* d)
{
    if (!icmp_read(d->ip.payload, d))
        return false;
    icmp_ports(d->icmptype, &d->sport, &d->dport);
    return true;
}

bool icmp_read(Bytes m, Datagram* d)
{
    if (!by_copy(m, 0, d->icmphdr, ICMP_HLEN)) {
        rx_anomaly(RXA_ICMP_SHORT);
        return false;
    }
    d->icmptype = d->icmphdr[0];
    d->data = m;
    return true;
}
