// Raising alerts: suppression, the resume guard, and the text composed from
// what the raiser hands over.
#include "alerts/events.h"
#include "config/params.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

std::atomic<int64_t> tv_lastresume{0};
std::atomic<uint64_t> alerts_raised[ALERT_COUNT];

namespace {
// The window doubles with every accepted raise: base, 2 x base, 4 x base...
// The shift stops at 31 so a long run of raises stays defined. charge counts
// the raise; without it this only asks.
bool backoff_allows(const Alert* a, AlertBackoff* b, uint32_t now, bool charge)
{
    if (!b)
        return true;
    // Several capture threads may raise through one record at once.
    static std::mutex mu;
    std::lock_guard<std::mutex> lk(mu);
    if (b->count != 0) {
        uint32_t shift = b->count - 1 < 31 ? b->count - 1 : 31;
        uint64_t base = a->interval > 0 ? (uint64_t)a->interval : 0;
        if ((uint64_t)(uint32_t)(now - b->last) < (base << shift))
            return false;
    }
    if (charge) {
        b->last = now;
        b->count++;
    }
    return true;
}

// Right after a resume from standby every computer looks new and a network
// may not have its address yet.
bool resume_allows(const Alert* a, uint32_t now)
{
    uint64_t quiet;
    if (a == &alerts[ALERT_NEWMAC])
        quiet = 5400;
    else if (a == &alerts[ALERT_NO_IPADDR])
        quiet = 3240;
    else
        return true;
    int64_t last = tv_lastresume.load();
    int64_t since = last == 0 ? (int64_t)now : (wall_seconds() - last) * (int64_t)TICKS_PER_SEC;
    return since >= (int64_t)quiet;
}

// An event ready to be composed into, or null when the raise is dropped.
AlertEvent* begin(const Alert* a, AlertBackoff* b)
{
    uint32_t now = ticks.load();
    if (!backoff_allows(a, b, now, false) || !resume_allows(a, now))
        return nullptr;
    AlertEvent* e = event_take_alert(a);
    if (!e) {
        // Not charged to the window: the next raise may try again at once.
        alerts_dropped.fetch_add(1, std::memory_order_relaxed);
        static TraceRate rate;
        if (trace_rate_allows(&rate))
            trace_printf("warning - out of free alarm events\n");
        alerts_wake();
        return nullptr;
    }
    if (!backoff_allows(a, b, now, true)) {
        event_release(e);  // another thread's raise took the window meanwhile
        return nullptr;
    }
    e->flags = 0;
    e->alert = a;
    e->text[0] = '\0';
    e->ip = e->ip2 = 0;
    e->port = e->port2 = 0;
    e->has_mac = false;
    e->name[0] = '\0';
    if (a >= alerts && a < alerts + ALERT_COUNT)
        alerts_raised[a - alerts].fetch_add(1, std::memory_order_relaxed);
    return e;
}

// Appends to the alert's text; what does not fit is cut.
void add(AlertEvent* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(AlertEvent* e, const char* fmt, ...)
{
    size_t n = strlen(e->text);
    if (n + 1 >= ALERT_TEXT_MAX)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(e->text + n, ALERT_TEXT_MAX - n, fmt, ap);
    va_end(ap);
}

void add_format(AlertEvent* e, const char* arg)
{
    // The catalogue's own formats, each with at most one %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    size_t n = strlen(e->text);
    snprintf(e->text + n, ALERT_TEXT_MAX - n, e->alert->format, arg ? arg : "");
#pragma GCC diagnostic pop
}
}  // namespace

void tv_alert(const Alert* a, AlertBackoff* b, const char* text)
{
    AlertEvent* e = begin(a, b);
    if (!e)
        return;
    if (a == &alerts[ALERT_CONNS] && !text)
        add(e, "Too many connections, exceeding system limit (Max conns %d); blocked addresses and ports are still cut",
            (int)params.max_conns);
    else
        add_format(e, text);
    event_queue(e);
}

void tv_alert_host(const Alert* a, AlertBackoff* b, const char* name, uint32_t ip)
{
    AlertEvent* e = begin(a, b);
    if (!e)
        return;
    e->ip = ip;
    if (name && *name && strcmp(name, "(no name)") != 0) {
        add_format(e, name);
    } else {
        add_format(e, ip_text(ip).s);
    }
    event_queue(e);
}

void tv_alert_newmac(const uint8_t mac[6], bool mac_ok, bool ip_host, const char* name, uint32_t ip,
                     int first_kind)
{
    AlertEvent* e = begin(&alerts[ALERT_NEWMAC], nullptr);
    if (!e)
        return;
    add_format(e, nullptr);
    add(e, "\n MAC address: ");
    memcpy(e->mac, mac, sizeof e->mac);
    e->has_mac = true;
    e->ip = ip;
    if (name)
        snprintf(e->name, sizeof e->name, "%s", name);
    if (mac_ok && !(mac[0] & 0x01)) {
        add(e, "%s", mac_text(mac, MacForm::Bytes).s);
        if (ip_host) {
            if (name && *name)
                add(e, "\n name: %s, ", name);
            if (ip)
                add(e, "\n IP address: %s\n", ip_text(ip).s);
            else
                add(e, "No IP address (0.0.0.0)\n");
            if (first_kind == 4)
                add(e, "- DHCP request\n");
            else if (first_kind == 3)
                add(e, "- NetBios packet\n");
        }
    }
    event_queue(e);
}

void tv_alert_forgery(AlertBackoff* b, bool reset, uint32_t remote_ip, uint16_t remote_port, uint32_t local_ip,
                      uint16_t local_port)
{
    AlertEvent* e = begin(&alerts[ALERT_FORGERY], b);
    if (!e)
        return;
    e->ip = remote_ip, e->port = remote_port;
    e->ip2 = local_ip, e->port2 = local_port;
    add(e, "Suspicious %s packet from remote;\n", reset ? "RESET" : "FIN");
    add(e, "remote: %s:%u\n", ip_text(remote_ip).s, remote_port);
    add(e, "local: %s:%u\n", ip_text(local_ip).s, local_port);
    event_queue(e);
}

void tv_alert_dhcp(AlertBackoff* b, const char* text, uint32_t sender, const char* sender_name)
{
    AlertEvent* e = begin(&alerts[ALERT_DHCP], b);
    if (!e)
        return;
    e->ip = sender;
    add_format(e, text);
    add(e, "Sender IP:%s \n", ip_text(sender).s);
    if (sender_name && *sender_name && strcmp(sender_name, "(no name)") != 0)
        add(e, "Sender Name: %s \n", sender_name);
    event_queue(e);
}
