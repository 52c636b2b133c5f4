// Cutting IPv6 TCP: each segment is judged by itself against the block
// lists (ports, the addresses learned for blocked names, URL patterns), and
// a blocked one is answered with forged segments built from its own
// sequence numbers, in the name of either end.
//
// Runs on the capture threads, inside the decoder.
#pragma once
#include <atomic>
#include <cstdint>

struct Datagram;

// One forged segment: who sends it to whom, and its TCP fields.
struct Seg6 {
    const uint8_t* from;  // 16-byte addresses
    const uint8_t* to;
    uint16_t fport, tport;
    uint32_t seq, ack;
    uint8_t flags;
};

// Ethernet + IPv6 + a 20-byte TCP header + len bytes of data at frame,
// with the TCP checksum over the IPv6 pseudo-header (RFC 8200 section
// 8.1). The frame's length.
constexpr uint32_t TCP6_FRAME_MIN = 14 + 40 + 20;
uint32_t tcp6_build(uint8_t* frame, const uint8_t dstmac[6], const uint8_t srcmac[6], const Seg6& s,
                    const char* data, uint32_t len);

// The decoded IPv6 TCP segment d of frame (destination MAC at 0, source at 6)
// on interface iface: cut when it belongs to a blocked connection, or to one
// a page killed. c is its record, none when the table had no place: the
// blocked page then names no connection.
struct Conn;
void cut6_tcp(int iface, const uint8_t* frame, const Datagram* d, Conn* c);

// Lines of IPv6 cuts left out of the log past its rate (counted instead),
// and segments forged that could not be sent.
extern std::atomic<uint64_t> cut6_unlogged;
extern std::atomic<uint64_t> cut6_send_failed;
// Per-interface memory of the connections whose cut was logged; for tests.
void cut6_forget();
