// Kind codes of frames, hosts and connections, and the TCP state codes, with
// the names the console and the pages print for them.
#pragma once
#include <cstdint>

enum Kind {
    KIND_NULL = 0,
    KIND_ARP = 1,
    KIND_PING = 2,
    KIND_NETBIOS = 3,
    KIND_DHCP = 4,
    KIND_UDP = 5,
    KIND_TCP = 6,
    KIND_ICMP = 7,
    KIND_SNMP = 8,
    KIND_OTHER = 9,
};

// "NULL", "ARP", "PING", "Netbios", "DCHP", "UDP", "TCP", "ICMP", "SNMP",
// "OTHER"; "?" for any other value.
const char* kind_name(uint32_t kind);

enum TcpState {
    TCPS_CLOSED = 0,
    TCPS_LISTEN = 1,
    TCPS_SYN_SENT = 2,
    TCPS_SYN_RECD = 3,
    TCPS_ESTABLISHED = 4,
    TCPS_CLOSE_WAIT = 5,
    TCPS_FIN_WAIT1 = 6,
    TCPS_CLOSING = 7,
    TCPS_LAST_ACK = 8,
    TCPS_FIN_WAIT2 = 9,
    TCPS_TIME_WAIT = 10,
    TCPS_RESET = 11,
    TCPS_KILLED = 12,
};

// "closed" ... "killed"; "?" for any other value.
const char* tcp_state_name(int state);
