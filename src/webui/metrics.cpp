// The Prometheus page. Every figure is a counter or count the agent keeps
// anyway, read without a lock: a scrape sees each figure whole, not all of
// them at one instant, and never makes the capture path wait.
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

const char* const POOL_NAMES[3] = {"empty", "small", "large"};
const char* const BLOCK_KIND_NAMES[BK_KINDS] = {nullptr, "address", "port", "name", "url", "word", "image"};

// One adapter's figures, copied at once at the start of the page: the
// capture threads write these on every frame, and each line of the page
// read from them again would take the cache line away from the capture
// thread once more.
enum IfFigure {
    F_RX_TOTAL, F_RX_IP, F_RX_ARP, F_RX_8023, F_RX_FFFF, F_RX_UNKNOWN, F_RX_8023_UNKNOWN,
    F_RX_NOADDR, F_RX_DISABLED, F_RX_IPCHECK, F_SENT, F_KERNEL_DROPS, F_BYTES, F_UP, F_HOSTS, F_CONNS,
    F_COUNT,
};

struct IfSnap {
    unsigned long v[F_COUNT];
};

IfSnap snapshot(int i)
{
    const NetIface& n = nets[i];
    IfSnap f;
    f.v[F_RX_TOTAL] = n.rx_total;
    f.v[F_RX_IP] = n.rx_ip;
    f.v[F_RX_ARP] = n.rx_arp;
    f.v[F_RX_8023] = n.rx_8023;
    f.v[F_RX_FFFF] = n.rx_ffff;
    f.v[F_RX_UNKNOWN] = n.rx_unknown;
    f.v[F_RX_8023_UNKNOWN] = n.rx_8023_unknown;
    f.v[F_RX_NOADDR] = n.rx_noaddr;
    f.v[F_RX_DISABLED] = n.rx_disabled;
    f.v[F_RX_IPCHECK] = n.rx_ipcheck;
    f.v[F_SENT] = n.frames_sent;
    f.v[F_BYTES] = n.bytes_received;
    f.v[F_KERNEL_DROPS] = netdevs[i].kernel_drops.load(std::memory_order_relaxed);
    f.v[F_UP] = n.link_state.load() == IF_UP;
    int32_t hosts = lanstate[i].hosts.load(), conns = lanstate[i].conns.load();
    f.v[F_HOSTS] = hosts > 0 ? (unsigned long)hosts : 0;
    f.v[F_CONNS] = conns > 0 ? (unsigned long)conns : 0;
    return f;
}

// The families with one sample per adapter (and per label of extra, when given).
struct IfFamily {
    const char* name;
    const char* type;
    const char* help;
    const char* extra;  // a further label's name, or null
    struct Sample {
        const char* value;  // of the extra label
        IfFigure figure;
    } samples[6];
    int nsamples;
};

const IfFamily IF_FAMILIES[] = {
    {"tarvik_frames_received_total", "counter", "Frames the decoder received on the adapter.", nullptr,
     {{nullptr, F_RX_TOTAL}}, 1},
    {"tarvik_frames_received_by_type_total", "counter", "Frames received, by Ethernet type.", "type",
     {{"ip", F_RX_IP}, {"arp", F_RX_ARP}, {"802.3", F_RX_8023}, {"ffff", F_RX_FFFF}, {"unknown", F_RX_UNKNOWN},
      {"802.3_unknown", F_RX_8023_UNKNOWN}}, 6},
    {"tarvik_frames_ignored_total", "counter", "Frames received while the adapter had no address or was disabled.",
     "reason", {{"no_address", F_RX_NOADDR}, {"disabled", F_RX_DISABLED}}, 2},
    {"tarvik_frames_ip_check_total", "counter", "Frames received that set off the address check.", nullptr,
     {{nullptr, F_RX_IPCHECK}}, 1},
    {"tarvik_frames_sent_total", "counter", "Frames the agent sent on the adapter.", nullptr, {{nullptr, F_SENT}}, 1},
    {"tarvik_frames_dropped_kernel_total", "counter",
     "Frames the kernel dropped for want of capture buffer (sampled once a second).", nullptr,
     {{nullptr, F_KERNEL_DROPS}}, 1},
    {"tarvik_received_bytes_total", "counter", "Bytes of network-layer data received on the adapter.", nullptr,
     {{nullptr, F_BYTES}}, 1},
    {"tarvik_interface_up", "gauge", "1 while the adapter's link is up.", nullptr, {{nullptr, F_UP}}, 1},
    {"tarvik_mac_hosts", "gauge", "Computers (MAC hosts) known on the adapter's network.", nullptr,
     {{nullptr, F_HOSTS}}, 1},
    {"tarvik_connections", "gauge", "Connections recorded on the adapter.", nullptr, {{nullptr, F_CONNS}}, 1},
};

void print_adapters(WebSession* s)
{
    int n = adapters();
    IfSnap snaps[MAXNETS];
    IfLabels labels[MAXNETS];
    for (int i = 0; i < n; i++) {
        snaps[i] = snapshot(i);
        labels[i] = if_labels(i);
    }
    for (const IfFamily& fam : IF_FAMILIES) {
        family(s, fam.name, fam.type, fam.help);
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < fam.nsamples; k++) {
                const IfFamily::Sample& smp = fam.samples[k];
                if (fam.extra)
                    wi_printf(s, "%s{%s,%s=\"%s\"} %lu\n", fam.name, labels[i].s, fam.extra, smp.value,
                              snaps[i].v[smp.figure]);
                else
                    wi_printf(s, "%s{%s} %lu\n", fam.name, labels[i].s, snaps[i].v[smp.figure]);
            }
        }
    }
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
        st[p] = pk_pool_peek(p);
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
    wi_printf(s, "tarvik_alert_events_free %u\n", alerts_free_peek());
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
