// The names of kind and TCP state codes.
#include "netdb/kinds.h"

namespace {
const char* const KIND_NAMES[] = {"NULL", "ARP", "PING", "Netbios", "DCHP", "UDP", "TCP", "ICMP", "SNMP", "OTHER"};
const char* const STATE_NAMES[] = {"closed",    "listen",  "syn_sent", "syn-recd", "established",
                                   "close-wait", "fin-wait1", "closing", "last-ack", "fin-wait2",
                                   "time-wait", "reset",   "killed"};
}  // namespace

const char* kind_name(uint32_t kind)
{
    return kind < sizeof KIND_NAMES / sizeof KIND_NAMES[0] ? KIND_NAMES[kind] : "?";
}

const char* tcp_state_name(int state)
{
    return state >= 0 && state < (int)(sizeof STATE_NAMES / sizeof STATE_NAMES[0]) ? STATE_NAMES[state] : "?";
}
