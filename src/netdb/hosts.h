// The host tables: one MacHost per Ethernet address seen on an interface, one
// IpHost per IPv4 address seen on an interface, each in its own hash table.
//
// Records are created on the capture threads without a lock and read by pages
// without one; only deleters take the table locks. Pointer fields between
// records are atomics: read one once into a local and work with the local (a
// deleter may clear the field at any moment; the record it pointed at stays
// allocated until the frame or reader has left, see netdb/guard.h).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "alerts/alerts.h"
#include "netdb/ip6addrs.h"
#include "runtime/result.h"

struct IpHost;
struct Lan;   // a saved LAN
struct Peer;  // another agent

// The bucket counts before tables_init sizes the tables (those of the
// default limits, netdb/buckets.h).
constexpr int MACHOST_BUCKETS_DEFAULT = 4096;
constexpr int IPHOST_BUCKETS_DEFAULT = 16384;
constexpr size_t HOST_NAME_LEN = 256;
constexpr size_t HOST_IMAGE_LEN = 64;
constexpr size_t HOST_DEVICE_LEN = 96;

// MacHost flags.
constexpr uint32_t MH_ROUTER = 0x0001;      // a router: the interface's, or one advertising itself over IPv6
constexpr uint32_t MH_WINDOWS = 0x0004;     // NetBIOS seen
constexpr uint32_t MH_LINUX = 0x0008;       // from the LAN file only
constexpr uint32_t MH_BCAST = 0x0010;       // first address byte 0xFF
constexpr uint32_t MH_DUPADDR = 0x0020;     // shares its IPv4 address with another MAC host
constexpr uint32_t MH_LOCAL2ND = 0x0040;    // a second address on the local network
constexpr uint32_t MH_PEER = 0x0080;        // runs another copy of the agent
constexpr uint32_t MH_IDLE = 0x0100;        // not seen for "MAC idle min" minutes
constexpr uint32_t MH_MULTIADDR = 0x0200;   // several addresses, or a remote one
constexpr uint32_t MH_SELF = 0x0400;        // the interface's own MAC address
constexpr uint32_t MH_NBNAME_OTHER = 0x0800;  // its NetBIOS name belongs to another IP host
constexpr uint32_t MH_NAMESRC_MASK = 0xF000;  // name source, a 4-bit value in bits 12-15

// Name sources: a higher value is stronger.
constexpr uint32_t NAMESRC_NONE = 0;
// Multicast name answers (RFC 6762 mDNS, RFC 4795 LLMNR) a host gives for its
// own address: below DHCP and NetBIOS, and either replaces the other. The
// instance name of a service the host offers under its own mDNS name
// ("Living Room TV" of "Living Room TV._airplay._tcp.local") is what people
// see in their device lists: a plain mDNS or LLMNR name does not replace it.
constexpr uint32_t NAMESRC_MDNS_SERVICE = 2;
constexpr uint32_t NAMESRC_LLMNR = 3;
constexpr uint32_t NAMESRC_IPHOST = 4;  // from its IP host's name (LAN file)
constexpr uint32_t NAMESRC_MDNS = 5;
constexpr uint32_t NAMESRC_DHCP = 6;
constexpr uint32_t NAMESRC_NETBIOS = 8;
constexpr uint32_t NAMESRC_USER = 12;

// firstkind: the low byte is the kind of the first frame; this bit marks a
// host loaded from the LAN file.
constexpr uint32_t FK_LANFILE = 0x200;

struct MacHost {
    std::atomic<MacHost*> next;
    int32_t iface;
    uint8_t mac[6];
    // Set by the deleter before it unlinks the record: the record is on its
    // way out. Beside the key, so that a lookup reads one cache line.
    std::atomic<uint32_t> gone;
    // What every frame of the host reads or writes, next to the key: a frame
    // touches the fewest cache lines of the record.
    std::atomic<IpHost*> iphost;   // may be the placeholder, or none
    uint32_t altaddr;              // a second address; 0 when none
    uint32_t offered;              // requested in a DHCP request while using another
    uint32_t curcount, altcount, thirdcount;
    std::atomic<uint32_t> flags;   // MH_*
    Lan* lan;
    std::atomic<uint32_t> secframes, secbytes;  // this second; the decoder adds
    std::atomic<uint32_t> lastseen;  // 0: loaded from the LAN file, not seen since
    int32_t lease;                 // seconds; -1 infinite or unknown
    uint32_t firstkind;
    char name[HOST_NAME_LEN];      // empty when unknown; set through name_set
    char image[HOST_IMAGE_LEN];
    char device[HOST_DEVICE_LEN];  // its SSDP SERVER text, set through name_set; shown, never a name
    uint32_t persec_frames[60], persec_bytes[60];
    int32_t sec;
    uint32_t permin_frames[60], permin_bytes[60];
    int32_t min;
    uint32_t perhour_frames[24], perhour_bytes[24];
    int32_t hour;
    uint32_t perday_frames[7], perday_bytes[7];
    int32_t day;
    uint32_t created;
    uint32_t leaseend;             // set only for a lease that is not infinite
    Ip6Addrs ip6;                  // not kept in the LAN file
    MacHost* retire_next;          // the deleter's list of records waiting to be freed
};

// IpHost flags.
constexpr uint32_t IH_SERVICE = 0x01;   // remote end with a port below 1024
constexpr uint32_t IH_BCAST = 0x04;
constexpr uint32_t IH_MCAST = 0x08;
constexpr uint32_t IH_FAVICON_REQ = 0x10;
constexpr uint32_t IH_FAVICON_OK = 0x20;
constexpr uint32_t IH_DHCP_NEW = 0xC0;  // 0x40 and 0x80 together: created by a DHCP reassignment
constexpr uint32_t IH_REASSIGNED = 0x100;
// A remote address seen only opening connections it never completed (a
// spoofed source, as often as not): it goes as soon as its connections have,
// and first when the table is full.
constexpr uint32_t IH_UNCONFIRMED = 0x200;

struct IpHost {
    std::atomic<IpHost*> next;
    uint32_t addr;                 // network order
    int32_t iface;
    std::atomic<uint32_t> gone;    // see MacHost::gone
    // The fields of every frame first, beside the key (see MacHost).
    std::atomic<uint32_t> lastpkt;
    std::atomic<uint32_t> pktcount;
    std::atomic<MacHost*> owner;   // none for remote and group addresses
    std::atomic<uint32_t> flags;   // IH_*
    std::atomic<uint32_t> conns;   // connections whose ends use this record
    uint32_t lastconn;
    uint32_t nextlookup;           // earliest tick of the next reverse lookup
    uint32_t created;
    uint32_t lookups;
    std::atomic<uint32_t> icmpcount;
    std::atomic<uint32_t> echoreqs;  // ICMP echo requests sent by this address
    uint32_t halfopen;             // packets of half-open connections that timed out
    AlertBackoff forgery_backoff;
    AlertBackoff conns_backoff, scan_backoff, flood_backoff;
    char name[HOST_NAME_LEN];      // empty when unknown; set through name_set
    char vendor[HOST_NAME_LEN];    // DHCP vendor class; set through name_set
    char image[HOST_IMAGE_LEN];
    // The peer agent record when it runs the agent too. The record may since
    // have passed to another peer: ask peer_link, which checks the address.
    std::atomic<const Peer*> peer;
    IpHost* retire_next;
};

inline uint32_t machost_namesrc(const MacHost* h) { return (h->flags.load() & MH_NAMESRC_MASK) >> 12; }
inline void machost_set_namesrc(MacHost* h, uint32_t src)
{
    uint32_t f = h->flags.load();
    while (!h->flags.compare_exchange_weak(f, (f & ~MH_NAMESRC_MASK) | ((src & 0xF) << 12))) {
    }
}

// The bucket heads. Walk with next.load(); a walker outside the deleters is a
// reader (readers_enter) for the whole walk.
// The counts are powers of two.
extern std::atomic<MacHost*>* machost_table;
extern std::atomic<IpHost*>* iphost_table;
extern int machost_buckets, iphost_buckets;
inline std::span<std::atomic<MacHost*>> machost_heads() { return {machost_table, (size_t)machost_buckets}; }
inline std::span<std::atomic<IpHost*>> iphost_heads() { return {iphost_table, (size_t)iphost_buckets}; }
// Start-up (tables_init), with the table empty: n heads. 0, or RC_NOBUF.
int machost_table_size(uint32_t n);
int iphost_table_size(uint32_t n);
// IP hosts in the table, the placeholder among them.
extern std::atomic<int32_t> iphost_count;

// The IP host of address 0.0.0.0 on interface 0: a MAC host that must not
// hold a contested address points at it. Never deleted.
extern std::atomic<IpHost*> iphost_placeholder;
// Start-up: creates it. 0, or RC_NOBUF when there is no memory.
int placeholder_create();

int machost_bucket(const uint8_t mac[6]);
int iphost_bucket(uint32_t addr);

MacHost* machost_find(const uint8_t mac[6], int iface);
// The existing record when the address is already known on the interface
// (with a trap); none when memory runs out.
MacHost* machost_new(int iface, const uint8_t mac[6], uint32_t ipaddr, uint32_t kind, int32_t lease);
// The record that followed the host in its bucket, or none when it was not
// there. Skipped (the host stays, its successor is returned) while readers
// hold the tables. Runs on a task: it waits for frames and readers.
MacHost* machost_delete(MacHost* h, int bucket);

IpHost* iphost_find(int iface, uint32_t addr);
// The viewed interface first, then every other in ascending order.
IpHost* iphost_findany(uint32_t addr);
IpHost* iphost_new(int iface, uint32_t addr);
// As machost_delete. The placeholder is never deleted (a trap, its successor).
IpHost* iphost_delete(IpHost* h, int bucket);

// Deletes every connection, IP host (but the placeholder) and MAC host.
void tables_clear();
