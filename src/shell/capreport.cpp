#include "shell/capreport.h"

#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "analysis/anomaly.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/oui.h"
#include "netif/capfile.h"
#include "netif/nets.h"
#include "platform/clock.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
bool g_json;
int64_t g_origin = -1;
uint32_t g_alert_counts[ALERT_COUNT];

struct TimeText {
    char s[48];
};

TimeText time_of_usec(int64_t usec)
{
    TimeText t;
    struct tm tm;
    if (usec < 0 || plat_utctime(usec / 1000000, &tm) != 0) {
        snprintf(t.s, sizeof t.s, "-");
        return t;
    }
    snprintf(t.s, sizeof t.s, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(usec % 1000000 / 1000));
    return t;
}

TimeText time_of_tick(uint32_t tick)
{
    if (g_origin < 0)
        return time_of_usec(-1);
    return time_of_usec(g_origin + (int64_t)((uint64_t)tick * 1000000 / TICKS_PER_SEC));
}

// A JSON string of text from outside, escaped as the event log escapes it
// (bytes that are not UTF-8 become U+FFFD).
std::string json_text(const char* s)
{
    size_t len = strlen(s);
    std::string out(len * 6 + 1, '\0');  // \uXXXX is the longest form of a byte
    out.resize(json_escape(out.data(), out.size(), s, len));
    return "\"" + out + "\"";
}

// The text without its trailing line ends; lines after the first indented.
std::string plain_text(const char* s)
{
    std::string t = s;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' '))
        t.pop_back();
    std::string out;
    for (char c : t) {
        if (c == '\r')
            continue;
        out += c;
        if (c == '\n')
            out += "    ";
    }
    return out;
}

std::string trimmed(const char* s)
{
    std::string t = s;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    return t;
}

void counter(const char* name, uint32_t n)
{
    if (n == 0)
        return;
    if (g_json)
        printf("{\"type\":\"counter\",\"name\":%s,\"count\":%u}\n", json_text(name).c_str(), n);
    else
        printf("  %s: %u\n", name, n);
}

struct HostRow {
    uint8_t mac[6];
    uint32_t ip;
    std::string name;
    const char* maker;  // the vendor list's label, or null
    uint32_t created, lastseen;
};

void computers()
{
    std::vector<HostRow> rows;
    int slot = readers_enter();
    for (auto& head : machost_table) {
        for (MacHost* h = head.load(); h; h = h->next.load()) {
            if (h->gone.load())
                continue;
            HostRow r;
            memcpy(r.mac, h->mac, 6);
            IpHost* ih = h->iphost.load();
            r.ip = ih && ih != iphost_placeholder.load() ? ih->addr : 0;
            r.name = h->name[0] ? h->name : ih && ih->name[0] ? ih->name : "";
            r.maker = oui_label(h->mac);
            r.created = h->created;
            r.lastseen = h->lastseen.load();
            rows.push_back(r);
        }
    }
    readers_leave(slot);
    std::sort(rows.begin(), rows.end(), [](const HostRow& a, const HostRow& b) { return memcmp(a.mac, b.mac, 6) < 0; });
    if (!g_json)
        printf("computers: %zu\n", rows.size());
    for (const HostRow& r : rows) {
        std::string m = mac_text(r.mac, MacForm::Colons).s;
        if (g_json) {
            printf("{\"type\":\"computer\",\"mac\":\"%s\",\"ip\":\"%s\",\"name\":%s,\"vendor\":%s,"
                   "\"first_seen\":\"%s\",\"last_seen\":\"%s\"}\n",
                   m.c_str(), ip_text(r.ip).s, json_text(r.name.c_str()).c_str(),
                   r.maker ? json_text(r.maker).c_str() : "null", time_of_tick(r.created).s,
                   time_of_tick(r.lastseen).s);
        } else {
            // As on the map: the vendor where there is no name.
            const char* shown = !r.name.empty() ? r.name.c_str() : r.maker ? r.maker : "-";
            printf("  %s  %-15s  %-20s  first %s  last %s\n", m.c_str(), ip_text(r.ip).s, shown,
                   time_of_tick(r.created).s, time_of_tick(r.lastseen).s);
        }
    }
}

void connections()
{
    // kind (0..9) x state (0..15)
    static uint32_t counts[10][16];
    memset(counts, 0, sizeof counts);
    uint32_t total = 0;
    int slot = readers_enter();
    for (auto& head : conn_table) {
        for (Conn* c = head.load(); c; c = c->next.load()) {
            if (c->gone.load())
                continue;
            int k = c->kind >= 0 && c->kind < 10 ? c->kind : 0;
            int s = c->state.load();
            counts[k][s >= 0 && s < 16 ? s : 15]++;
            total++;
        }
    }
    readers_leave(slot);
    if (!g_json)
        printf("connections: %u\n", total);
    for (int k = 0; k < 10; k++) {
        for (int s = 0; s < 16; s++) {
            if (!counts[k][s])
                continue;
            const char* state = k == 6 ? tcp_state_name(s) : "-";
            if (g_json)
                printf("{\"type\":\"connections\",\"kind\":\"%s\",\"state\":\"%s\",\"count\":%u}\n", kind_name(k),
                       state, counts[k][s]);
            else
                printf("  %s %s: %u\n", kind_name(k), state, counts[k][s]);
        }
    }
}
}  // namespace

void capreport_begin(bool json) { g_json = json; }

void capreport_set_origin(int64_t usec) { g_origin = usec; }

void capreport_event(const Alert* a, const char* text)
{
    TimeText t = time_of_usec(clock_offline_usec());
    if (a) {
        int i = (int)(a - alerts);
        if (i >= 0 && i < ALERT_COUNT)
            g_alert_counts[i]++;
        if (g_json)
            printf("{\"type\":\"alert\",\"time\":\"%s\",\"alert\":\"%s\",\"text\":%s}\n", t.s, a->name,
                   json_text(trimmed(text).c_str()).c_str());
        else
            printf("%s ALERT %s: %s\n", t.s, a->name, plain_text(text).c_str());
    } else {
        if (g_json)
            printf("{\"type\":\"log\",\"time\":\"%s\",\"text\":%s}\n", t.s, json_text(trimmed(text).c_str()).c_str());
        else
            printf("%s log: %s\n", t.s, plain_text(text).c_str());
    }
}

void capreport_summary()
{
    if (!g_json)
        printf("== summary\n");
    computers();
    connections();
    const NetIface* ni = &nets[0];
    if (!g_json)
        printf("frames:\n");
    counter("records read", capfile_counts.records);
    counter("Total received pkts", ni->rx_total);
    counter("IP pkts", ni->rx_ip);
    counter("ARP pkts", ni->rx_arp);
    counter("IPv6 pkts", ni->rx_ip6);
    counter("802.3 pkts", ni->rx_8023);
    counter("FFFF type pkts", ni->rx_ffff);
    counter("unknown MAC type", ni->rx_unknown);
    counter("802.3 pkts w/unknown MAC type", ni->rx_8023_unknown);
    counter("shorter than an Ethernet header", capfile_counts.short_frames);
    counter("not decoded for want of a packet header", capfile_counts.no_header);
    counter("frames the agent would have sent", capfile_counts.not_sent);
    if (!g_json)
        printf("malformed input:\n");
    for (int i = 0; i < RXA_COUNT; i++)
        counter(rx_anomaly_name((RxAnomaly)i), rx_anomaly_count((RxAnomaly)i));
    if (!g_json)
        printf("alerts:\n");
    for (int i = 0; i < ALERT_COUNT; i++) {
        if (!g_alert_counts[i])
            continue;
        if (g_json)
            printf("{\"type\":\"alerts\",\"alert\":\"%s\",\"count\":%u}\n", alerts[i].name, g_alert_counts[i]);
        else
            printf("  %s: %u\n", alerts[i].name, g_alert_counts[i]);
    }
    fflush(stdout);
}
