// Decodes the ARP message (RFC 826) of the one form this agent knows:
// Ethernet hardware addresses, IPv4 protocol addresses.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "netif/wire.h"

bool arp_parse(Bytes b, ArpMsg* m)
{
    uint16_t hrd, pro;
    uint8_t hln, pln;
    if (!by_has(b, 0, ARP_LEN) || !by_be16(b, ARP_HRD_OFF, &hrd) || !by_be16(b, ARP_PRO_OFF, &pro) ||
        !by_u8(b, ARP_HLN_OFF, &hln) || !by_u8(b, ARP_PLN_OFF, &pln)) {
        rx_anomaly(RXA_ARP_SHORT);
        return false;
    }
    // The addresses sit where these say; of another form they are elsewhere.
    if (hrd != ARP_HRD_ETHER || pro != ETHERTYPE_IP || hln != MAC_LEN || pln != 4) {
        rx_anomaly(RXA_ARP_FORM);
        return false;
    }
    by_be16(b, ARP_OP_OFF, &m->op);
    by_copy(b, ARP_SHA_OFF, m->sha, MAC_LEN);
    by_ip(b, ARP_SPA_OFF, &m->spa);
    by_copy(b, ARP_THA_OFF, m->tha, MAC_LEN);
    by_ip(b, ARP_TPA_OFF, &m->tpa);
    return true;
}
