#include "whois/query.h"

#include "platform/clock.h"
#include "platform/resolve.h"
#include "platform/tcp.h"
#include "runtime/addrtext.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr char REFERRAL[] = "Whois Server:";

void close_slot(WhoisSlot* w)
{
    if (w->sock >= 0)
        plat_tcp_close(w->sock);
    w->sock = -1;
}

// A dotted server needs no lookup; a name is looked up here, on the query's
// own task, and its time counts against the limit.
bool resolve(WhoisSlot* w)
{
    uint32_t ip = 0;
    if (ipparse(w->name, &ip) != nullptr)
        ip = plat_resolve_ipv4(w->name);
    w->ip = ip;
    return ip != 0;
}

void take_referral(WhoisRun* run, const WhoisSlot* from)
{
    const char* at = strstr(from->answer, REFERRAL);
    if (!at || run->referral < 0)
        return;
    WhoisSlot* r = &run->slot[run->referral];
    if (r->kind != 0)
        return;  // one referral a query
    const char* p = at + sizeof REFERRAL;  // 14 characters on: past the blank after the colon
    if ((size_t)(p - from->answer) > (size_t)from->count)
        return;
    size_t n = 0;
    while (p[n] && (unsigned char)p[n] > ' ' && n < sizeof r->name - 1)
        n++;
    if (n == 0)
        return;
    memcpy(r->name, p, n);
    r->name[n] = '\0';
    r->port = (uint16_t)run->referral_port;
    r->kind = run->kind;
    r->state = WQ_IDLE;
    r->count = 0;
    r->answer[0] = '\0';
    r->sock = -1;
    run->preferred = run->referral;
}

// One pass over a slot; true when the passes can stop.
bool step(WhoisRun* run, int i)
{
    WhoisSlot* w = &run->slot[i];
    switch (w->state) {
    case WQ_IDLE: {
        if (!resolve(w)) {
            trap();
            w->state = WQ_FAILED;
            break;
        }
        int fd = plat_tcp_connect_start(w->ip, w->port);
        if (fd < 0) {
            w->state = WQ_FAILED;
            break;
        }
        w->sock = fd;
        w->state = whois_connect_step(w);
        break;
    }
    case WQ_CONNECTING: w->state = whois_connect_step(w); break;
    case WQ_CONNECTED: {
        char line[sizeof run->text + 2];
        int n = snprintf(line, sizeof line, "%s\r\n", run->text);
        long sent = plat_tcp_send(w->sock, line, (size_t)n);
        // The query is a few bytes into an empty socket: all go, or it failed.
        if (sent != n) {
            close_slot(w);
            w->state = WQ_FAILED;
        } else {
            w->state = WQ_WAITING;
        }
        break;
    }
    case WQ_WAITING: {
        long got = WHOIS_ANSWER_MAX - w->count > 0
                       ? plat_tcp_recv(w->sock, w->answer + w->count, (size_t)(WHOIS_ANSWER_MAX - w->count))
                       : 0;  // full: the rest is cut
        if (got == 0) {
            w->answer[w->count] = '\0';
            w->state = WQ_DONE;
            close_slot(w);
            take_referral(run, w);
            if (i == run->preferred)
                return true;
        } else if (got < 0) {
            if (!plat_would_block((int)got)) {
                close_slot(w);
                w->state = WQ_FAILED;
            }
        } else {
            w->count += (int)got;
        }
        break;
    }
    default: break;
    }
    return false;
}
}  // namespace

void whois_query_text(uint32_t addr, const char* name, bool force, char* out, size_t outlen, uint32_t* kind)
{
    const char* dot = name ? strrchr(name, '.') : nullptr;
    if (dot && !force) {
        // The last two labels: after the second-to-last '.', or all of it.
        const char* from = name;
        for (const char* p = dot - 1; p >= name; p--)
            if (*p == '.') {
                from = p + 1;
                break;
            }
        size_t o = 0;
        for (const char* p = from; *p && o + 1 < outlen; p++)
            if (*p != '\r' && *p != '\n')
                out[o++] = *p;
        if (outlen)
            out[o] = '\0';
        *kind = WHOIS_NAME;
        return;
    }
    snprintf(out, outlen, "%s", ip_text(addr).s);
    *kind = WHOIS_IP;
}

const char* whois_prepare(WhoisRun* run, const char* text, uint32_t kind)
{
    memset(run, 0, sizeof *run);
    run->preferred = -1;
    run->referral = -1;
    run->referral_port = WHOIS_PORT;
    run->kind = kind;
    snprintf(run->text, sizeof run->text, "%s", text);
    run->text[strcspn(run->text, "\r\n")] = '\0';
    for (int i = 0; i < MAX_WHOIS; i++)
        run->slot[i].sock = -1;
    if (whois_servers[0].name[0] == '\0')
        return "No Whois servers available";
    for (int i = 0; i < MAX_WHOIS; i++) {
        const WhoisServer& c = whois_servers[i];
        WhoisSlot* w = &run->slot[i];
        if (c.name[0] == '\0') {
            if (run->referral < 0)
                run->referral = i;
            continue;
        }
        if (!(c.kind & kind))
            continue;
        size_t n = strnlen(c.name, sizeof w->name - 1);
        memcpy(w->name, c.name, n);
        w->name[n] = '\0';
        w->port = c.port;
        w->kind = kind;
        if (run->preferred < 0)
            run->preferred = i;
    }
    if (run->preferred < 0)
        return "No whois servers configured";
    return nullptr;
}

int whois_connect_step(WhoisSlot* w)
{
    int rc = plat_tcp_connect_result(w->sock);
    if (rc == 0 || rc == -EISCONN)
        return WQ_CONNECTED;
    if (rc == -EINPROGRESS || rc == -EALREADY || plat_would_block(rc))
        return WQ_CONNECTING;
    close_slot(w);
    return WQ_FAILED;
}

int whois_run(WhoisRun* run, int limit_ms, const char** msg)
{
    *msg = nullptr;
    int64_t end = plat_mono_ns() + (int64_t)limit_ms * 1000000;
    bool stop = false;
    while (!stop && plat_mono_ns() < end) {
        for (int i = 0; i < MAX_WHOIS && !stop; i++)
            if (run->slot[i].kind != 0)
                stop = step(run, i);
        // A referral taken in this pass counts, wherever its slot stands.
        bool live = false;
        for (const WhoisSlot& w : run->slot)
            if (w.kind != 0 && w.state != WQ_FAILED && w.state != WQ_DONE)
                live = true;
        if (!live)
            break;  // every server failed or answered
        if (!stop)
            plat_sleep_ms(WHOIS_PASS_MS);
    }
    for (WhoisSlot& w : run->slot)
        close_slot(&w);
    if (run->preferred >= 0 && run->slot[run->preferred].state == WQ_DONE)
        return run->preferred;
    for (int i = 0; i < MAX_WHOIS; i++)
        if (run->slot[i].kind != 0 && run->slot[i].state == WQ_DONE)
            return i;
    *msg = "No whois servers responded";
    return -1;
}
