// The Prometheus page. Every figure is a counter or count the agent keeps
// anyway, read without a lock (a scrape sees each figure whole, not all of
// them at one instant); only the packet pools' levels are read under their
// pool lock, as long as it takes to copy three numbers.
#include "webui/metrics.h"

#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "analysis/tcpcut.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "policy/blocklist.h"
#include "rorez/forms.h"
#include "runtime/agentinfo.h"
#include "runtime/pkbuf.h"
#include "runtime/timeutil.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

std::atomic<bool> metrics_on{true};

namespace {
EmFile g_entry;

void family(WebSession* s, const char* name, const char* type, const char* help)
{
    wi_printf(s, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

// A label value: backslash, double quote and line feed escaped, as the
// exposition format asks.
void label_text(char* out, size_t outlen, const char* v)
{
    size_t o = 0;
    for (; *v && o + 3 < outlen; v++) {
        char c = *v;
        if (c == '\\' || c == '"' || c == '\n') {
            out[o++] = '\\';
            c = c == '\n' ? 'n' : c;
        }
        out[o++] = c;
    }
    out[o] = '\0';
}

// The labels of adapter i: iface="ndis_0",adapter="eth0".
struct IfLabels {
    char s[2 * 64 + 40];
};
IfLabels if_labels(int i)
{
    char name[64], adapter[64];
    label_text(name, sizeof name, nets[i].name);
    label_text(adapter, sizeof adapter, netdevs[i].adapter);
    IfLabels l;
    snprintf(l.s, sizeof l.s, "iface=\"%s\",adapter=\"%s\"", name, adapter);
    return l;
}

int adapters()
{
    int n = nets_count.load();
    return n < 0 ? 0 : n > MAXNETS ? MAXNETS : n;
}

// One counter family with a sample per adapter.
void per_adapter(WebSession* s, const char* name, const char* type, const char* help,
                 unsigned long (*value)(int i))
{
    family(s, name, type, help);
    for (int i = 0; i < adapters(); i++)
        wi_printf(s, "%s{%s} %lu\n", name, if_labels(i).s, value(i));
}

struct FrameType {
    const char* label;
    uint32_t NetIface::*field;
};
const FrameType FRAME_TYPES[] = {
    {"ip", &NetIface::rx_ip},       {"arp", &NetIface::rx_arp},         {"802.3", &NetIface::rx_8023},
    {"ffff", &NetIface::rx_ffff},   {"unknown", &NetIface::rx_unknown}, {"802.3_unknown", &NetIface::rx_8023_unknown},
};

const char* const POOL_NAMES[3] = {"empty", "small", "large"};
const char* const BLOCK_KIND_NAMES[BK_KINDS] = {nullptr, "address", "port", "name", "url", "word", "image"};

void print_adapters(WebSession* s)
{
    per_adapter(s, "tarvik_frames_received_total", "counter", "Frames the decoder received on the adapter.",
                [](int i) { return (unsigned long)nets[i].rx_total; });
    family(s, "tarvik_frames_received_by_type_total", "counter", "Frames received, by Ethernet type.");
    for (int i = 0; i < adapters(); i++)
        for (const FrameType& t : FRAME_TYPES)
            wi_printf(s, "tarvik_frames_received_by_type_total{%s,type=\"%s\"} %lu\n", if_labels(i).s, t.label,
                      (unsigned long)(nets[i].*t.field));
    family(s, "tarvik_frames_ignored_total", "counter", "Frames received while the adapter had no address or was disabled.");
    for (int i = 0; i < adapters(); i++) {
        wi_printf(s, "tarvik_frames_ignored_total{%s,reason=\"no_address\"} %lu\n", if_labels(i).s,
                  (unsigned long)nets[i].rx_noaddr);
        wi_printf(s, "tarvik_frames_ignored_total{%s,reason=\"disabled\"} %lu\n", if_labels(i).s,
                  (unsigned long)nets[i].rx_disabled);
    }
    per_adapter(s, "tarvik_frames_ip_check_total", "counter", "Frames received that set off the address check.",
                [](int i) { return (unsigned long)nets[i].rx_ipcheck; });
    per_adapter(s, "tarvik_frames_sent_total", "counter", "Frames the agent sent on the adapter.",
                [](int i) { return (unsigned long)nets[i].frames_sent; });
    per_adapter(s, "tarvik_frames_dropped_kernel_total", "counter",
                "Frames the kernel dropped for want of capture buffer (sampled once a second).",
                [](int i) { return (unsigned long)netdevs[i].kernel_drops.load(std::memory_order_relaxed); });
    per_adapter(s, "tarvik_received_bytes_total", "counter", "Bytes of network-layer data received on the adapter.",
                [](int i) { return (unsigned long)nets[i].bytes_received; });
    per_adapter(s, "tarvik_interface_up", "gauge", "1 while the adapter's link is up.",
                [](int i) { return (unsigned long)(nets[i].link_state.load() == IF_UP); });
    per_adapter(s, "tarvik_mac_hosts", "gauge", "Computers (MAC hosts) known on the adapter's network.",
                [](int i) { return (unsigned long)(lanstate[i].hosts.load() > 0 ? lanstate[i].hosts.load() : 0); });
    per_adapter(s, "tarvik_connections", "gauge", "Connections recorded on the adapter.",
                [](int i) { return (unsigned long)(lanstate[i].conns.load() > 0 ? lanstate[i].conns.load() : 0); });
}

long nonneg(int32_t v) { return v > 0 ? v : 0; }

void print_tables(WebSession* s)
{
    family(s, "tarvik_ip_hosts", "gauge", "IP hosts in the table, on every adapter.");
    wi_printf(s, "tarvik_ip_hosts %ld\n", nonneg(iphost_count.load(std::memory_order_relaxed)));
    family(s, "tarvik_connections_by_kind", "gauge", "Connections in the table, by kind.");
    for (int k = KIND_UDP; k <= KIND_ICMP; k++)
        wi_printf(s, "tarvik_connections_by_kind{kind=\"%s\"} %ld\n", kind_name((uint32_t)k),
                  nonneg(conns_by_kind[k].load(std::memory_order_relaxed)));
    family(s, "tarvik_blocklist_entries", "gauge", "Block-list entries held, by kind.");
    for (uint32_t k = 1; k < BK_KINDS; k++)
        wi_printf(s, "tarvik_blocklist_entries{kind=\"%s\"} %ld\n", BLOCK_KIND_NAMES[k],
                  nonneg(blocklist_entries[k].load(std::memory_order_relaxed)));
}

void print_events(WebSession* s)
{
    family(s, "tarvik_alerts_total", "counter", "Alerts raised (past their repeat suppression), by catalogue entry.");
    for (int i = 0; i < ALERT_COUNT; i++)
        wi_printf(s, "tarvik_alerts_total{alert=\"%s\",entry=\"%d\"} %llu\n", alerts[i].name, i,
                  (unsigned long long)alerts_raised[i].load(std::memory_order_relaxed));
    family(s, "tarvik_connections_cut_total", "counter", "Blocked connections cut with a forged segment, by block list.");
    for (int l = 0; l < CUT_LISTS; l++)
        wi_printf(s, "tarvik_connections_cut_total{list=\"%s\"} %llu\n", cut_list_names[l],
                  (unsigned long long)cuts_done[l].load(std::memory_order_relaxed));
    family(s, "tarvik_connections_cut_failed_total", "counter", "Blocked connections no forged segment could be sent for.");
    for (int l = 0; l < CUT_LISTS; l++)
        wi_printf(s, "tarvik_connections_cut_failed_total{list=\"%s\"} %llu\n", cut_list_names[l],
                  (unsigned long long)cuts_failed[l].load(std::memory_order_relaxed));
    family(s, "tarvik_event_log_lines_total", "counter", "Lines of the event log written, and lost.");
    wi_printf(s, "tarvik_event_log_lines_total{result=\"written\"} %llu\n",
              (unsigned long long)event_log_written.load(std::memory_order_relaxed));
    wi_printf(s, "tarvik_event_log_lines_total{result=\"dropped\"} %llu\n",
              (unsigned long long)event_log_dropped.load(std::memory_order_relaxed));
}

void print_runtime(WebSession* s)
{
    PkPoolStats st[3];
    for (int p = 0; p < 3; p++)
        st[p] = pk_pool_stats(p);
    family(s, "tarvik_packet_pool_free", "gauge", "Packet buffers free in the pool.");
    for (int p = 0; p < 3; p++)
        wi_printf(s, "tarvik_packet_pool_free{pool=\"%s\"} %u\n", POOL_NAMES[p], st[p].cur);
    family(s, "tarvik_packet_pool_free_min", "gauge", "The fewest packet buffers the pool has held free.");
    for (int p = 0; p < 3; p++)
        wi_printf(s, "tarvik_packet_pool_free_min{pool=\"%s\"} %u\n", POOL_NAMES[p], st[p].min);
    family(s, "tarvik_packet_pool_size", "gauge", "Packet buffers the pool was made with.");
    for (int p = 0; p < 3; p++)
        wi_printf(s, "tarvik_packet_pool_size{pool=\"%s\"} %u\n", POOL_NAMES[p], st[p].max);
    family(s, "tarvik_alert_events_free", "gauge", "Free events of the alert and log queue.");
    wi_printf(s, "tarvik_alert_events_free %u\n", alerts_free_events());
    int64_t now = wall_seconds();
    family(s, "tarvik_start_time_seconds", "gauge", "When the agent started, in seconds since 1970.");
    wi_printf(s, "tarvik_start_time_seconds %lld\n", (long long)start_time);
    family(s, "tarvik_uptime_seconds", "gauge", "Seconds since the agent started.");
    wi_printf(s, "tarvik_uptime_seconds %lld\n", (long long)(start_time && now > start_time ? now - start_time : 0));
    char banner[2 * sizeof version_banner];
    label_text(banner, sizeof banner, version_banner);
    family(s, "tarvik_build_info", "gauge", "The agent's version and banner; always 1.");
    wi_printf(s, "tarvik_build_info{version=\"%u.%u.%u.%u\",banner=\"%s\"} 1\n", (agent_version >> 24) & 0xff,
              (agent_version >> 16) & 0xff, (agent_version >> 8) & 0xff, agent_version & 0xff, banner);
}

int rd_metrics(const char* v)
{
    if (strcasecmp(v, "YES") == 0)
        metrics_on.store(true);
    else if (strcasecmp(v, "NO") == 0)
        metrics_on.store(false);
    else {
        params_refuse("the value must be YES or NO");
        return RC_BADVALUE;
    }
    return 0;
}
// Written only when off, like the other added rows.
void wr_metrics(FILE* f)
{
    if (!metrics_on.load())
        fprintf(f, "Metrics page: NO\n");
}
void reset_metrics() { metrics_on.store(true); }
}  // namespace

const char* metrics_page(WebSession* s)
{
    if (!metrics_on.load()) {
        wi_senderror(s, 404);
        return nullptr;
    }
    s->content_type = METRICS_CONTENT_TYPE;
    print_adapters(s);
    print_tables(s);
    print_events(s);
    print_runtime(s);
    return nullptr;
}

EmFile* metrics_entry()
{
    g_entry = EmFile{};
    snprintf(g_entry.name, sizeof g_entry.name, "%s", METRICS_PAGE);
    g_entry.flags = EMF_FORMPAGE;
    g_entry.form = metrics_page;
    return &g_entry;
}

void metrics_params_register() { params_register("Metrics page", {rd_metrics, wr_metrics, reset_metrics, nullptr}); }
