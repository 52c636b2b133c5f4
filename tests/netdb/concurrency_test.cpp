// Capture threads creating and updating records, a page reading them, and the
// deleters (this thread) ageing, deleting and clearing, all at once. Run it
// under the sanitizers: a record freed while a frame or a reader holds it
// shows up there.
#include "fixture.h"

#include "netdb/ageing.h"
#include "netdb/kinds.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {
std::atomic<bool> g_run{false};
std::atomic<uint64_t> g_last_id{0};
std::atomic<uint64_t> g_frames{0}, g_walks{0};

// One capture thread: what the decoder and tracking do to the tables, on its
// own interface.
void capture(int iface, unsigned seed)
{
    std::mt19937 rng(seed);
    while (g_run.load()) {
        int slot = inflight_enter();
        if (lanstate[iface].suspended.load()) {
            inflight_leave(slot);
            continue;
        }
        unsigned n = rng() % 48;
        const Mac mac = {{0x02, 0x00, (uint8_t)iface, 0x00, 0x00, (uint8_t)n}};
        uint32_t lip = ip4(192, 168, iface, 10 + n);
        MacHost* mh = machost_find(mac.b, iface);
        if (!mh)
            mh = machost_new(iface, mac.b, lip, KIND_TCP, -1);
        if (mh) {
            mh->lastseen.store(ticks.load());
            mh->secframes++;
            IpHost* ip = mh->iphost.load();
            if (ip && !ip->owner.load())
                ip->owner.store(mh);
        }
        uint32_t rip = ip4(203, 0, 113, rng() % 64);
        IpHost* rih = iphost_find(iface, rip);
        if (!rih)
            rih = iphost_new(iface, rip);
        uint16_t lport = (uint16_t)(40000 + rng() % 256);
        int dir;
        Conn* c = conn_lookup(lip, rip, lport, 80, KIND_TCP, &dir);
        if (!c) {
            c = conn_new(iface, KIND_TCP, lip, lport, rip, 80);
            if (c) {
                c->flags |= CN_OUTBOUND;
                c->local.machost.store(mh);
                if (IpHost* li = mh ? mh->iphost.load() : nullptr) {
                    li->conns++;
                    c->local.iphost.store(li);
                }
                if (rih) {
                    rih->conns++;
                    c->remote.iphost.store(rih);
                }
                g_last_id.store(c->id);
            }
        }
        if (c) {
            c->lastpkt.store(ticks.load());
            c->state.store((int)(rng() % 6));
            if (IpHost* r = c->remote.iphost.load())
                r->lastpkt.store(ticks.load());
            if (MacHost* m = c->local.machost.load())
                m->secbytes += 60;
        }
        g_frames++;
        inflight_leave(slot);
    }
}

// A page: walks everything and follows the pointers between records.
void reader()
{
    while (g_run.load()) {
        int slot = readers_enter();
        uint64_t sum = 0;
        for (int b = 0; b < machost_buckets; b++) {
            for (MacHost* m = machost_table[b].load(); m; m = m->next.load()) {
                sum += m->mac[5];
                if (IpHost* ip = m->iphost.load())
                    sum += ip->addr;
            }
        }
        for (int b = 0; b < iphost_buckets; b++) {
            for (IpHost* h = iphost_table[b].load(); h; h = h->next.load()) {
                if (MacHost* o = h->owner.load())
                    sum += o->iface;
            }
        }
        for (int b = 0; b < conn_buckets; b++) {
            for (Conn* c = conn_table[b].load(); c; c = c->next.load()) {
                if (IpHost* r = c->remote.iphost.load())
                    sum += r->flags.load();
                if (MacHost* m = c->local.machost.load())
                    sum += m->flags.load();
            }
        }
        if (Conn* c = conn_valid(g_last_id.load()))
            sum += c->local.port;
        readers_leave(slot);
        g_walks += sum != 0;
    }
}

void quiet(const char*, size_t) {}
bool quiet_log(const char*) { return true; }
}  // namespace

TEST_F(NetDb, CaptureReadersAndDeletersAtOnce)
{
    trace_set_console_sink(quiet);
    trace_set_log_sink(quiet_log);
    params.mac_idle_min = 1;
    params.config_flags |= CF_DELETE_IDLE_MAC;
    params.idle_host = 300;
    params.tcp_timeout = 300;
    params.max_conns = 2000;

    g_run.store(true);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++)
        threads.emplace_back(capture, i + 1, 1234u + i);
    threads.emplace_back(reader);

    // Let the tables fill before the deleters start.
    while (g_frames.load() < 2000)
        std::this_thread::yield();
    std::mt19937 rng(99);
    for (int rounds = 1; rounds <= 200; rounds++) {
        ticks.fetch_add(400);
        conns_age();
        iphosts_age();
        machosts_age();
        // A page deleting a host and a connection, now and then all of it.
        int b = (int)(rng() % machost_buckets);
        if (MacHost* m = machost_table[b].load())
            machost_delete(m, b);
        int cb = (int)(rng() % conn_buckets);
        if (Conn* c = conn_table[cb].load())
            conn_delete(c, cb);
        if (rounds % 15 == 0)
            tables_clear();
        alerts_run_pending();
    }
    g_run.store(false);
    for (std::thread& t : threads)
        t.join();
    alerts_run_pending();

    EXPECT_GT(g_frames.load(), 0u);
    EXPECT_GT(g_walks.load(), 0u);
    // Quiet again: every count matches the records in the tables.
    int hosts[MAXNETS] = {}, conns[MAXNETS] = {};
    for (int b = 0; b < machost_buckets; b++)
        for (MacHost* m = machost_table[b].load(); m; m = m->next.load())
            hosts[m->iface]++;
    for (int b = 0; b < conn_buckets; b++)
        for (Conn* c = conn_table[b].load(); c; c = c->next.load()) {
            conns[c->iface]++;
            EXPECT_EQ(c->bucket, b);
        }
    for (int i = 0; i < MAXNETS; i++) {
        EXPECT_EQ(lanstate[i].hosts.load(), hosts[i]) << i;
        EXPECT_EQ(lanstate[i].conns.load(), conns[i]) << i;
        EXPECT_EQ(lanstate[i].suspended.load(), 0) << i;
    }
    EXPECT_EQ(inflight_count(), 0u);
    EXPECT_EQ(readers_count(), 0u);
    tables_clear();
    trace_set_console_sink([](const char* t, size_t n) { OutputCapture::console().append(t, n); });
    trace_set_log_sink([](const char* t) {
        OutputCapture::log() += t;
        return true;
    });
}
