// The connection list with its filters and orders, one connection's detail
// rows, and the kill of a TCP connection by its page reference.
#include "webui/connpages.h"

#include "analysis/tcpcut.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netif/nets.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/connref.h"
#include "webui/connwords.h"
#include "webui/hostdisplay.h"
#include "webui/portnames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Connections that arrive while a sorted list is being collected get this
// much room beyond the count taken at its start; any more wait for the next
// page.
constexpr size_t SORT_SLACK = 64;

// A text of a record that the capture threads may rewrite: copied bounded
// first, then escaped.
void put_field(WebSession* s, const char* text, size_t max)
{
    char buf[256];
    size_t n = strnlen(text, max < sizeof buf ? max : sizeof buf - 1);
    memcpy(buf, text, n);
    buf[n] = '\0';
    wi_puthtml(s, buf);
}

void put_end_name(WebSession* s, const ConnEnd& e)
{
    IpHost* ih = e.iphost.load();
    put_field(s, ih ? iphost_display_name(ih) : "(no name)", HOST_NAME_LEN);
}

enum SortKey { SORT_NONE, SORT_ADDR, SORT_VOLUME, SORT_PORT, SORT_AGE, SORT_IDLE, SORT_NEWFIRST };

struct Filter {
    int kind = 0;  // 0: every kind
    bool byhost = false;
    uint32_t host = 0;
    bool host6 = false;  // the host is the IPv6 address host6addr
    uint8_t host6addr[16] = {};
    long port = 0;  // 0: any
    SortKey sort = SORT_NONE;
};

bool has_args(const WebSession* s)
{
    for (const ArgSet* a = s->args; a; a = a->next)
        if (a->count > 0)
            return true;
    return false;
}

long number_of(const char* text)
{
    if (!text)
        return 0;
    char* end;
    long v = strtol(text, &end, 10);
    return end == text ? 0 : v;
}

Filter read_filter(WebSession* s)
{
    Filter f;
    if (!has_args(s))
        return f;
    if (const char* p = wi_formstring(s, "prot")) {
        switch (p[0]) {
        case 'i': f.kind = KIND_ICMP; break;
        case 't': f.kind = KIND_TCP; break;
        case 'u': f.kind = KIND_UDP; break;
        default: break;
        }
    }
    if (const char* h = wi_formstring(s, "host")) {
        f.byhost = true;
        // A value that is no address matches no connection.
        if (ipparse(h, &f.host) != nullptr) {
            f.host = 0;
            f.host6 = ip6parse(h, f.host6addr);
        }
    }
    const char* app = wi_formstring(s, "application");
    f.port = (app && app[0] != '0') ? number_of(app) : number_of(wi_formstring(s, "port"));
    if (const char* w = wi_formstring(s, "sort")) {
        static const struct {
            const char* word;
            SortKey key;
        } words[] = {{"ipaddr", SORT_ADDR}, {"volume", SORT_VOLUME}, {"port", SORT_PORT},
                     {"age", SORT_AGE},     {"idle", SORT_IDLE}};
        f.sort = SORT_NEWFIRST;
        for (auto& k : words)
            if (strcmp(w, k.word) == 0)
                f.sort = k.key;
    }
    return f;
}

bool own_web(const Conn* c)
{
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        return false;
    uint32_t own = nets[v].ipaddr.load();
    return own != 0 && c->local.addr == own && c->local.port == web_port;
}

bool passes(const Filter& f, const Conn* c)
{
    if (f.kind && c->kind != f.kind)
        return false;
    if (f.byhost && c->v6 != f.host6)
        return false;
    if (f.byhost && !c->v6 && c->local.addr != f.host && c->remote.addr != f.host)
        return false;
    if (f.byhost && c->v6 && memcmp(c->addr6[0], f.host6addr, 16) != 0 && memcmp(c->addr6[1], f.host6addr, 16) != 0)
        return false;
    if (f.port && c->local.port != f.port && c->remote.port != f.port)
        return false;
    if ((params.hide_mask & HIDE_OWN_WEB) && own_web(c))
        return false;
    return true;
}

uint32_t sort_value(const Conn* c, SortKey k)
{
    switch (k) {
    case SORT_ADDR: return c->remote.addr;
    case SORT_VOLUME: return c->local.pkts + c->remote.pkts;
    case SORT_PORT: return c->local.port;
    case SORT_AGE: return c->created;
    case SORT_IDLE: return c->lastpkt.load();
    default: return 0;
    }
}

// One row of the list: taken once, so a key the capture threads change
// meanwhile cannot upset the merge.
struct Entry {
    Conn* c;
    uint32_t key;
};

// Ascending and stable (a row goes after those it equals); tmp holds n.
void merge_sort(Entry* a, Entry* tmp, size_t n)
{
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = a[j].key < a[i].key ? a[j++] : a[i++];
            while (i < mid)
                tmp[k++] = a[i++];
            while (j < hi)
                tmp[k++] = a[j++];
        }
        memcpy(a, tmp, n * sizeof *a);
    }
}

// The alternation of the row tints carries over from one list to the next.
unsigned g_rowtint;

void list_row(WebSession* s, const Conn* c)
{
    uint32_t now = ticks.load();
    uint32_t age = now - c->created;
    uint32_t secs = age / 18 + 1;
    uint32_t pkts = c->local.pkts + c->remote.pkts;
    uint32_t bytes = c->local.bytes + c->remote.bytes;
    uint32_t r = bytes / secs;
    char dur[32];
    char kill[160];
    if (c->kind == KIND_TCP)
        snprintf(kill, sizeof kill,
                 "<a href=\"javascript:kill_conn( %d, %llu)\" ><img src=\"btnkill.gif\" width=20 height=20 border=0 "
                 "></a>",
                 c->bucket, (unsigned long long)c->id);
    // Few formatted calls per row: a list of hundreds of rows is built while
    // every other user of the GUI waits.
    wi_printf(s,
              "<tr class=\"network\" ><td height=1 colspan=9 ></td></tr>"
              "<tr class=\"%s\" ><td>%s<->%s</td>\n<td>%u<->%u</td>\n<td class=\"%s\" align=right >%d"
              "</td>\n<td class=\"%s\" align=right >%d</td>\n<td>%s</td>\n<td>%s</td>\n<td>%s</td>\n",
              (g_rowtint++ & 1) ? "blanktint" : "networktint", conn_addr_text(c, false).s, conn_addr_text(c, true).s,
              c->local.port, c->remote.port, level_class(activity_level(pkts / secs)), (int)pkts,
              level_class(activity_level((r >> 7) | (r & 1))), (int)bytes, duration_short(age, dur, sizeof dur),
              kind_name((uint32_t)c->kind), conn_state_word(c));
    // The links in a call of their own: one call's text stays under the
    // formatter's line limit.
    wi_printf(s,
              "<td><a href=\"connview.htm?index=%d&ptr=%llu\" ><img src=\"btnview.gif\" width=20 height=20 "
              "border=0 ></a></td>\n<td%s>%s</td></tr>\n",
              c->bucket, (unsigned long long)c->id, c->kind == KIND_TCP ? "" : " bgcolor=#888888 ",
              c->kind == KIND_TCP ? kill : "n/a");
}

size_t count_conns()
{
    size_t n = 0;
    for (int b = 0; b < conn_buckets; b++)
        for (Conn* c = conn_table[b].load(); c; c = c->next.load())
            n++;
    return n;
}

// The client end: the first end when it opened the connection.
const ConnEnd& client_end(const Conn* c) { return (c->flags.load() & CN_OUTBOUND) ? c->local : c->remote; }
const ConnEnd& server_end(const Conn* c) { return (c->flags.load() & CN_OUTBOUND) ? c->remote : c->local; }

void port_cell(WebSession* s, const Conn* c, const ConnEnd& e)
{
    wi_printf(s, "<td bgcolor=#FFFFFF align=center >");
    if (c->kind == KIND_ICMP) {
        if (e.pkts)
            wi_printf(s, "(%s)", icmp_type_text(e.lasticmp[0]));
    } else {
        wi_printf(s, " port %d", e.port);
        if (const char* name = port_name(e.port))
            wi_printf(s, "<br>(%s)", name);
    }
    wi_printf(s, "</td>");
}

void leds(WebSession* s)
{
    wi_printf(s, "<table border=0 cellpadding=0 cellspacing=1 >");
    for (int row = 0; row < 2; row++) {
        wi_printf(s, "<tr>");
        for (int i = 0; i < 16; i++)
            wi_printf(s, "\n   <td class=\"networktint\" > <img src=\"greyled.gif\" name=\"led%d\" width=8, height=14 "
                         "></td>",
                      row * 16 + i);
        wi_printf(s, "</tr>");
    }
    wi_printf(s, "</table>\n");
}

void text_field(WebSession* s, const char* label, const char* name, const char* value)
{
    wi_printf(s, "<td>%s</td><td><input type=text name=\"%s\" value=\"", label, name);
    wi_puthtml(s, value);
    wi_printf(s, "\" size=22 readonly ></td>");
}

void end_counts(WebSession* s, const ConnEnd& client, const ConnEnd& server)
{
    wi_printf(s,
              "<table border=0 width=\"100%%\" ><tr><td>Bytes <input type=text name=\"client_bytes\" value=\"%u\" "
              "size=10 readonly ></td><td align=right ><input type=text name=\"server_bytes\" value=\"%u\" size=10 "
              "readonly > Bytes</td></tr>\n",
              client.bytes, server.bytes);
    wi_printf(s,
              "<tr><td>Packets <input type=text name=\"client_pkts\" value=\"%u\" size=10 readonly ></td><td "
              "align=right ><input type=text name=\"server_pkts\" value=\"%u\" size=10 readonly > "
              "Packets</td></tr></table>\n",
              client.pkts, server.pkts);
}

// A port's words in a blocking cell title: its name, "unassigned", or
// "All ports" for port 0.
const char* port_words(uint16_t port)
{
    if (port == 0)
        return "All ports";
    const char* name = port_name(port);
    return name ? name : "unassigned";
}

void block_button(WebSession* s, const char* page, const char* host, uint16_t port)
{
    wi_printf(s,
              "<a href='%s?host=%s&port=%u' ><img src=\"btnbl.gif\" width=20 height=20 border=0 ></a></td>\n", page,
              host, port);
}

void expert_panel(WebSession* s, const ConnEnd& client, const ConnEnd& server)
{
    IpText sa = ip_text(server.addr), ca = ip_text(client.addr);
    IpHost* sh = server.iphost.load();
    const char* pname = port_name(server.port);
    wi_printf(s, "<tr><td colspan=5 ><table border=0 ><tr><td> <a href='blist_ip.htm?host=%s'>", sa.s);
    wi_printf(s, "Click to block server ");
    put_field(s, (sh && sh->name[0]) ? sh->name : sa.s, HOST_NAME_LEN);
    wi_printf(s, " </a> </td>\n<td> <a href='blist_ip.htm?port=%d'> Click to block port %u(%s) </a> "
                 "</td></tr></table><br>\n",
              server.port, server.port, pname ? pname : "unknown");
    wi_printf(s, "<table border=1 cellpadding=2 ><tr><td colspan=6 >Expert Internet blocking panel - only use these "
                 "buttons if you know what you're doing!</td></tr>\n");
    struct Choice {
        const char* dir;
        uint16_t port;
    } choices[4] = {{"from", client.port}, {"to", client.port}, {"from", server.port}, {"to", server.port}};
    wi_printf(s, "<tr><td></td>");
    for (auto& ch : choices)
        wi_printf(s, "<td>%s port %u</td>", ch.dir, ch.port);
    wi_printf(s, "<td>All ports</td></tr>\n");
    const char* rows[3] = {"client computer", "server computer", "All computers"};
    const char* hosts[3] = {ca.s, sa.s, "0.0.0.0"};
    for (int r = 0; r < 3; r++) {
        wi_printf(s, "<tr><td>%s</td>", rows[r]);
        for (auto& ch : choices) {
            if (r < 2)
                wi_printf(s, "<td title=\"Block connections %s port %u (%s) on computer %s\" >", ch.dir, ch.port,
                          port_words(ch.port), hosts[r]);
            else
                wi_printf(s, "<td title=\"Block port %u (%s) connections to/from all computers\" >", ch.port,
                          port_words(ch.port));
            block_button(s, "blist_pt.htm", hosts[r], ch.port);
        }
        if (r < 2)
            wi_printf(s, "<td title=\"Block connections to/from port 0 (%s) on computer %s\" >", port_words(0),
                      hosts[r]);
        else
            wi_printf(s, "<td title=\"Block port 0 (%s) connections to/from all computers\" >", port_words(0));
        block_button(s, "blist_ip.htm", hosts[r], 0);
        wi_printf(s, "</tr>\n");
    }
    wi_printf(s, "</table></td></tr>\n");
}

void detail_boxes(WebSession* s, const Conn* c, const ConnEnd& client, const ConnEnd& server)
{
    if (c->kind == KIND_ICMP) {
        const ConnEnd& e = client.pkts ? client : server;
        unsigned type = e.lasticmp[0];
        wi_printf(s, "<tr><td colspan=5 ><table border=1 ><tr><td>");
        if (type == 0 || type == 8)
            wi_printf(s, "last pkt: %s, Id: %d, seq: %d", icmp_type_text(type), (e.lasticmp[4] << 8) | e.lasticmp[5],
                      (e.lasticmp[6] << 8) | e.lasticmp[7]);
        else
            wi_printf(s, "last pkt type %d (%s)", (int)type, icmp_type_text(type));
        wi_printf(s, "</td></tr></table></td></tr>\n");
        return;
    }
    char url[CONN_URL_LEN];
    size_t n = strnlen(c->url, sizeof url - 1);
    memcpy(url, c->url, n);
    url[n] = '\0';
    if (c->kind == KIND_TCP && server.port == 80 && url[0]) {
        wi_printf(s, "<tr><td colspan=5 ><table border=1 ><tr><td>URL: </td><td> ");
        // Only the agent's own "http://" texts become links.
        if (strncmp(url, "http://", 7) == 0) {
            wi_printf(s, "<a href=\"");
            wi_puthtml(s, url);
            wi_printf(s, "\" > ");
            wi_puthtml(s, url);
            wi_printf(s, "</a>");
        } else {
            wi_puthtml(s, url);
        }
        if (params.config_flags & CF_CONTENT_SCAN)
            wi_printf(s, "</td></tr><tr><td>Content score: </td><td>%d points in %d words</td>", c->score, c->words);
        wi_printf(s, "</td></tr></table></td></tr>\n");
    } else if (c->kind == KIND_UDP && server.port == 53 && url[0]) {
        wi_printf(s, "<tr><td colspan=5 ><table border=1 ><tr><td>DNS:</td><td>");
        wi_puthtml(s, url);
        wi_printf(s, "</td></tr></table></td></tr>\n");
    }
}
}  // namespace

namespace {
// The list shows this many rows from the row its "first" argument names, so a
// table of thousands of connections never goes out as one page.
constexpr long CONNLIST_PAGE = 300;

// The link to the next rows: the same filter, the next first row.
void next_rows_link(WebSession* s, long next)
{
    wi_printf(s, "<tr><td colspan=9 ><a href=\"connlist.htm?first=%ld", next);
    for (const char* name : {"prot", "host", "application", "port", "sort"}) {
        if (const char* v = wi_formstring(s, name)) {
            wi_printf(s, "&amp;%s=", name);
            wi_puturl(s, v);
        }
    }
    wi_printf(s, "\">Next %ld</a></td></tr>\n", CONNLIST_PAGE);
}
}  // namespace

int connlist_ssi(WebSession* s, OpenFile*)
{
    Filter f = read_filter(s);
    long first = number_of(wi_formstring(s, "first"));
    if (first < 0)
        first = 0;
    long row = 0;
    auto show = [&](Conn* c) {
        if (row >= first && row < first + CONNLIST_PAGE)
            list_row(s, c);
        row++;
    };
    TablesReader r;
    if (f.sort == SORT_NONE) {
        for (int b = 0; b < conn_buckets; b++)
            for (Conn* c = conn_table[b].load(); c; c = c->next.load())
                if (passes(f, c))
                    show(c);
        if (row > first + CONNLIST_PAGE)
            next_rows_link(s, first + CONNLIST_PAGE);
        return 0;
    }
    // A list of its own per request: two browsers may sort at once.
    size_t cap = count_conns() + SORT_SLACK;
    Entry* list = (Entry*)heap_alloc(2 * cap * sizeof(Entry));
    if (!list) {
        trap();
        wi_printf(s, "<tr><td colspan=9 >Housecleaning, please try again.</td></tr>\n");
        return 0;
    }
    size_t n = 0;
    for (int b = 0; b < conn_buckets && n < cap; b++)
        for (Conn* c = conn_table[b].load(); c && n < cap; c = c->next.load())
            if (passes(f, c))
                list[n++] = {c, sort_value(c, f.sort)};
    if (f.sort == SORT_NEWFIRST) {
        for (size_t i = 0; i < n / 2; i++) {
            Entry t = list[i];
            list[i] = list[n - 1 - i];
            list[n - 1 - i] = t;
        }
    } else {
        merge_sort(list, list + cap, n);
    }
    for (size_t i = 0; i < n; i++)
        show(list[i].c);
    heap_free(list);
    if (row > first + CONNLIST_PAGE)
        next_rows_link(s, first + CONNLIST_PAGE);
    return 0;
}

int cnparms_ssi(WebSession* s, OpenFile*)
{
    if (!has_args(s))
        return 0;
    const char* prot = wi_formstring(s, "prot");
    if (prot && strcmp(prot, "all") != 0) {
        wi_printf(s, " (<font color=#7700BB>");
        wi_puthtml(s, prot);
        wi_printf(s, "</font>)");
    }
    if (const char* host = wi_formstring(s, "host")) {
        wi_printf(s, " host <font color=#BB0077>");
        wi_puthtml(s, host);
        wi_printf(s, "</font>");
    }
    return 0;
}

int conn1_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    Conn* c = conn_arg_pair(s);
    if (!c) {
        wi_printf(s, "</tr></td><tr><td> Connection has timed out.</td></tr>");
        return 0;
    }
    const ConnEnd& client = client_end(c);
    const ConnEnd& server = server_end(c);
    ConnAddrText ca = conn_addr_text(c, &client == &c->remote), sa = conn_addr_text(c, &server == &c->remote);
    uint32_t now = ticks.load();
    char buf[64];

    wi_printf(s, "<tr><td bgcolor=#FFFFFF ><a href=\"machost.htm?host=%s\" >%s <br>", ca.s, ca.s);
    put_end_name(s, client);
    wi_printf(s, " <br></a></td>\n");
    wi_printf(s, "<td colspan=3 align=center >");
    leds(s);
    end_counts(s, client, server);
    wi_printf(s, "</td>\n<td bgcolor=#FFFFFF > <a href=\"hostinfo.htm?host=%s\" >%s <br>", sa.s, sa.s);
    put_end_name(s, server);
    wi_printf(s, " <br></a></td></tr>\n");

    wi_printf(s, "<tr>");
    port_cell(s, c, client);
    if (c->kind == KIND_TCP)
        wi_printf(s,
                  "\n<td colspan=3 class=\"networklt\" ><a href=\"javascript:are_you_sure(%d, %llu)\"><table "
                  "align=center bgcolor=#FFFFFF ><tr><td>Kill this connection NOW: </td><td class=\"network\"><img "
                  "height=20 width=20 border=0 src=\"btnkill.gif\" ></td></tr></table></a></td>",
                  c->bucket, (unsigned long long)c->id);
    else
        wi_printf(s, "\n<td colspan=3>&nbsp;</td>\n");
    port_cell(s, c, server);
    wi_printf(s, "</tr>\n");

    wi_printf(s, "<tr><td colspan=5 ><table border=0 ><tr>");
    text_field(s, "Age:", "age", duration_long(now - c->created, buf, sizeof buf));
    text_field(s, "Type:", "ce_type", kind_name((uint32_t)c->kind));
    wi_printf(s, "</tr>\n<tr>");
    text_field(s, "Idle:", "idle", duration_long(now - c->lastpkt.load(), buf, sizeof buf));
    text_field(s, "State:", "state", conn_state_word(c));
    wi_printf(s, "</tr>\n<tr>");
    if (c->kind == KIND_TCP)
        snprintf(buf, sizeof buf, "%u", c->rtt);
    else
        snprintf(buf, sizeof buf, "N/A");
    text_field(s, "RTT:", "speed", buf);
    snprintf(buf, sizeof buf, "%u", c->hops);
    wi_printf(s, "<td title=\"IP Routes remaining\" >Hops:</td><td><input type=text name=\"hops\" value=\"%s\" "
                 "size=22 readonly ></td>",
              buf);
    wi_printf(s, "</tr></table></td></tr>\n");

    detail_boxes(s, c, client, server);
    // The block lists hold IPv4 addresses only.
    if (c->kind == KIND_TCP && !c->v6)
        expert_panel(s, client, server);
    return 0;
}

int show_killcn_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    Conn* c = conn_arg_pair(s);
    if (!c)
        return RC_FAILED;  // a pair the browser made up, or of a connection gone
    wi_printf(s, "<table border=1 cellspacing=0 >");
    list_row(s, c);
    wi_printf(s, "</table>");
    wi_printf(s, "\n<input type=hidden name=\"index\" value=\"%d\">\n", c->bucket);
    wi_printf(s, "\n<input type=hidden name=\"ptr\" value=\"%llu\">\n", (unsigned long long)c->id);
    return 0;
}

const char* killcn_cgi(WebSession* s)
{
    uint64_t id = 0;
    {
        TablesReader r;
        Conn* c = conn_arg_pair(s);
        // Only a TCP connection can be cut; any other reference is as bad as
        // a forged one.
        if (!c || c->kind != KIND_TCP)
            return "Bad connection";
        id = c->id;
        tcp_reset(c, 1);
        tcp_reset(c, 0);
    }
    conn_kill(id);
    wi_redirect(s, "connlist.htm");
    return nullptr;
}
