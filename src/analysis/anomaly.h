// Malformed input seen by the decoder, and input its tables cannot place: one
// counter per kind, counted and never logged per frame, shown on demand.
#pragma once
#include <cstdint>

enum RxAnomaly {
    RXA_FRAME_SHORT = 0,   // captured less than an Ethernet header
    RXA_FRAME_LONG,        // captured more than a receive buffer holds
    RXA_LLC_SHORT,         // 802.3 frame cut inside its LLC/SNAP header
    RXA_ARP_SHORT,         // ARP message shorter than its Ethernet/IPv4 form
    RXA_IP_SHORT,          // less than 20 bytes of IPv4 header captured
    RXA_IP_VERSION,        // IPv4 type but another version
    RXA_IP_HLEN,           // header length below 20 or beyond the capture
    RXA_IP_TOTLEN,         // total length below the header length
    RXA_IP_TRUNCATED,      // captured less than the total length
    RXA_TCP_SHORT,         // less than 20 bytes of TCP header
    RXA_TCP_DOFF,          // data offset below 5 or beyond the datagram
    RXA_UDP_SHORT,         // less than 8 bytes of UDP header
    RXA_UDP_LEN,           // UDP length below 8 or beyond the datagram
    RXA_ICMP_SHORT,        // less than 8 bytes of ICMP header
    RXA_DHCP_SHORT,        // BOOTP message shorter than its fixed part
    RXA_DHCP_OPTION,       // an option running past the message or of a wrong size
    RXA_NETBIOS_SHORT,     // NetBIOS message cut before the name it should hold
    RXA_UDP_PORT_ZERO,     // UDP datagram with source or destination port 0
    RXA_DHCP_NO_END,       // DHCP option list without its end option within 312 bytes
    RXA_DHCP_DOMAIN,       // DHCP request carrying a domain name option, taken as the host name
    RXA_DHCP_ACK_UNKNOWN,  // DHCP acknowledgement of a client address no IP host has
    RXA_NETBIOS_WILDCARD,  // NetBIOS datagram whose sender calls itself "*"
    RXA_HTTP_CHUNK_SIZE,   // HTTP chunk size above 0xFFFFFF: the rest of the body is skipped
    RXA_ARP_ROUTER_UNSEEN, // ARP reply from the router's address by a MAC no host has
    RXA_ARP_MOVED_UNKNOWN, // ARP message moving an address to a MAC no host of its interface has
    RXA_HOST_NO_IPHOST,    // frame from a MAC host whose IP host is gone
    RXA_END_NO_MACHOST,    // NetBIOS name from a connection end that has no MAC host
    RXA_REMOTE_NO_IPHOST,  // datagram from a remote end left without an IP host (source = destination)
    RXA_MAC_UNSEEN,        // address first seen behind a unicast MAC no frame has come from
    RXA_SECOND_ADDRESS,    // new connection from a host's busier second address, which it takes
    // Input counted instead of a line per frame.
    RXA_IP_LATER_FRAGMENT, // IPv4 fragment after the first: no transport header to read
    RXA_ARP_FORM,          // ARP not of the Ethernet/IPv4 form (types, or lengths 6 and 4)
    RXA_NOT_SNAP,          // 802.3 frame without SNAP (a spanning-tree BPDU, say)
    RXA_8023_LENGTH,       // 802.3 length field not the captured length
    RXA_POPUP,             // datagram to the messenger pop-up port 1026
    RXA_DHCP_UNKNOWN,      // DHCP option of a code not looked at
    RXA_OWNER_MISMATCH,    // address sent from another MAC host than its owner
    RXA_DNS_SHORT,         // DNS message shorter than its 12-byte header
    RXA_DNS_NAME,          // DNS name malformed: past the end, a bad label type or pointer, too long
    RXA_DNS_RECORD,        // DNS record cut short, or an A record not 4 bytes long
    RXA_DNS_PTR_NAME,      // PTR answer for a question that is no reverse name
    RXA_DNS_BLOCK_REFUSED, // answer for a blocked name giving an address of this computer or its LAN
    RXA_IP6_SHORT,         // less than the 40-byte IPv6 header captured
    RXA_IP6_VERSION,       // IPv6 type but another version
    RXA_IP6_TRUNCATED,     // captured less than the payload length
    RXA_IP6_JUMBO,         // payload length 0 claiming a jumbogram, which Ethernet cannot carry
    RXA_IP6_EXT_SHORT,     // extension header running past the payload
    RXA_IP6_EXT_CHAIN,     // more extension headers than read, or hop-by-hop after the first
    RXA_IP6_LATER_FRAGMENT, // IPv6 fragment after the first: no transport header to read
    RXA_COUNT,
};

void rx_anomaly(RxAnomaly a);
uint32_t rx_anomaly_count(RxAnomaly a);
const char* rx_anomaly_name(RxAnomaly a);
void rx_anomalies_clear();
// Every non-zero counter on the console, one line each.
void rx_anomaly_report();
