// The interface table: one entry per usable adapter, each bound to the
// capture device record of the same index.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "alerts/alerts.h"
#include "runtime/result.h"
#include "runtime/task.h"

struct pktbuf;
struct PlatPcap;
struct NetDev;

constexpr int MAXNETS = 12;
constexpr uint32_t RX_BUFSIZE = 1550;  // the longest frame a capture hands on

constexpr int IF_UP = 1;
constexpr int IF_DOWN = 2;

constexpr uint32_t NF_DHCP = 0x01;  // NetIface flags: the address was leased by DHCP

struct NetIface {
    char name[12];       // "ndis_%d"
    char descr[128];
    std::atomic<uint32_t> ipaddr{0};  // network order, 0 while there is none
    std::atomic<uint32_t> netmask{0};
    std::atomic<uint32_t> router{0};
    std::atomic<uint32_t> netnum{0};  // ipaddr & netmask, filled when first needed
    int (*init)(int iface);
    int (*send)(pktbuf* p);
    int (*close)(int iface);
    void (*stats)(int iface);
    uint32_t traffic;                 // frames seen, halved every third second
    std::atomic<int> link_state{IF_DOWN};
    std::atomic<int> admin_state{IF_DOWN};
    const uint8_t* mac;               // the device's
    NetDev* dev;
    std::atomic<uint32_t> flags{0};   // NF_*
    uint32_t bytes_sent, frames_sent;
    uint32_t bytes_received;
    // Kept by the frame decoder.
    uint32_t rx_total, rx_ip, rx_arp, rx_8023, rx_ffff, rx_unknown, rx_8023_unknown;
    uint32_t rx_noaddr, rx_disabled, rx_ipcheck;
    uint32_t rx_ip6;
};

constexpr uint32_t ND_WORKING = 0x04;  // NetDev flags
constexpr uint32_t ND_BOUND = 0x08;
constexpr uint32_t ND_NOADDR = 0x10;   // not working only for want of an address

enum NetDevThread {
    NDT_RUNNING = 0,
    NDT_STOPPED = 1,   // ended after a stop request
    NDT_STOP = 2,      // stop requested
    NDT_OPEN_FAILED = 3,
};

// How a busy LAN's naps end, for the console.
enum : int {
    WAKE_SHORT = 0,   // no wake filter: short naps
    WAKE_NONE = 1,    // no frame needs one: long naps
    WAKE_FILTER = 2,  // long naps, ended by the filter's frames
    WAKE_FAILED = 3,  // the filter could not be set: short naps
};
const char* wake_mode_text(int mode);

// The capture device record.
struct NetDev {
    int iface;
    char adapter[200];          // the capture library's device name
    char descr[200];
    PlatPcap* check;            // the open check's handle, open while the thread waits to start
    std::atomic<PlatPcap*> cap{nullptr};  // the capture handle, open while capturing
    std::recursive_mutex send_mu;  // one send at a time; close and reopen wait for it
    uint8_t mac[6];
    Task task;
    uint32_t sends_done, sends_started;
    uint32_t rx_frames, nobuf, send_errors, largest;
    uint32_t reopens;           // closes and reopens of the capture handle
    uint32_t naps, wake_alarms; // a busy LAN's naps, and those the wake filter ended
    std::atomic<int> wake_mode{0};  // WAKE_*: how a busy LAN's naps end
    uint32_t last_frame;        // ticks of the last frame received
    // Frames the kernel dropped for want of buffer, over every handle this
    // adapter had; the capture thread samples it once a second.
    std::atomic<uint32_t> kernel_drops{0};
    uint32_t drops_closed;      // of the handles closed before the current one
    uint32_t drops_tick;
    AlertBackoff disabled_backoff;  // "A network Interface has been disabled"
    std::atomic<uint32_t> flags{0};  // ND_*
    std::atomic<int> thread_state{NDT_RUNNING};
};

extern NetIface nets[MAXNETS];
extern NetDev netdevs[MAXNETS];
extern std::atomic<int> nets_count;     // usable adapters found
extern std::atomic<int> viewed_iface;   // the interface the GUI shows
extern AlertBackoff no_ifaces_backoff;  // "No working network interfaces", agent-wide

// The index of an entry of nets; anything else is a panic "netnum".
int if_netnum(const NetIface* ni);

// Lists the adapters, binds them to nets and starts their capture tasks.
// Returns 0, or RC_FAILED when the adapter list cannot be read at all.
int nets_attach();

// Waits, at most max_ms, until every bound adapter's capture thread has its
// handle open (or has given up), so the first frames sent at start-up are not lost.
void nets_wait_open(unsigned max_ms);

// Init routine: brings the interface up administratively, its link too when
// it has an address and a router. RC_NOTFOUND for an index beyond the count.
int nd_init(int iface);

// The device counters, on the console.
void nd_stats(int iface);

// The console listings: "iface" (RC_FAILED for a bad number) and the interface
// lines of "system".
int iface_report(const char* arg);
void nets_print_states();

const char* ifstate_text(int state);  // "up" or "down"
