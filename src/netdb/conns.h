// The connection table: one Conn per (kind, address pair, port pair) of the
// TCP, UDP and ICMP traffic seen. The hash does not depend on direction, so
// both directions of an exchange reach the same bucket; its bucket count
// follows "Max conns" (netdb/buckets.h).
//
// Records are created and updated on the capture threads without a lock;
// deleters take the connection lock. Pointer fields are atomics: read one
// once into a local (see netdb/hosts.h).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "alerts/alerts.h"
#include "runtime/result.h"

struct MacHost;
struct IpHost;

// The bucket count before tables_init sizes the table (that of the default "Max conns").
constexpr int CONN_BUCKETS_DEFAULT = 16384;
constexpr size_t CONN_URL_LEN = 128;

struct ConnEnd {
    uint32_t addr;                 // network order; 0 in an IPv6 record (Conn::addr6 holds its ends)
    uint16_t port;                 // host order; ICMP: a pseudo-port
    std::atomic<MacHost*> machost; // none for ends beyond the router
    std::atomic<IpHost*> iphost;
    uint32_t pkts;
    uint32_t bytes;                // sum of IPv4 total lengths
    uint32_t nextseq;              // TCP: the sequence number after the last segment sent
    uint8_t lasticmp[8];
    int32_t resetsent;             // resets the agent sent toward this end
};

// Conn flags.
constexpr uint32_t CN_BOTH_LOCAL = 0x01;
constexpr uint32_t CN_OUTBOUND = 0x02;    // opened by the local end
constexpr uint32_t CN_INBOUND = 0x04;     // opened by the remote end
constexpr uint32_t CN_RESET_LOCAL = 0x08; // a reset was sent to the local end
constexpr uint32_t CN_RESET_REMOTE = 0x10;  // blocked: a reset was sent to the remote end
constexpr uint32_t CN_REQ_HEAD = 0x40;
constexpr uint32_t CN_RSP_HEAD = 0x80;
constexpr uint32_t CN_HTTP_REQ = 0x100;
constexpr uint32_t CN_RSP_IMAGE = 0x200;
constexpr uint32_t CN_RSP_TEXT = 0x400;
constexpr uint32_t CN_REQ_AGAIN = 0x800;
constexpr uint32_t CN_CHUNKED = 0x1000;
constexpr uint32_t CN_REDIRECTED = 0x10000;
constexpr uint32_t CN_FORGERY = 0x20000;
constexpr uint32_t CN_UNTRACKED = 0x40000;  // a record of one segment, never linked (the table was full)

// What a lookup compares comes first, in the record's first two cache lines.
struct Conn {
    std::atomic<Conn*> next;
    int32_t kind;                  // 5 UDP, 6 TCP, 7 ICMP
    std::atomic<uint32_t> gone;    // set by the deleter before it unlinks the record
    bool v6;                       // an IPv6 connection: its ends' addresses are addr6
    ConnEnd local;                 // the end on the interface's network
    ConnEnd remote;
    std::atomic<uint32_t> flags;   // CN_*
    std::atomic<int32_t> state;    // TcpState; 0 for UDP and ICMP
    int32_t iface;
    uint32_t created;
    std::atomic<uint32_t> lastpkt;
    int32_t words;                 // content scoring: words seen, the count at the last listed word, score
    int32_t lastscored;
    int32_t score;
    int32_t remaining;
    int32_t blockkind;             // 1 address or content, 2 port, 3 name, 4 URL; 0 not blocked
    std::atomic<void*> blockentry; // the block-list entry that blocked it; cleared when the entry goes
    uint32_t unlisted[2];          // per sending end (0 local): the block-list generation its segments were in no list at
    uint32_t rtt;                  // microseconds
    uint32_t rttseq;               // 0 when no sample is awaited
    uint32_t rttstart[2];          // seconds, microseconds of the fine clock
    uint32_t lresets, rresets;
    uint32_t lfins, rfins;
    uint32_t hops;
    int32_t bucket;
    uint64_t id;                   // never reused; pages name the connection by it: serial << 20 | bucket
    // What a frame rarely reads comes last, so that the fields above share
    // the fewest cache lines.
    char url[CONN_URL_LEN];
    Conn* sortnext;                // scratch of the connection list page
    Conn* retire_next;             // the deleter's list of records waiting to be freed
    uint8_t addr6[2][16];          // IPv6 record: the local end's address, then the remote's
};

// conn_buckets heads, a power of two.
extern std::atomic<Conn*>* conn_table;
extern int conn_buckets;
inline std::span<std::atomic<Conn*>> conn_heads() { return {conn_table, (size_t)conn_buckets}; }
// Start-up (tables_init), with the table empty: n heads. 0, or RC_NOBUF.
int conn_table_size(uint32_t n);
// Connections in the table by kind code (5 UDP, 6 TCP, 7 ICMP; 0 to 9),
// counted where they are linked and unlinked.
constexpr int CONN_KIND_SLOTS = 10;
extern std::atomic<int32_t> conns_by_kind[CONN_KIND_SLOTS];
// Repeat suppression of the system-wide "conns" alert (the "Max conns" limit).
extern AlertBackoff conns_limit_backoff;

// The bucket of the two ends, the same whichever end is A.
int conn_hash(uint32_t addr_a, uint32_t addr_b, uint16_t port_a, uint16_t port_b);

// A new record at the tail of its bucket, with its ends' addresses and ports,
// kind, interface, created and lastpkt set; everything else zero. None when
// the interface already has "Max conns" connections (the system-wide "conns"
// alert is raised) or memory runs out (a trap). A blocked connection may take
// one of CONN_BLOCKED_RESERVE places beyond the limit, so that a full table
// still gives it a record to be cut and named by.
constexpr int32_t CONN_BLOCKED_RESERVE = 256;
Conn* conn_new(int iface, int kind, uint32_t laddr, uint16_t lport, uint32_t raddr, uint16_t rport,
               bool blocked = false);
// The interface has "Max conns" connections or more.
bool conns_full(int iface);

// Loading ahead for the decoder: the bucket head of the two ends now, the
// fields a lookup and an update read of its first record later, so that the
// lookup finds them in the cache. They change nothing.
inline std::atomic<Conn*>* conn_prefetch_head(uint32_t addr_a, uint32_t addr_b, uint16_t port_a, uint16_t port_b)
{
    std::atomic<Conn*>* head = &conn_table[conn_hash(addr_a, addr_b, port_a, port_b)];
    __builtin_prefetch(head);
    return head;
}
inline void conn_prefetch_record(std::atomic<Conn*>* head)
{
    if (const char* c = reinterpret_cast<const char*>(head->load(std::memory_order_relaxed)))
        for (size_t at = 0; at < offsetof(Conn, url); at += 64)
            __builtin_prefetch(c + at);
}

// Local address A, remote B, local port A, remote port B, and the kind.
Conn* conn_find(uint32_t addr_a, uint32_t addr_b, uint16_t port_a, uint16_t port_b, int kind);
// Either direction in one walk: *dir 0 when (src, sport) is the local end,
// 1 when it is the remote end.
Conn* conn_lookup(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, int kind, int* dir);

// The same for IPv6 connections, in the same table and limits; the ends'
// addresses are 16 bytes. conn_lookup and conn_find never return an IPv6
// record, nor these an IPv4 one.
int conn_hash6(const uint8_t addr_a[16], const uint8_t addr_b[16], uint16_t port_a, uint16_t port_b);
Conn* conn_new6(int iface, int kind, const uint8_t laddr[16], uint16_t lport, const uint8_t raddr[16],
                uint16_t rport, bool blocked = false);
Conn* conn_lookup6(const uint8_t src[16], const uint8_t dst[16], uint16_t sport, uint16_t dport, int kind,
                   int* dir);

// The text of an end's address: dotted IPv4, or IPv6 in RFC 5952 form.
struct ConnAddrText {
    char s[48];
};
ConnAddrText conn_addr_text(const Conn* c, bool remote);

// The record that followed it in its bucket, or none when it was not there.
// Skipped (successor returned) while readers hold the tables. Runs on a task.
Conn* conn_delete(Conn* c, int bucket);

// The live connection with this identifier, or none. The caller is a reader
// (readers_enter) for as long as it uses the record.
Conn* conn_valid(uint64_t id);

// A page's kill: state "killed", which tracking and ageing finish. 0, or
// RC_NOTFOUND when no live connection has the identifier.
int conn_kill(uint64_t id);

// Every connection; for tables_clear.
void conns_clear();
