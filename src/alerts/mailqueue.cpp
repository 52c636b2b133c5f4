#include "alerts/mailqueue.h"

#include "alerts/mailcfg.h"
#include "platform/env.h"
#include "platform/offline.h"
#include "platform/fault.h"
#include "platform/smtp.h"
#include "platform/thread.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/result.h"
#include "runtime/task.h"
#include "runtime/timeutil.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

std::atomic<uint32_t> mails_sent{0}, mails_failed{0};

namespace {
constexpr int MAIL_TIMEOUT_S = 30;          // one exchange with the server, connect included
constexpr uint32_t FAIL_LOG_TICKS = TICKS_PER_MINUTE;  // a failure is logged at most once a minute

// The batch and the wake-up of the mail thread. The thread is no task of
// the task table: the table's places go to the capture threads, and it
// waits on its own condition.
std::mutex g_mu;
std::condition_variable g_cv;
MailBatch g_batch;
uint64_t g_wakes;  // under g_mu

// What the thread keeps between sends: the failures not logged yet.
struct FailLog {
    bool failing;
    bool logged;
    uint32_t last_log;
    uint32_t unlogged;
} g_fail;

void note_failure(const char* server, const char* reason, uint32_t now)
{
    // The reason may quote the server's reply: printable text only.
    char why[SMTP_ERR_LEN];
    size_t i = 0;
    for (; reason[i] && i + 1 < sizeof why; i++) {
        unsigned char c = (unsigned char)reason[i];
        why[i] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    why[i] = '\0';
    mails_failed.fetch_add(1, std::memory_order_relaxed);
    g_fail.failing = true;
    if (g_fail.logged && now - g_fail.last_log < FAIL_LOG_TICKS) {
        g_fail.unlogged++;
        return;
    }
    if (g_fail.unlogged)
        tv_log(0, "E-mail alerts to %s not sent: %s (%u more failures since the last report)\n", server, why,
               g_fail.unlogged);
    else
        tv_log(0, "E-mail alerts to %s not sent: %s\n", server, why);
    g_fail.logged = true;
    g_fail.last_log = now;
    g_fail.unlogged = 0;
}

void note_success(const char* server)
{
    mails_sent.fetch_add(1, std::memory_order_relaxed);
    if (g_fail.failing)
        tv_log(0, "E-mail alerts to %s are sent again\n", server);
    g_fail = FailLog{};
}

// The sender: the login when it is an address, else the first recipient.
void sender_of(const MailSettings& m, const char* first_rcpt, char out[MAIL_ADDR_MAX + 1])
{
    const char* from = mail_address_ok(m.user) ? m.user : first_rcpt;
    size_t n = strnlen(from, MAIL_ADDR_MAX);
    memcpy(out, from, n);
    out[n] = '\0';
}

// One mail of the items; true when the server took it.
bool send_items(const MailSettings& m, const MailItem* items, int n, uint32_t unlisted)
{
    static char msg[MAIL_MSG_MAX];
    char server[MAIL_HOST_MAX + 8];
    mail_server_text(m, server, sizeof server);
    uint32_t now = ticks.load();
    if (const char* why = mail_settings_complete(m)) {
        note_failure(server[0] ? server : "(no server)", why, now);
        return false;
    }
    char rcpt[MAIL_RCPT_COUNT][MAIL_ADDR_MAX + 1];
    int nrcpt = mail_recipients_split(m.recipients, rcpt, MAIL_RCPT_COUNT);
    char from[MAIL_ADDR_MAX + 1];
    sender_of(m, rcpt[0], from);
    MailHead h = {from, m.recipients, computer_name, wall_seconds()};
    size_t len = mail_compose(msg, sizeof msg, h, items, n, unlisted);
    SmtpMail sm = {};
    sm.host = m.host;
    sm.port = m.port;
    sm.user = m.user;
    sm.password = m.password;
    sm.from = from;
    for (int i = 0; i < nrcpt; i++)
        sm.rcpt[i] = rcpt[i];
    sm.nrcpt = nrcpt;
    sm.message = msg;
    sm.length = len;
    sm.timeout_s = MAIL_TIMEOUT_S;
    // A mail server of the site's own may have a certificate of the site's
    // own authority.
    sm.cafile = plat_env("TARVIK_MAIL_CAFILE");
    char err[SMTP_ERR_LEN];
    if (plat_smtp_send(sm, err) != 0) {
        note_failure(server, err, ticks.load());
        return false;
    }
    note_success(server);
    return true;
}

// Waits until woken or ms have passed (ms < 0: until woken).
void wait_since(uint64_t mark, int64_t ms)
{
    std::unique_lock<std::mutex> lk(g_mu);
    auto woken = [&] { return g_wakes != mark; };
    if (ms < 0)
        g_cv.wait(lk, woken);
    else
        g_cv.wait_for(lk, std::chrono::milliseconds(ms), woken);
}

uint64_t wake_mark()
{
    std::lock_guard<std::mutex> lk(g_mu);
    return g_wakes;
}

void te_mail(void*)
{
    fault_thread_enter("te_mail");
    static MailItem work[MAIL_BATCH_MAX];
    for (;;) {
        uint64_t mark = wake_mark();
        MailSettings m;
        mail_settings_get(&m);
        uint32_t period = (uint32_t)m.period_s * TICKS_PER_SEC;
        int n = 0;
        uint32_t unlisted = 0;
        int32_t wait;
        {
            std::lock_guard<std::mutex> lk(g_mu);
            wait = batch_due_in(&g_batch, ticks.load(), period);
            if (wait == 0) {
                n = g_batch.count;
                memcpy(work, g_batch.items, (size_t)n * sizeof work[0]);
                unlisted = g_batch.unlisted;
                g_batch.last_try = ticks.load();
                g_batch.tried = true;
            }
        }
        if (wait != 0) {
            mail_settings_wipe(&m);
            wait_since(mark, wait < 0 ? -1 : (int64_t)wait * TICK_MS);
            continue;
        }
        // Mail switched off meanwhile: what waited is dropped, not sent later.
        bool done = !m.enabled || send_items(m, work, n, unlisted);
        mail_settings_wipe(&m);
        if (done) {
            std::lock_guard<std::mutex> lk(g_mu);
            batch_sent(&g_batch, n, unlisted);
        }
    }
}
}  // namespace

void batch_add(MailBatch* b, int64_t when, const char* title, const char* text)
{
    if (b->count >= MAIL_BATCH_MAX) {
        b->unlisted++;
        return;
    }
    MailItem& it = b->items[b->count++];
    it.when = when;
    it.title = title;
    snprintf(it.text, sizeof it.text, "%s", text);
}

int32_t batch_due_in(const MailBatch* b, uint32_t now, uint32_t period_ticks)
{
    if (b->count == 0 && b->unlisted == 0)
        return -1;
    if (!b->tried)
        return 0;
    uint32_t since = now - b->last_try;
    if (since >= period_ticks)
        return 0;
    return (int32_t)(period_ticks - since);
}

void batch_sent(MailBatch* b, int n, uint32_t unlisted)
{
    if (n > b->count)
        n = b->count;
    memmove(b->items, b->items + n, (size_t)(b->count - n) * sizeof b->items[0]);
    b->count -= n;
    b->unlisted -= unlisted < b->unlisted ? unlisted : b->unlisted;
}

void mail_alert(const Alert* a, const char* text)
{
    if (!mail_enabled() || plat_offline())
        return;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        batch_add(&g_batch, wall_seconds(), a->title, text);
        g_wakes++;
    }
    g_cv.notify_one();
}

int mail_waiting()
{
    std::lock_guard<std::mutex> lk(g_mu);
    return g_batch.count + (int)g_batch.unlisted;
}

int mail_start()
{
    return plat_thread_start(te_mail, nullptr, 0) == 0 ? 0 : RC_FAILED;
}
