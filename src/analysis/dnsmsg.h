// Reads DNS messages (RFC 1035): the header, names with compression, and the
// records one after another. Everything is read from the view it is given,
// which the decoder has already cut to the smaller of the UDP length and the
// captured bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "analysis/bytes.h"

constexpr uint32_t DNS_HDR_LEN = 12;
constexpr size_t DNS_NAME_LEN = 256;  // a name's text with its terminator
constexpr int DNS_MAX_JUMPS = 16;     // compression pointers followed in one name
constexpr uint16_t DNS_TYPE_A = 1;
constexpr uint16_t DNS_TYPE_PTR = 12;
constexpr uint16_t DNS_TYPE_SRV = 33;  // RFC 2782: priority, weight, port, target
constexpr uint16_t DNS_CLASS_IN = 1;
constexpr uint16_t DNS_FLAG_QR = 0x8000;     // a response
constexpr uint16_t DNS_FLAG_RD = 0x0100;     // recursion desired
constexpr uint16_t DNS_RCODE_MASK = 0x000F;

struct DnsHeader {
    uint16_t id, flags;
    uint16_t qdcount, ancount, nscount, arcount;
};

// False when the message is shorter than its 12-byte header.
bool dns_header(Bytes msg, DnsHeader* h);

// The name at off as text, labels joined by '.', into out (DNS_NAME_LEN
// bytes; the root is ""); bytes below 32 and 127 become '?'. *end is the
// offset after the name where it lies (after its first pointer). False when
// a label or pointer runs past the message, a label type is 0x40-0xBF, a
// pointer does not point before the labels it ends, more than DNS_MAX_JUMPS
// pointers are followed, or the text would not fit; out is then "".
bool dns_name(Bytes msg, uint32_t off, char* out, uint32_t* end);

// The offset after the name at off, its pointers not followed; false as above.
bool dns_skipname(Bytes msg, uint32_t off, uint32_t* end);

enum DnsSection { DNS_QUESTION, DNS_ANSWER, DNS_AUTHORITY, DNS_ADDITIONAL };

struct DnsRecord {
    DnsSection section;
    uint32_t name;   // offset of its owner name
    uint16_t type, cls;
    uint32_t ttl;    // 0 for questions
    uint32_t rdata;  // offset of its data; questions have none
    uint16_t rdlen;
};

// The records of a message in order, questions first.
struct DnsWalk {
    Bytes msg;
    DnsHeader h;
    uint32_t off;
    uint32_t index;  // records read so far
};

// False when the header is cut short.
bool dns_walk_start(DnsWalk* w, Bytes msg);
// 1 and the next record, 0 after the last one, -1 when it is cut short.
int dns_walk_next(DnsWalk* w, DnsRecord* r);
