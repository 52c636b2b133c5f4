// The event pool, log lines, and the "Alerts" task that delivers alerts and
// writes the log.
#include "alerts/events.h"

#include "alerts/attention.h"
#include "alerts/blocklog.h"
#include "alerts/eventlog.h"
#include "alerts/logfile.h"
#include "alerts/mailqueue.h"
#include "alerts/popup.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "runtime/agentinfo.h"
#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/task.h"
#include "runtime/timeutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

const char ALERT_TEST_TEXT[] =
    "Big long string to test alarms display of strings without embedded linefeeds, on any other text formatting.";

std::atomic<uint64_t> alerts_dropped{0};
std::atomic<uint64_t> log_lines_dropped{0};

namespace {
PkQueue g_free;
PkQueue g_pend;
std::mutex g_init_mu;
std::atomic<bool> g_inited{false};
std::atomic<bool> g_task_up{false};
int g_alert_key;
Task g_alert_task;
std::atomic<AlertReport> g_report{nullptr};

// Lines queued while one is already being queued on this thread (the trace
// output logs, and may be called from here) are dropped, not recursed into.
thread_local int t_log_depth;

bool is_prompt(const char* text)
{
    char prompt[40];
    snprintf(prompt, sizeof prompt, "%s> ", display_name);
    return strcmp(text, "Tarvik> ") == 0 || strcmp(text, prompt) == 0;
}

AlertEvent* as_event(QNode* n) { return reinterpret_cast<AlertEvent*>(n); }

// The trace output's copy to the log: finished text, queued only while an
// event is free, silently dropped otherwise.
bool trace_to_log(const char* text)
{
    if (log_writing() || t_log_depth != 0 || is_prompt(text))
        return false;
    t_log_depth++;
    AlertEvent* e = event_take_log();
    if (!e)
        log_lines_dropped.fetch_add(1, std::memory_order_relaxed);
    if (e) {
        e->flags = EV_LOG;
        e->alert = nullptr;
        snprintf(e->text, sizeof e->text, "%s", text);
        event_queue(e);
    }
    t_log_depth--;
    return e != nullptr;
}

// The alert's line of the event log, whatever its delivery mask.
void log_alert_event(const AlertEvent* e, const char* text)
{
    if (!event_log_on.load())
        return;
    const Alert* a = e->alert;
    JsonLine j;
    json_begin(&j, wall_seconds(), "alert");
    json_str(&j, "alert", a->name);
    if (a >= alerts && a < alerts + ALERT_COUNT)
        json_uint(&j, "entry", (uint64_t)(a - alerts));
    json_str(&j, "title", a->title);
    json_str(&j, "text", text);
    if (e->has_mac)
        json_mac(&j, "mac", e->mac);
    if (e->name[0])
        json_str(&j, "name", e->name);
    if (e->ip2 || e->port2) {
        json_ip(&j, "remote_ip", e->ip);
        json_uint(&j, "remote_port", e->port);
        json_ip(&j, "local_ip", e->ip2);
        json_uint(&j, "local_port", e->port2);
    } else if (e->ip) {
        json_ip(&j, "ip", e->ip);
    }
    json_end(&j);
    evlog_write(j.text);
}

void deliver_alert(AlertEvent* e)
{
    const Alert* a = e->alert;
    char text[ALERT_TEXT_MAX];
    memcpy(text, e->text, sizeof text);  // composed within this size
    text[sizeof text - 1] = '\0';
    log_alert_event(e, text);
    event_release(e);
    if (AlertReport report = g_report.load()) {
        report(a, text);
        return;
    }
    tray_attention(10, 1);
    uint32_t mask = a->mask.load();
    if (mask & AD_CONS)
        trace_printf("ALERT: %s\n", text);
    if (mask & AD_AUDIO)
        plat_beep();
    if (mask & AD_POPUP)
        alert_popup(a, text);
    if (mask & AD_EMAIL)
        mail_alert(a, text);
}

void write_log(AlertEvent* e)
{
    if (e->flags & LOG_BLOCKLOG)
        blocklog_push(e->text);
    if (AlertReport report = g_report.load()) {
        report(nullptr, e->text);
        event_release(e);
        return;
    }
    bool written = log_write_line(e->text);
    event_release(e);
    if (written)
        tray_attention(1, 0);
}

void te_alert(void*)
{
    for (;;) {
        // A wake that comes after this mark ends the block at once, so an
        // event queued while the queue is being emptied is never left behind.
        uint64_t mark = task_wake_mark();
        alerts_run_pending();
        task_block_since(mark, 0);
        task_sleep(2);  // let a burst gather
    }
}
}  // namespace

namespace {
std::atomic<uint32_t> g_held[ALERT_COUNT];  // events each catalogue entry holds

AlertEvent* take_above(uint32_t keep)
{
    if (!g_inited.load())
        return nullptr;
    AlertEvent* e = as_event(queue_get_above(&g_free, keep));
    // Without the task the raiser's own thread delivers: a burst within one
    // record is reported whole, not dropped.
    if (!e && g_report.load() && !g_task_up.load()) {
        alerts_run_pending();
        e = as_event(queue_get_above(&g_free, keep));
    }
    if (e)
        e->held_for = -1;
    return e;
}
}  // namespace

AlertEvent* event_take_alert(const Alert* a)
{
    bool listed = a >= alerts && a < alerts + ALERT_COUNT;
    int entry = listed ? (int)(a - alerts) : -1;
    AlertEvent* e = take_above(ALERT_RESERVE);
    if (!e && (!listed || g_held[entry].load() < ALERT_SHARE))
        e = take_above(0);
    if (e && listed) {
        g_held[entry].fetch_add(1);
        e->held_for = entry;
    }
    return e;
}

AlertEvent* event_take_log() { return take_above(ALERT_RESERVE); }

void event_release(AlertEvent* e)
{
    if (e->held_for >= 0)
        g_held[e->held_for].fetch_sub(1);
    e->held_for = -1;
    queue_put(&g_free, &e->link);
}

void event_queue(AlertEvent* e)
{
    queue_put(&g_pend, &e->link);
    alerts_wake();
}

void alerts_wake()
{
    if (g_task_up.load())
        task_wake(&g_alert_key);
}

namespace {
// Events the task has taken and not yet given back: neither free nor pending.
uint32_t events_in_flight()
{
    lock_enter(lk_alertfree);
    lock_enter(lk_alertpend);
    uint32_t n = (uint32_t)ALERT_EVENTS - g_free.count - g_pend.count;
    lock_leave(lk_alertpend);
    lock_leave(lk_alertfree);
    return n;
}
}  // namespace

void alerts_flush()
{
    if (!g_inited.load())
        return;
    // The line the task is writing goes first, so the log keeps the order
    // in which its lines were logged; then what is queued, here.
    for (int i = 0; i < 100 && events_in_flight() > 0; i++)
        plat_sleep_ms(10);
    alerts_run_pending();
    for (int i = 0; i < 100 && events_in_flight() > 0; i++)
        plat_sleep_ms(10);
}

uint32_t alerts_free_events()
{
    if (!g_inited.load())
        return 0;
    lock_enter(lk_alertfree);
    uint32_t n = g_free.count;
    lock_leave(lk_alertfree);
    return n;
}

uint32_t alerts_free_peek()
{
    if (!g_inited.load())
        return 0;
    return std::atomic_ref<uint32_t>(g_free.count).load(std::memory_order_relaxed);
}

void alerts_queues_report()
{
    uint32_t min = g_inited.load() ? std::atomic_ref<uint32_t>(g_free.min).load(std::memory_order_relaxed) : 0;
    console_printf(nullptr, "alert events; free:%u, min:%u, reserved for alerts:%u\n", alerts_free_peek(), min,
                   ALERT_RESERVE);
    console_printf(nullptr, "alert events; alerts dropped:%llu, log lines dropped:%llu\n",
                   (unsigned long long)alerts_dropped.load(), (unsigned long long)log_lines_dropped.load());
}

void tv_log(uint32_t flags, const char* fmt, ...)
{
    if (is_prompt(fmt) || t_log_depth != 0)
        return;
    t_log_depth++;
    AlertEvent* e = event_take_log();
    if (!e) {
        log_lines_dropped.fetch_add(1, std::memory_order_relaxed);
        // Log lines can come from every frame: the rest are only counted.
        static TraceRate rate;
        if (trace_rate_allows(&rate))
            trace_printf("warning - out of free log/alert events\n");
        alerts_wake();
        t_log_depth--;
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(e->text, sizeof e->text, fmt, ap);
    va_end(ap);
    e->flags = flags | EV_LOG;
    e->alert = nullptr;
    event_queue(e);
    t_log_depth--;
}

int alerts_init()
{
    std::lock_guard<std::mutex> lk(g_init_mu);
    if (g_inited)
        return 0;
    g_free.lock = &lk_alertfree;
    g_pend.lock = &lk_alertpend;
    for (int i = 0; i < ALERT_EVENTS; i++) {
        AlertEvent* e = static_cast<AlertEvent*>(heap_alloc(sizeof(AlertEvent)));
        if (!e)
            return RC_FAILED;
        queue_put(&g_free, &e->link);
    }
    g_free.min = g_free.count;
    g_inited.store(true);
    return 0;
}

void alerts_set_report(AlertReport fn) { g_report.store(fn); }

int alerts_start_inline()
{
    int rc = alerts_init();
    if (rc == 0)
        trace_set_log_sink(trace_to_log);
    return rc;
}

int alerts_start()
{
    int rc = alerts_init();
    if (rc != 0)
        return rc;
    trace_set_log_sink(trace_to_log);
    if (task_start(&g_alert_task, &g_alert_key, "Alerts", "te_alert", te_alert) != 0)
        return RC_FAILED;
    g_task_up.store(true);
    alerts_wake();  // for what was queued before the task could be woken
    return 0;
}

void alerts_run_pending()
{
    // One runner at a time: the task and a flush on the way out both empty
    // the queue, and two of them would write its lines out of order. The
    // same thread may come back in (a line logged while delivering, with no
    // task to take it).
    static std::recursive_mutex runner;
    std::lock_guard<std::recursive_mutex> lk(runner);
    while (AlertEvent* e = as_event(queue_get(&g_pend))) {
        if (e->flags & EV_JSON) {
            evlog_written_queued(e->text);
            event_release(e);
        } else if (e->flags & EV_LOG)
            write_log(e);
        else
            deliver_alert(e);
    }
}
