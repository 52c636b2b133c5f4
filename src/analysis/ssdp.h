// SSDP (UDP 1900): the SERVER header of a device's NOTIFY or search
// response, "OS/version UPnP/1.0 product/version", describes the device.
#pragma once
#include <cstddef>
#include <cstdint>

#include "analysis/bytes.h"

struct Datagram;
struct MacHost;

constexpr uint16_t PORT_SSDP = 1900;

// The SERVER header's value of a NOTIFY or an HTTP response in msg into out
// (cap bytes, cut to fit, blanks around it left out): false when msg is
// neither or has no such header. Reads only within msg.
bool ssdp_server(Bytes msg, char* out, size_t cap);

// A datagram to or from port 1900 sent by the MAC host sender (may be none):
// a NOTIFY or a response from the sender's own address sets its device text.
// 1 when the text changed, 0 otherwise.
int ssdp_input(const Datagram* d, MacHost* sender);
