// The layout of the frames the agent reads and builds: Ethernet II and IEEE
// 802.3 with LLC/SNAP, ARP for Ethernet/IPv4 (RFC 826), and the fixed parts
// of the IPv4, TCP, UDP and ICMP headers. Offsets are in bytes from the start
// of the header they belong to; multi-byte fields are big-endian on the wire.
#pragma once
#include <cstdint>

// Ethernet: destination MAC, source MAC, then the type (or an 802.3 length).
constexpr uint32_t MAC_LEN = 6;
constexpr uint32_t ETH_TYPE_OFF = 12;
constexpr uint32_t ETH_HLEN = 14;

constexpr uint16_t ETHERTYPE_IP = 0x0800;
constexpr uint16_t ETHERTYPE_ARP = 0x0806;
constexpr uint16_t ETHERTYPE_IPV6 = 0x86DD;
constexpr uint16_t ETHERTYPE_RAW = 0xFFFF;  // all ones: an IPv4 header may follow at once
constexpr uint16_t ETHERTYPE_MIN = 0x0600;  // below: an IEEE 802.3 length

// IEEE 802.3 with LLC and SNAP, from the start of the frame.
constexpr uint32_t LLC_DSAP_OFF = 14;
constexpr uint32_t SNAP_TYPE_OFF = 20;
constexpr uint32_t SNAP_PAYLOAD_OFF = 22;
constexpr uint8_t LLC_SAP_SNAP = 0xAA;

// The ARP message for Ethernet/IPv4: 28 bytes after the Ethernet header.
constexpr uint32_t ARP_HRD_OFF = 0;  // hardware type
constexpr uint32_t ARP_PRO_OFF = 2;  // protocol type
constexpr uint32_t ARP_HLN_OFF = 4;
constexpr uint32_t ARP_PLN_OFF = 5;
constexpr uint32_t ARP_OP_OFF = 6;
constexpr uint32_t ARP_SHA_OFF = 8;
constexpr uint32_t ARP_SPA_OFF = 14;
constexpr uint32_t ARP_THA_OFF = 18;
constexpr uint32_t ARP_TPA_OFF = 24;
constexpr uint32_t ARP_LEN = 28;
constexpr uint16_t ARP_HRD_ETHER = 1;
constexpr uint16_t ARP_OP_REQUEST = 1;
constexpr uint16_t ARP_OP_REPLY = 2;

// IPv4: the header without options, the fields the agent reads or fills in
// beyond the first byte (version and header length, 0x45 without options).
constexpr uint32_t IP_MIN_HLEN = 20;
constexpr uint8_t IP_VHL_PLAIN = 0x45;
constexpr uint32_t IP_TOTLEN_OFF = 2;
constexpr uint32_t IP_FRAG_OFF = 6;     // flags and fragment offset
constexpr uint16_t IP_MF = 0x2000;      // more fragments
constexpr uint16_t IP_OFFMASK = 0x1FFF; // offset, in 8-byte units
constexpr uint32_t IP_TTL_OFF = 8;
constexpr uint32_t IP_PROTO_OFF = 9;
constexpr uint32_t IP_SRC_OFF = 12;
constexpr uint32_t IP_DST_OFF = 16;

constexpr uint8_t IPPROTO_ICMP_ = 1;
constexpr uint8_t IPPROTO_TCP_ = 6;
constexpr uint8_t IPPROTO_UDP_ = 17;

// IPv6 (RFC 8200): the fixed header, then a chain of extension headers, each
// naming the one after it.
constexpr uint32_t IP6_HLEN = 40;
constexpr uint32_t IP6_PLEN_OFF = 4;   // payload length: everything after the fixed header
constexpr uint32_t IP6_NXT_OFF = 6;
constexpr uint32_t IP6_HLIM_OFF = 7;
constexpr uint32_t IP6_SRC_OFF = 8;
constexpr uint32_t IP6_DST_OFF = 24;
constexpr uint32_t IP6_ADDR_LEN = 16;
constexpr uint32_t IP6_FRAG_HLEN = 8;
constexpr uint16_t IP6_OFFMASK = 0xFFF8;  // fragment offset, in bytes
constexpr uint16_t IP6_MF = 0x0001;
constexpr uint8_t IPPROTO_HOPOPTS_ = 0;
constexpr uint8_t IPPROTO_ROUTING_ = 43;
constexpr uint8_t IPPROTO_FRAGMENT_ = 44;
constexpr uint8_t IPPROTO_ESP_ = 50;
constexpr uint8_t IPPROTO_AH_ = 51;
constexpr uint8_t IPPROTO_ICMPV6_ = 58;
constexpr uint8_t IPPROTO_NONE_ = 59;
constexpr uint8_t IPPROTO_DSTOPTS_ = 60;

// Neighbour discovery (RFC 4861): ICMPv6 types, and where a solicitation or
// advertisement names its target address.
constexpr uint8_t ND_ROUTER_SOLICIT = 133;
constexpr uint8_t ND_ROUTER_ADVERT = 134;
constexpr uint8_t ND_NEIGHBOR_SOLICIT = 135;
constexpr uint8_t ND_NEIGHBOR_ADVERT = 136;
constexpr uint32_t ND_TARGET_OFF = 8;

// Transport headers without options.
constexpr uint32_t TCP_MIN_HLEN = 20;
constexpr uint32_t UDP_HLEN = 8;
constexpr uint32_t ICMP_HLEN = 8;

constexpr uint32_t TCP_SPORT_OFF = 0;
constexpr uint32_t TCP_DPORT_OFF = 2;
constexpr uint32_t TCP_SEQ_OFF = 4;
constexpr uint32_t TCP_ACK_OFF = 8;
constexpr uint32_t TCP_DOFF_OFF = 12;  // data offset in the high nibble, in 32-bit words
constexpr uint32_t TCP_FLAGS_OFF = 13;
constexpr uint32_t TCP_WINDOW_OFF = 14;
constexpr uint32_t TCP_SUM_OFF = 16;

constexpr uint8_t TH_FIN = 0x01;
constexpr uint8_t TH_SYN = 0x02;
constexpr uint8_t TH_RST = 0x04;
constexpr uint8_t TH_PSH = 0x08;
constexpr uint8_t TH_ACK = 0x10;
