// Port scans and SYN floods, seen from the connections being opened on an
// interface (TCP segments with SYN and neither ACK nor RST):
// - a scan: one source opening connections to "Scan ports" distinct ports of
//   one host, or to one port on "Scan hosts" distinct hosts of the local
//   network, within "Detect window";
// - a flood: "Flood SYNs" connections toward one local address and port left
//   half-open within the window, from any number of sources, known or not.
// Each raises its catalogue entry ("scan" naming the source, "flood" naming
// the target) with its own repeat suppression.
//
// Fixed tables per interface, touched only by that interface's capture
// thread: no lock, no allocation.
#pragma once
#include <cstdint>

struct Datagram;

// A connection opening seen on interface iface.
void syn_watch(int iface, const Datagram* d);
// The opening toward addr:port (network order address, host order port) was
// answered and completed: it no longer counts as half-open.
void syn_done(int iface, uint32_t addr, uint16_t port);
// Every table empty (tests).
void synwatch_reset();
