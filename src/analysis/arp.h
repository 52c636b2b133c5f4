// The agent's own ARP table (Ethernet/IPv4, RFC 826): learned from every ARP
// message seen, used to address the few IPv4 frames the agent sends itself,
// and filled on demand by requests and by a sweep of the interface's /24.
#pragma once
#include <cstdint>

#include "netif/wire.h"
#include "runtime/result.h"

struct NetIface;
struct pktbuf;

constexpr int ARP_BUCKETS = 32;
constexpr uint32_t ARP_MAX_IDLE = 5400;  // ticks (300 seconds) without an ARP message from the address
constexpr int ARP_SCAN_BURST = 6;        // requests per sweep step
constexpr uint32_t ARP_FRAME_LEN = ETH_HLEN + ARP_LEN;

struct ArpEntry {
    ArpEntry* next;
    uint32_t addr;       // network order
    uint8_t mac[6];      // all zero while unresolved
    NetIface* iface;
    pktbuf* pending;     // one frame waiting for the address; only while unresolved
    uint32_t created;
    uint32_t confirmed;  // tick of the last ARP message from the address
};

// An Ethernet II ARP frame as received (the message 14 bytes into p->buffer).
// 0; RC_BADVALUE when it is not Ethernet ARP (or too short to be); RC_FAILED
// when no entry could be made; RC_NOHOST when a moved address names a MAC no
// host has. Neither keeps nor frees p.
int arp_input(pktbuf* p);
// The same for a message the decoder has read (arp_parse), whether it came
// in Ethernet II or in SNAP.
struct ArpMsg;
int arp_input_msg(NetIface* ni, const ArpMsg* m);

// Sends an IPv4 datagram (p->data at its header, 14 bytes free before it, the
// interface set) to the next hop. The transmit routine's result; 0 when it was
// parked until the next hop answers (a borrowed frame as its copy, pk_own);
// RC_FAILED when there was no entry to park it on, RC_NOBUF when no buffer
// for the copy (p is freed). Takes p over on every path.
int arp_send(pktbuf* p, uint32_t nexthop);

// Broadcasts a request for addr on interface iface and returns its entry
// (found or made), or none when the interface is not up, has no transmit
// routine, or the request could not be built or sent. The entry is only good
// until the clock task's ageing may remove it: keep the address, not the
// pointer, and read it again with arp_lookup.
ArpEntry* arp_request(int iface, uint32_t addr);

// The request for interface iface's configured router, when it has one.
ArpEntry* arp_request_router(int iface);

// A copy of the entry of (addr, interface iface): 0, or RC_NOTFOUND when there
// is none.
int arp_lookup(int iface, uint32_t addr, ArpEntry* out);

// One step of the sweep of iface's /24: up to six requests. 0, or RC_IFDOWN
// when a request could not be sent (the position stays where it was).
int arp_scanstep(int iface);
// 0 when no sweep is running on iface, else the last host number probed.
int arp_scanpos(int iface);

// Removes from each bucket the first entry idle for more than ARP_MAX_IDLE.
void arp_age();
// Empties the table, freeing parked frames, and stops every sweep.
void arp_flush();

// The console commands "dumparp", "sendarp" and "scanarp".
int cmd_dumparp(void* ctx, const char* args);
int cmd_sendarp(void* ctx, const char* args);
int cmd_scanarp(void* ctx, const char* args);
