// The alert catalogue, repeat suppression, and the raising of alerts and log
// lines. Raising only formats the text and queues it; the "Alerts" task
// delivers alerts and writes the log.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/result.h"

// One kind of alert.
struct Alert {
    const char* name;    // key in the settings and page fields
    const char* title;   // heading of the pop-up and the settings page
    const char* format;  // at most one %s
    std::atomic<uint32_t> mask;  // AlertDelivery bits; read when the alert is delivered
    int32_t interval;    // base suppression window in ticks
    const char* info;    // help page on the vendor's information site (at most 63 characters)
};

enum AlertIndex {
    ALERT_NEWMAC = 0,
    ALERT_CONNS = 1,
    ALERT_SVC = 2,
    ALERT_IP = 3,
    ALERT_VIRUS = 4,
    ALERT_PROG = 5,
    ALERT_FLOOD = 6,
    ALERT_SCAN = 7,
    ALERT_TEXT = 8,
    ALERT_NO_IPADDR = 9,
    ALERT_DUP_IP = 10,
    ALERT_CMFILE = 11,
    ALERT_CMUPDATE = 12,
    ALERT_DHCP = 13,
    ALERT_IFACE_DOWN = 14,
    ALERT_NO_IFACES = 15,
    ALERT_FORGERY = 16,
    ALERT_COUNT = 17,
};

extern Alert alerts[ALERT_COUNT];
// Raises of each entry that passed its suppression and were queued.
extern std::atomic<uint64_t> alerts_raised[ALERT_COUNT];

// Ways of delivering an alert, in the order of the settings page and the
// saved mask.
struct AlertDelivery {
    const char* name;
    uint32_t bit;
};

constexpr uint32_t AD_EMAIL = 0x01;  // mailed while the e-mail page has mail on (alerts/mailqueue.h)
constexpr uint32_t AD_AUDIO = 0x02;
constexpr uint32_t AD_POPUP = 0x04;
constexpr uint32_t AD_CONS = 0x08;
constexpr int DELIVERY_COUNT = 4;
constexpr uint32_t ALERT_DEFAULT_MASK = 0x0F;

extern const AlertDelivery alert_deliveries[DELIVERY_COUNT];

bool alert_mask_test(const Alert* a, const AlertDelivery* d);
void alert_mask_set(Alert* a, const AlertDelivery* d, bool on);
void alert_masks_reset();  // every entry back to ALERT_DEFAULT_MASK

// The saved form of all masks: one '1' or '0' per entry and delivery row.
constexpr size_t ALERTMASK_LEN = ALERT_COUNT * DELIVERY_COUNT;
void alert_mask_text(char out[ALERTMASK_LEN + 1]);
void alert_mask_read(const char* text);  // a short text clears the bits it does not reach
// The "Alertmask" line of the parameters file.
void alerts_params_register();

// Repeat suppression for one source of one alert, kept by the raiser. Zeroed
// means never raised. Updated without a lock: a lost update only moves the
// window.
struct AlertBackoff {
    uint32_t count;  // accepted raises
    uint32_t last;   // tick of the last accepted raise
};

// Wall-clock seconds of the last resume from standby; 0 before any. New
// computers and missing addresses are not reported right after a resume.
extern std::atomic<int64_t> tv_lastresume;

// Raising. None of these blocks or reports failure: a raise may be dropped by
// its backoff, by the resume guard or for want of a free event. Everything the
// text needs is copied now, so the caller's records may go away at once.

// The entry's format with text (null for none). "conns" without text is the
// system-wide connection limit.
void tv_alert(const Alert* a, AlertBackoff* b, const char* text);

// "conns", "flood", "scan": the offending host by name, or by address when it
// has none or only the placeholder name.
void tv_alert_host(const Alert* a, AlertBackoff* b, const char* name, uint32_t ip);

// "newmac": mac_ok when the host's interface is valid; ip_host when the MAC
// host has an IP host (ip may then be 0); name the MAC host's name or else its
// IP host's, null or empty when none; first_kind the frame kind the host was
// first seen by (3 NetBIOS, 4 DHCP).
void tv_alert_newmac(const uint8_t mac[6], bool mac_ok, bool ip_host, const char* name, uint32_t ip,
                     int first_kind);

// "forgery": the connection's ends, addresses in network order.
void tv_alert_forgery(AlertBackoff* b, bool reset, uint32_t remote_ip, uint16_t remote_port,
                      uint32_t local_ip, uint16_t local_port);

// "dhcp": the text, the sender's address and the name of a known host with
// that address (null when none).
void tv_alert_dhcp(AlertBackoff* b, const char* text, uint32_t sender, const char* sender_name);

// Log lines for the log file. Flag 0x02 also shows the line on the live
// block-log page.
constexpr uint32_t LOG_BLOCKLOG = 0x02;
void tv_log(uint32_t flags, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The event pool (32 events) and the "Alerts" task; connects the trace output
// to the log. Returns 0, or RC_FAILED when the events cannot be allocated.
int alerts_start();
// The pool alone, without the task; alerts_start calls it. Idempotent.
int alerts_init();
// Delivers every queued event now, on the calling thread; the task's work.
void alerts_run_pending();
// Writes what is queued now, on the calling thread, and waits up to a second
// for the line the task is writing: for a process about to end.
void alerts_flush();
// Reading a capture file: no task, and what would be delivered (an alert,
// or a log line when a is null) goes to report alone, never to the log file,
// the console, a pop-up or the speaker. The caller delivers the queue itself
// (alerts_run_pending) after each record and each clock pass.
using AlertReport = void (*)(const Alert* a, const char* text);
void alerts_set_report(AlertReport fn);
int alerts_start_inline();  // the pool and the trace copy to the log, without the task
// Free events left in the pool.
uint32_t alerts_free_events();
// The same without the pool's lock (each read whole), for the metrics page.
uint32_t alerts_free_peek();

// Raises and log lines lost for want of a free event.
extern std::atomic<uint64_t> alerts_dropped;
extern std::atomic<uint64_t> log_lines_dropped;
// The event pool's line of the "queues" report.
void alerts_queues_report();

// The "atest" text.
extern const char ALERT_TEST_TEXT[];
