// The alert and log events: a free pool and a pending queue.
#pragma once
#include <cstdint>

#include "alerts/alerts.h"
#include "runtime/pkqueue.h"
#include "runtime/trace.h"

constexpr int ALERT_EVENTS = 32;
// Events of the pool that only alerts may take: a flood of log lines (one per
// new host, say) leaves the alerts room.
constexpr uint32_t ALERT_RESERVE = 8;
// Of the reserve, an alert of the catalogue takes an event only while it
// holds fewer than this many: one raised on every frame of a flood leaves
// the reserve to the others.
constexpr uint32_t ALERT_SHARE = ALERT_RESERVE / 4;
constexpr uint32_t EV_LOG = 0x01;  // a log line, not an alert
constexpr uint32_t EV_JSON = 0x04; // a finished line of the event log
constexpr size_t ALERT_TEXT_MAX = 256; // an alert's text is cut to this

// The text travels formatted: what it names may be gone when it is written.
struct AlertEvent {
    QNode link;
    uint32_t flags;  // EV_LOG, LOG_BLOCKLOG
    const Alert* alert;
    char text[TRACE_BUF];
    // What the event log says of an alert besides its text: the addresses
    // it names, by what the raiser handed over.
    uint32_t ip, ip2;     // network order; 0 none. ip2 and the ports: "forgery"'s local end
    uint16_t port, port2;
    uint8_t mac[6];
    bool has_mac;
    char name[64];        // "newmac": the host's name
    int held_for;         // the catalogue entry whose share it counts in, or -1
};

// From the free pool; null when none may be had.
AlertEvent* event_take_alert(const Alert* a);  // the reserve within a's share
AlertEvent* event_take_log();                  // a log or event-log line: never the reserve
void event_release(AlertEvent* e); // back to the free pool
void event_queue(AlertEvent* e);   // to the pending queue, and wakes the task
void alerts_wake();
