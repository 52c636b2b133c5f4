// Decodes NetBIOS names of the name and datagram services (RFC 1001, RFC 1002).
#include "analysis/netbios.h"

#include "analysis/anomaly.h"

#include <cstring>

namespace {
constexpr uint32_t NS_FLAGS = 2;        // name service header: flags word
constexpr uint32_t NS_QDCOUNT = 4;
constexpr uint32_t NS_NAME = 12;        // first name after the 12-byte header
constexpr uint16_t NS_RESPONSE_OP0 = 0x8000;  // response bit set, opcode 0 (query)
constexpr uint16_t NS_OPMASK = 0xF800;
constexpr uint32_t DG_NAME = 14;        // datagram service: source name after its header
// The encoded wildcard name "*": the length byte 0x20, then "CK" and "A"s.
const char WILDCARD[] = " CKAAAAA";
}  // namespace

int nb_decode(Bytes enc, char* out, size_t outlen)
{
    uint8_t label;
    if (outlen == 0)
        return -1;
    out[0] = '\0';
    if (!by_u8(enc, 0, &label))
        return -1;
    size_t n = 0;
    for (uint32_t i = 0; i + 1 < label && n < NB_NAME_MAX && n + 1 < outlen; i += 2) {
        uint8_t hi, lo;
        if (!by_u8(enc, 1 + i, &hi) || !by_u8(enc, 2 + i, &lo))
            break;
        if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P')
            break;
        uint8_t c = (uint8_t)((hi - 'A') << 4 | (lo - 'A'));
        if (c <= 32)
            break;
        out[n++] = (char)c;
    }
    out[n] = '\0';
    return (int)n;
}

bool nb_sender_name(int port, Bytes msg, Bytes* name)
{
    if (port == 137) {
        uint16_t flags, qd;
        if (!by_be16(msg, NS_FLAGS, &flags) || !by_be16(msg, NS_QDCOUNT, &qd)) {
            rx_anomaly(RXA_NETBIOS_SHORT);
            return false;
        }
        if ((flags & NS_OPMASK) != NS_RESPONSE_OP0 || qd != 0)
            return false;
        if (!by_rest(msg, NS_NAME, name) || name->len == 0) {
            rx_anomaly(RXA_NETBIOS_SHORT);
            return false;
        }
        if (name->len >= sizeof WILDCARD - 1 && memcmp(name->p, WILDCARD, sizeof WILDCARD - 1) == 0)
            return false;
        return true;
    }
    if (port == 138) {
        uint8_t type;
        if (!by_u8(msg, 0, &type)) {
            rx_anomaly(RXA_NETBIOS_SHORT);
            return false;
        }
        if (type != 0x10 && type != 0x11 && type != 0x12)
            return false;
        if (!by_rest(msg, DG_NAME, name) || name->len == 0) {
            rx_anomaly(RXA_NETBIOS_SHORT);
            return false;
        }
        return true;
    }
    return false;
}
