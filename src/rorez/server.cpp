// The listener, the sessions and the service loop of the "Web server" task.
#include "rorez/rorez.h"

#include "platform/tcp.h"
#include "rorez/body.h"
#include "rorez/forms.h"
#include "rorez/reuse.h"
#include "rorez/ssi.h"
#include "rorez/webcount.h"
#include "rorez/wimem.h"
#include "runtime/clock.h"
#include "runtime/panic.h"
#include "runtime/result.h"
#include "runtime/task.h"
#include "runtime/trace.h"

#include <cstring>

int localonly = 0;

namespace {
int g_listen = -1;
bool g_listening = false;
unsigned g_port = 88;
const char* g_default_page = "index.htm";
int g_poll_ms = 5000;
WebSession* g_sessions = nullptr;
int g_nsessions = 0;

int g_web_key;
Task g_web_task;

// The queue of heavy builds: turns are handed out in request order, and in
// a pass of the service loop the turns before g_turn_open may build.
uint32_t g_turn_next = 0;
uint32_t g_turn_open = 0;
bool g_turns_apply = false;  // only inside the service loop's pass

bool turn_before(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }

// Opens the next turns: the oldest waiting heavy build and the few after it.
void open_turns()
{
    bool waiting = false;
    uint32_t oldest = 0;
    for (WebSession* s = g_sessions; s; s = s->next) {
        if (s->state != WS_SERVE || !s->heavy_turn)
            continue;
        if (!waiting || turn_before(s->heavy_turn, oldest))
            oldest = s->heavy_turn;
        waiting = true;
    }
    g_turn_open = (waiting ? oldest : g_turn_next + 1) + WI_HEAVY_PER_PASS;
}

// A session still reading its request a while after the accept: a client
// at the speed of a LAN has sent its whole head by then.
bool slow_reader(const WebSession* s, uint32_t now)
{
    return (s->state == WS_HEAD || s->state == WS_BODY) && now - s->accepted > WI_SLOW_TICKS;
}

// Ends the slow reader accepted first, of one address or of all (any_peer).
// Returns true when one was ended.
bool end_oldest_slow(uint32_t peer, bool any_peer, int limit)
{
    uint32_t now = ticks.load();
    WebSession* oldest = nullptr;
    int n = 0;
    for (WebSession* s = g_sessions; s; s = s->next) {
        if (!slow_reader(s, now) || (!any_peer && s->peer != peer))
            continue;
        n++;
        if (!oldest || now - s->accepted > now - oldest->accepted)
            oldest = s;
    }
    if (!oldest || n < limit)
        return false;
    wi_count(WO_SLOWCAP);
    // Freed by its own step: the pass that is running may hold it in its wait set.
    plat_tcp_close(oldest->sock);
    oldest->sock = -1;
    oldest->state = WS_CLOSE;
    return true;
}

void unlink_session(WebSession* s)
{
    for (WebSession** pp = &g_sessions; *pp; pp = &(*pp)->next) {
        if (*pp == s) {
            *pp = s->next;
            g_nsessions--;
            return;
        }
    }
    trap();
}
}  // namespace

uint32_t wi_heavy_turn()
{
    if (++g_turn_next == 0)
        ++g_turn_next;  // 0 means no turn
    return g_turn_next;
}

uint32_t wi_loopback()
{
    const unsigned char b[4] = {127, 0, 0, 1};
    uint32_t v;
    memcpy(&v, b, sizeof v);
    return v;
}

void wi_configure(unsigned port, const char* default_page)
{
    g_port = port;
    g_default_page = default_page;
}

const char* wi_default_page() { return g_default_page; }

void wi_set_poll_ms(int ms) { g_poll_ms = ms; }

int wi_listen_port() { return g_listen >= 0 ? plat_tcp_bound_port(g_listen) : -1; }

WebSession* wi_sessions() { return g_sessions; }

namespace {
int g_listen_error;
}

int wi_listen_error() { return g_listen_error; }

int wi_listen()
{
    g_listen_error = 0;
    int fd = plat_tcp_socket();
    if (fd < 0) {
        trace_printf("Error open socket for listen\n");
        return WI_ESOCKET;
    }
    int rc = plat_tcp_bind_any(fd, g_port);
    if (rc != 0) {
        trace_printf("Error %d binding web server\n", rc);
        g_listen_error = -rc;
        plat_tcp_close(fd);
        return WI_ESOCKET;
    }
    // A burst of browsers (or a load test) must not overflow the queue while
    // the server is busy with other sessions.
    rc = plat_tcp_listen(fd, 128);
    if (rc != 0) {
        trace_printf("Error %d starting listen\n", rc);
        g_listen_error = -rc;
        plat_tcp_close(fd);
        return WI_ESOCKET;
    }
    // A connection that vanishes between the wait and the accept must not
    // leave the task blocked in accept.
    plat_set_nonblocking(fd);
    g_listen = fd;
    g_listening = true;
    return 0;
}

void wi_entry(void*)
{
    while (g_listening) {
        if (wi_poll() < 0)
            trap();
    }
    panic("wi_entry");
}

int wi_start_task()
{
    return task_start(&g_web_task, &g_web_key, "Web server", "wi_entry", wi_entry) == 0 ? 0 : RC_FAILED;
}

WebSession* wi_newsess()
{
    WebSession* s = static_cast<WebSession*>(wi_alloc(sizeof(WebSession)));
    if (!s) {
        trace_printf("wi_newsess: out of memory.\n");
        return nullptr;
    }
    s->sock = -1;
    s->state = WS_HEAD;
    s->last_active = s->accepted = ticks.load();
    s->next = g_sessions;
    g_sessions = s;
    g_nsessions++;
    return s;
}

void wi_delsess(WebSession* s)
{
    if (s->sock >= 0) {
        plat_tcp_close(s->sock);
        s->sock = -1;
    }
    unlink_session(s);
    wi_reuse_forget(s);
    while (OutBlock* b = s->out_head) {
        s->out_head = b->next;
        wi_free(b);
    }
    s->out_tail = nullptr;
    while (s->files)
        wi_fclose(s->files);
    while (s->args)
        wi_popargs(s, s->args);
    wi_body_free(s);
    wi_free(s);
}

bool wi_peer_admitted(uint32_t peer, uint32_t local)
{
    return !localonly || peer == wi_loopback() || peer == local;
}

int wi_accept()
{
    uint32_t peer = 0;
    unsigned peer_port = 0;
    int addrlen = 0;
    int fd = plat_tcp_accept(g_listen, &peer, &peer_port, &addrlen);
    if (plat_would_block(fd))
        return 0;
    if (fd < 0)
        return WI_ESOCKET;
    if (addrlen != 16) {
        trap();
        plat_tcp_close(fd);
        return WI_ESOCKET;
    }
    if (localonly && peer != wi_loopback()) {
        uint32_t local = 0;
        if (plat_tcp_local_ip(fd, &local) != 0) {
            plat_tcp_close(fd);
            return RC_FAILED;
        }
        if (!wi_peer_admitted(peer, local)) {
            plat_tcp_close(fd);
            return 1;
        }
    }
    // One address keeps at most so many slow readers: its oldest makes way.
    if (g_nsessions >= WI_SLOW_PER_ADDR)
        end_oldest_slow(peer, false, WI_SLOW_PER_ADDR);
    if (plat_set_nonblocking(fd) != 0) {
        trap();
        panic("blocking socket");
    }
    WebSession* s = wi_newsess();
    if (!s) {
        plat_tcp_close(fd);
        return WI_ENOMEM;
    }
    s->sock = fd;
    s->peer = peer;
    return 1;
}

namespace {
// Receives into the free rest of the request buffer. Returns false when the
// session must close: an error, or the peer has gone.
bool receive(WebSession* s)
{
    int room = WI_REQ_SIZE - s->received;
    if (room <= 0)
        return true;
    long n = plat_tcp_recv(s->sock, s->request + s->received, (size_t)room);
    if (n < 0) {
        if (plat_would_block((int)n))
            return true;  // nothing has arrived yet
        wi_count(WO_RECV);
        return false;
    }
    if (n == 0)
        return false;  // the peer closed before its request was complete
    s->received += (int)n;
    s->request[s->received] = '\0';
    s->last_active = ticks.load();
    return true;
}
}  // namespace

int wi_stepsess(WebSession* s, bool readable, bool writable, bool* released)
{
    *released = false;
    int steps = 0;
    for (int guard = 0; guard < 8; guard++) {
        int before = s->state;
        switch (s->state) {
        case WS_HEAD:
            if (readable && s->sock >= 0 && !receive(s)) {
                s->state = WS_CLOSE;
                break;
            }
            readable = false;
            if (s->received > 0) {
                steps++;
                int rc = wi_parsereq(s);
                if (rc != 0 && s->state < WS_SEND)
                    s->state = WS_CLOSE;
            }
            break;
        case WS_BODY: {
            if (wi_body_own(s)) {
                steps += wi_body_step(s);
                break;
            }
            int have = s->received - (int)(s->body - s->request);
            if (have < s->content_length && s->sock >= 0 && !receive(s)) {
                s->state = WS_CLOSE;
                break;
            }
            have = s->received - (int)(s->body - s->request);
            if (have >= s->content_length) {
                steps++;
                if (wi_body_take(s, s->body, (size_t)s->content_length) != 0) {
                    wi_senderror(s, 400);
                    break;
                }
                s->state = WS_SERVE;
                s->last_active = ticks.load();
            }
            break;
        }
        case WS_SERVE: {
            if (s->heavy_turn && g_turns_apply && !turn_before(s->heavy_turn, g_turn_open))
                break;  // waits for its turn in a later pass
            s->heavy_turn = 0;
            steps++;
            int rc = wi_serve(s);
            if (rc != 0 && s->state < WS_SEND)
                s->state = WS_CLOSE;
            break;
        }
        case WS_SEND:
            if (writable && (s->out_head || (s->flags & WSF_BINARY))) {
                steps++;
                if (wi_sendresp(s) != 0)
                    s->state = WS_CLOSE;
            }
            writable = false;
            break;
        case WS_HOLD:
            if ((int32_t)(ticks.load() - s->hold_until) >= 0) {
                steps++;
                wi_senderror(s, s->hold_status);
            }
            break;
        case WS_CLOSE: {
            wi_delsess(s);
            *released = true;
            return steps;
        }
        default:
            trap();
            s->state = WS_CLOSE;
            break;
        }
        if (s->state == before)
            break;
    }
    uint32_t now = ticks.load();
    if ((s->state == WS_HEAD || s->state == WS_BODY) && now - s->accepted > WI_REQUEST_TICKS) {
        // However slowly the bytes trickle in, the request has had its time.
        wi_count(WO_DEADLINE);
        wi_delsess(s);
        *released = true;
    } else if (s->state != WS_CLOSE && s->state != WS_HOLD && now - s->last_active > WI_STUCK_TICKS) {
        // A client that stops taking the answer, or a request nothing answers.
        wi_count(WO_STUCK);
        wi_delsess(s);
        *released = true;
    }
    return steps;
}

int wi_poll()
{
    // Every session that waits for its socket is in the set: one left out
    // would look idle and be ended while its client sends.
    static PlatPoll set[1 + WI_MAX_SESSIONS];
    static WebSession* who[1 + WI_MAX_SESSIONS];
    size_t n = 0;
    bool listen_in_set = false;
    bool busy = false;  // a session can go on without waiting for its socket
    int wait_ms = g_poll_ms;
    // A full table would leave every new client waiting in the queue behind
    // clients that hardly send: the oldest slow readers make way, so that a
    // few sessions stay free.
    int ended = 0;
    while (g_nsessions - ended > WI_MAX_SESSIONS - WI_SPARE_SESSIONS && end_oldest_slow(0, true, 1))
        ended++;
    if (ended > 0) {
        for (WebSession *s = g_sessions, *next; s; s = next) {
            next = s->next;
            if (s->state == WS_CLOSE && s->sock < 0)
                wi_delsess(s);
        }
    }
    if (g_listen >= 0 && g_nsessions < WI_MAX_SESSIONS) {
        set[n] = {g_listen, PP_IN, 0};
        who[n++] = nullptr;
        listen_in_set = true;
    }
    for (WebSession* s = g_sessions; s; s = s->next) {
        if (s->state == WS_SERVE || s->state == WS_CLOSE || s->sock < 0) {
            busy = true;
            continue;
        }
        if (s->state == WS_HOLD) {
            // Wake for the held answer; a tick is 1000/18 ms.
            int left = (int)(s->hold_until - ticks.load()) * 56;
            if (left < wait_ms)
                wait_ms = left < 0 ? 0 : left;
            continue;
        }
        // Sessions still reading wake the loop for their deadline.
        if ((s->state == WS_HEAD || s->state == WS_BODY) && wait_ms > 1000)
            wait_ms = 1000;
        short want = 0;
        bool room = s->received < WI_REQ_SIZE || wi_body_own(s);
        if ((s->state == WS_HEAD || s->state == WS_BODY) && room)
            want |= PP_IN;
        if (s->state == WS_SEND && (s->out_head || (s->flags & WSF_BINARY)))
            want |= PP_OUT;
        if (want && n < sizeof set / sizeof set[0]) {
            set[n] = {s->sock, want, 0};
            who[n++] = s;
        }
    }
    task_set_state(TS_SOCKSLEEP);
    int rc = plat_poll(set, n, busy ? 0 : wait_ms);
    task_set_state(TS_RUNNING);
    if (rc < 0) {
        trace_printf("select error %d\n", -rc);
        return WI_ESOCKET;
    }
    if (listen_in_set && (set[0].got & PP_IN)) {
        // Take what has queued up, a few at a time, so a burst of clients
        // does not wait one pass each.
        // Connections turned away count too: a flood of them must not
        // leave a user's connection waiting behind it in the queue.
        for (int k = 0; k < 64 && g_nsessions < WI_MAX_SESSIONS; k++) {
            int arc = wi_accept();
            if (arc < 0) {
                trace_printf("Socket accept error %d\n", arc);
                return arc;
            }
            if (arc == 0)
                break;  // nothing more queued
        }
    }
    int steps = 0;
    size_t at = listen_in_set ? 1 : 0;
    open_turns();
    g_turns_apply = true;
    for (WebSession *s = g_sessions, *next; s; s = next) {
        next = s->next;
        bool readable = false, writable = false;
        // The set holds the sessions in list order; those accepted in this
        // pass come first and are not in it.
        if (at < n && who[at] == s) {
            readable = (set[at].got & (PP_IN | PP_ERR)) != 0;
            writable = (set[at].got & (PP_OUT | PP_ERR)) != 0;
            at++;
        }
        bool released;
        steps += wi_stepsess(s, readable, writable, &released);
    }
    g_turns_apply = false;
    return steps;
}
