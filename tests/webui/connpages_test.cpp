#include "viewedlan.h"
#include "pagerun.h"
#include "pages.h"
#include "netdb/kinds.h"
#include "rorez/forms.h"
#include "rorez/webcount.h"
#include "runtime/agentinfo.h"
#include "webui/connpages.h"
#include "webui/connwords.h"
#include "webui/portnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using Include = IncludeFn;

std::string run(Include fn, const std::string& args = "", int* rc = nullptr)
{
    return page_include(fn, args.c_str(), nullptr, rc);
}

// The handler's error text, or "=" and the page it chose.
std::string kill(const std::string& args)
{
    WebSession* s = wi_newsess();
    wi_parseargs(s, args.c_str());
    const char* err = killcn_cgi(s);
    std::string out = err ? err : std::string("=") + (s->target ? s->target : "");
    wi_delsess(s);
    return out;
}

std::string ref(const Conn* c) { return "index=" + std::to_string(c->bucket) + "&ptr=" + std::to_string(c->id); }

// The port pairs of a list's rows, in order: "40000<->80 53<->5353".
std::string ports_of(const std::string& rows)
{
    std::string out;
    for (size_t p = rows.find("<td>"); p != std::string::npos; p = rows.find("<td>", p + 1)) {
        size_t e = rows.find("<->", p);
        size_t end = rows.find("</td>", p);
        if (e == std::string::npos || end == std::string::npos || e > end || rows.find('.', p) < e)
            continue;
        out += (out.empty() ? "" : " ") + rows.substr(p + 4, end - p - 4);
    }
    return out;
}

class ConnPages : public ViewedLan {
protected:
    void SetUp() override
    {
        warm_result_page("connlist.htm");
        ViewedLan::SetUp();
    }
    void TearDown() override
    {
        web_port = 0;
        ViewedLan::TearDown();
    }
    Conn* conn(int kind, int lhost, uint16_t lport, uint32_t raddr, uint16_t rport, uint32_t pkts = 1)
    {
        Conn* c = conn_new(1, kind, ip4(192, 168, 1, lhost), lport, raddr, rport);
        EXPECT_NE(c, nullptr);
        c->local.pkts = pkts;
        return c;
    }
};
}  // namespace

TEST(ConnWords, DurationsIcmpAndPortNames)
{
    struct {
        uint32_t ticks;
        const char* shortform;
        const char* longform;
    } durations[] = {
        {0, "0 sec.", "0 sec."},
        {1080, "60 sec.", "60 sec."},
        {70 * 18, "1 min.", "1 min., 10 sec."},
        {64800, "60 min.", "60 min., 0 sec."},
        {64801, "1 hours", "1 hours, 0 sec."},
        {2 * 64800 + 3 * 1080 + 5 * 18, "2 hours", "2 hours, 3 min., 5 sec."},
    };
    char buf[40];
    for (auto& d : durations) {
        EXPECT_STREQ(duration_short(d.ticks, buf, sizeof buf), d.shortform) << d.ticks;
        EXPECT_STREQ(duration_long(d.ticks, buf, sizeof buf), d.longform) << d.ticks;
    }
    // A small buffer is cut, not overrun.
    char tiny[6];
    EXPECT_STREQ(duration_long(2 * 64800, tiny, sizeof tiny), "2 hou");

    struct {
        unsigned type;
        const char* name;
    } icmp[] = {{0, "Ping reply"}, {3, "Destination Unreachable"}, {8, "Ping request "}, {15, "Information request "},
                {1, "Bad format"}, {16, "Bad format"}, {255, "Bad format"}};
    for (auto& i : icmp)
        EXPECT_STREQ(icmp_type_text(i.type), i.name) << i.type;

    EXPECT_STREQ(port_name(41508), "Inoculan");
    EXPECT_STREQ(port_name(23), "telnet");
    EXPECT_EQ(port_name(8082), nullptr);
}

TEST_F(ConnPages, StateWords)
{
    Conn* udp = conn(KIND_UDP, 7, 5000, ip4(10, 0, 0, 5), 53);
    Conn* icmp = conn(KIND_ICMP, 7, 0, ip4(10, 0, 0, 5), 8);
    Conn* tcp = conn(KIND_TCP, 7, 40000, ip4(10, 0, 0, 5), 80);
    uint32_t now = ticks.load();
    struct {
        Conn* c;
        uint32_t silent;  // ticks since its last packet
        int state;
        uint32_t flags;
        const char* word;
    } cases[] = {
        {udp, 6 * 18, 0, 0, "IDLE"},
        {udp, 90, 0, 0, "ACTIVE"},
        {udp, 91, 0, 0, "IDLE"},
        {icmp, 0, 0, 0, "ACTIVE"},
        {udp, 0, 0, CN_RESET_LOCAL, "killed"},
        {tcp, 10000, TCPS_ESTABLISHED, 0, "established"},
        {tcp, 0, TCPS_FIN_WAIT1, 0, "fin-wait1"},
        {tcp, 0, TCPS_KILLED, 0, "killed"},
        {tcp, 0, TCPS_ESTABLISHED, CN_RESET_REMOTE, "killed"},
    };
    for (auto& k : cases) {
        k.c->lastpkt.store(now - k.silent);
        k.c->state.store(k.state);
        k.c->flags.store(k.flags);
        EXPECT_STREQ(conn_state_word(k.c), k.word) << kind_name(k.c->kind) << " " << k.silent;
    }
}

TEST_F(ConnPages, ListFiltersAndOrders)
{
    uint32_t now = ticks.load();
    uint32_t far = ip4(10, 0, 0, 5), other = ip4(10, 0, 0, 9);
    struct Made {
        int kind;
        uint16_t lport;
        uint32_t raddr;
        uint16_t rport;
        uint32_t pkts, age, idle;
    } made[] = {
        {KIND_TCP, 40000, far, 80, 30, 500, 40},   {KIND_UDP, 5000, far, 53, 2, 300, 10},
        {KIND_UDP, 5001, other, 53, 9, 900, 80},   {KIND_ICMP, 0, other, 8, 4, 100, 20},
        {KIND_TCP, 40002, other, 23, 9, 700, 60},
    };
    std::vector<Conn*> conns;
    for (auto& m : made) {
        Conn* c = conn(m.kind, 7, m.lport, m.raddr, m.rport, m.pkts);
        c->created = now - m.age;
        c->lastpkt.store(now - m.idle);
        conns.push_back(c);
    }
    auto pair = [](const Conn* c) { return std::to_string(c->local.port) + "<->" + std::to_string(c->remote.port); };
    // Bucket order, and the same order for equal buckets as the table holds.
    std::vector<Conn*> bucket = conns;
    std::stable_sort(bucket.begin(), bucket.end(), [](Conn* a, Conn* b) { return a->bucket < b->bucket; });
    std::string table, reversed;
    for (Conn* c : bucket)
        table += (table.empty() ? "" : " ") + pair(c);
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        reversed += (reversed.empty() ? "" : " ") + pair(*it);
    // Rows the filter or the sort does not order come in table order.
    auto in_table = [&](std::initializer_list<uint16_t> lports) {
        std::string rows;
        for (Conn* c : bucket)
            if (std::find(lports.begin(), lports.end(), c->local.port) != lports.end())
                rows += (rows.empty() ? "" : " ") + pair(c);
        return rows;
    };

    struct {
        std::string args, rows;
    } cases[] = {
        {"", table},
        {"prot=all", table},
        {"prot=tcp", in_table({40000, 40002})},
        {"prot=udp&host=10.0.0.5", "5000<->53"},
        {"prot=icmp", "0<->8"},
        {"prot=xyz&host=10.0.0.9&sort=port", "0<->8 5001<->53 40002<->23"},
        {"host=10.0.0.77", ""},
        {"host=not-an-address", ""},
        {"port=53&sort=age", "5001<->53 5000<->53"},
        {"application=23&port=53", "40002<->23"},
        {"application=0&port=80", "40000<->80"},
        {"sort=idle", "5001<->53 40002<->23 40000<->80 0<->8 5000<->53"},
        {"sort=age", "5001<->53 40002<->23 40000<->80 5000<->53 0<->8"},
        {"sort=volume", "5000<->53 0<->8 " + in_table({5001, 40002}) + " 40000<->80"},  // 5001, 40002 alike
        {"sort=ipaddr&prot=udp", "5000<->53 5001<->53"},
        {"sort=bogus", reversed},
    };
    for (auto& k : cases)
        EXPECT_EQ(ports_of(run(connlist_ssi, k.args)), k.rows) << k.args;
    EXPECT_EQ(readers_count(), 0u);
}

TEST_F(ConnPages, LongListsGoOutInPagesWithTheirFilter)
{
    unsigned long long_lines = wi_counted(WO_LONGLINE);
    for (int i = 0; i < 650; i++)
        conn(KIND_UDP, 7, (uint16_t)(10000 + i), ip4(198, 51, 100, 5), 53);
    conn(KIND_TCP, 7, 40000, ip4(198, 51, 100, 5), 80);
    auto rows_in = [](const std::string& page) {
        std::string p = ports_of(page);
        return p.empty() ? 0 : 1 + (long)std::count(p.begin(), p.end(), ' ');
    };
    struct {
        std::string args;
        long rows;
        const char* next;  // the link to the next rows, or null
    } cases[] = {
        {"prot=udp", 300, "connlist.htm?first=300&amp;prot=udp\">Next 300</a>"},
        {"prot=udp&first=300", 300, "connlist.htm?first=600&amp;prot=udp\">Next 300</a>"},
        {"prot=udp&first=600", 50, nullptr},
        {"prot=udp&first=900", 0, nullptr},
        {"prot=udp&sort=port&host=198.51.100.5", 300,
         "connlist.htm?first=300&amp;prot=udp&amp;host=198.51.100.5&amp;sort=port\">Next 300</a>"},
        {"prot=tcp", 1, nullptr},
    };
    for (auto& k : cases) {
        std::string page = run(connlist_ssi, k.args);
        EXPECT_EQ(rows_in(page), k.rows) << k.args;
        if (k.next)
            EXPECT_NE(page.find(k.next), std::string::npos) << k.args;
        else
            EXPECT_EQ(page.find("Next 300"), std::string::npos) << k.args;
    }
    // The pages together are the whole list, each row once.
    std::string all = ports_of(run(connlist_ssi, "prot=udp&sort=port")) + " " +
                      ports_of(run(connlist_ssi, "prot=udp&sort=port&first=300")) + " " +
                      ports_of(run(connlist_ssi, "prot=udp&sort=port&first=600"));
    for (int i = 0; i < 650; i++)
        EXPECT_EQ(count_of(" " + all + " ", " " + std::to_string(10000 + i) + "<->53 "), 1u) << i;
    // Rows are built in few calls, none of them over the formatter's line limit.
    EXPECT_EQ(wi_counted(WO_LONGLINE), long_lines);
}

TEST_F(ConnPages, ListRowsAndOwnWebTraffic)
{
    Conn* tcp = conn(KIND_TCP, 7, 40000, ip4(198, 51, 100, 5), 80, 60);
    tcp->remote.pkts = 40;
    tcp->created = ticks.load() - 70 * 18;
    tcp->state.store(TCPS_ESTABLISHED);
    conn(KIND_UDP, 7, 5000, ip4(198, 51, 100, 5), 53);
    web_port = 8123;
    conn(KIND_TCP, 2, 8123, ip4(192, 168, 1, 7), 50000);

    std::string rows = run(connlist_ssi, "prot=tcp");
    EXPECT_EQ(ports_of(rows), "40000<->80") << "the GUI's own connection is hidden";
    EXPECT_NE(rows.find("<td>192.168.1.7<->198.51.100.5</td>"), std::string::npos) << rows;
    EXPECT_NE(rows.find("align=right >100</td>"), std::string::npos) << "packets of both ends";
    EXPECT_NE(rows.find("<td>1 min.</td>\n<td>TCP</td>\n<td>established</td>"), std::string::npos) << rows;
    EXPECT_NE(rows.find("connview.htm?index=" + std::to_string(tcp->bucket) + "&ptr=" + std::to_string(tcp->id)),
              std::string::npos);
    EXPECT_NE(rows.find("javascript:kill_conn( " + std::to_string(tcp->bucket) + ", " + std::to_string(tcp->id) + ")"),
              std::string::npos);
    EXPECT_EQ(count_of(rows, "<tr class=\"network\" ><td height=1 colspan=9 ></td></tr>"), 1u);

    params.hide_mask = 0;
    rows = run(connlist_ssi, "prot=tcp");
    EXPECT_EQ(count_of(rows, "kill_conn"), 2u) << rows;
    std::string urows = run(connlist_ssi, "prot=udp");
    EXPECT_NE(urows.find("<td bgcolor=#888888 >n/a"), std::string::npos) << "no kill for UDP";
    EXPECT_EQ(urows.find("kill_conn"), std::string::npos);

    // The tints alternate row by row and carry over to the next list.
    std::string a = run(connlist_ssi, "prot=udp"), b = run(connlist_ssi, "prot=udp");
    EXPECT_NE(a.find("blanktint") == std::string::npos, b.find("blanktint") == std::string::npos) << a << b;
}

TEST_F(ConnPages, Caption)
{
    struct {
        const char* args;
        const char* text;
    } cases[] = {
        {"", ""},
        {"prot=all", ""},
        {"prot=tcp", " (<font color=#7700BB>tcp</font>)"},
        {"prot=all&host=10.0.0.5", " host <font color=#BB0077>10.0.0.5</font>"},
        {"prot=udp&host=%3Cb%3E", " (<font color=#7700BB>udp</font>) host <font color=#BB0077>&lt;b&gt;</font>"},
    };
    for (auto& k : cases)
        EXPECT_EQ(run(cnparms_ssi, k.args), k.text) << k.args;
}

TEST_F(ConnPages, DetailPage)
{
    const std::string timedout = "</tr></td><tr><td> Connection has timed out.</td></tr>";
    EXPECT_EQ(run(conn1_ssi), timedout);
    EXPECT_EQ(run(conn1_ssi, "index=3&ptr=99999"), timedout);

    Conn* web = conn(KIND_TCP, 7, 40000, ip4(198, 51, 100, 5), 80);
    web->flags.fetch_or(CN_OUTBOUND);
    web->state.store(TCPS_ESTABLISHED);
    web->created = ticks.load() - 70 * 18;
    web->rtt = 1234;
    web->hops = 9;
    snprintf(web->url, sizeof web->url, "http://198.51.100.5/a\"><script>");
    params.config_flags |= CF_CONTENT_SCAN;
    web->score = 12;
    web->words = 300;
    std::string page = run(conn1_ssi, ref(web));
    EXPECT_NE(page.find("machost.htm?host=192.168.1.7"), std::string::npos) << "the opener is the client";
    EXPECT_NE(page.find("hostinfo.htm?host=198.51.100.5"), std::string::npos);
    EXPECT_NE(page.find(" port 80<br>(WWW)"), std::string::npos);
    EXPECT_NE(page.find("javascript:are_you_sure(" + std::to_string(web->bucket) + ", " + std::to_string(web->id)),
              std::string::npos);
    EXPECT_NE(page.find("value=\"1 min., 10 sec.\""), std::string::npos);
    EXPECT_NE(page.find("value=\"established\""), std::string::npos);
    EXPECT_NE(page.find("value=\"1234\""), std::string::npos);
    EXPECT_NE(page.find("name=\"led31\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"led32\""), std::string::npos);
    EXPECT_NE(page.find("12 points in 300 words"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos) << "the URL is escaped";
    EXPECT_NE(page.find("Click to block port 80(WWW)"), std::string::npos);
    EXPECT_NE(page.find("Block connections from port 40000 (unassigned) on computer 192.168.1.7"), std::string::npos);

    Conn* dns = conn(KIND_UDP, 7, 5000, ip4(10, 0, 0, 1), 53);
    dns->flags.fetch_or(CN_OUTBOUND);
    snprintf(dns->url, sizeof dns->url, "Name \"a<b\" is unknown to DNS system");
    page = run(conn1_ssi, ref(dns));
    EXPECT_NE(page.find("DNS:</td><td>Name &quot;a&lt;b&quot; is unknown to DNS system"), std::string::npos) << page;
    EXPECT_NE(page.find("<td colspan=3>&nbsp;</td>"), std::string::npos) << "no kill for UDP";
    EXPECT_EQ(page.find("Expert Internet blocking panel"), std::string::npos);

    Conn* ping = conn(KIND_ICMP, 7, 8, ip4(10, 0, 0, 1), 0);
    ping->flags.fetch_or(CN_OUTBOUND);
    const uint8_t echo[8] = {8, 0, 0, 0, 0x01, 0x02, 0x00, 0x07};
    memcpy(ping->local.lasticmp, echo, sizeof echo);
    page = run(conn1_ssi, ref(ping));
    EXPECT_NE(page.find("(Ping request )"), std::string::npos) << page;
    EXPECT_NE(page.find("last pkt: Ping request , Id: 258, seq: 7"), std::string::npos);
    ping->local.lasticmp[0] = 3;
    EXPECT_NE(run(conn1_ssi, ref(ping)).find("last pkt type 3 (Destination Unreachable)"), std::string::npos);

    // A reference whose record has gone reads as timed out.
    std::string stale = ref(web);
    conn_delete(web, web->bucket);
    EXPECT_EQ(run(conn1_ssi, stale), timedout);
    EXPECT_EQ(readers_count(), 0u);
}

TEST_F(ConnPages, KillAndItsBadReferences)
{
    Conn* tcp = conn(KIND_TCP, 7, 40000, ip4(10, 0, 0, 5), 23);
    tcp->state.store(TCPS_ESTABLISHED);
    Conn* udp = conn(KIND_UDP, 7, 5000, ip4(10, 0, 0, 5), 53);
    Conn* gone = conn(KIND_TCP, 7, 40001, ip4(10, 0, 0, 5), 23);
    std::string goneref = ref(gone);
    conn_delete(gone, gone->bucket);
    int wrong = (tcp->bucket + 1) % conn_buckets;

    const std::string bad[] = {
        "index=1024&ptr=" + std::to_string(tcp->id),
        "index=-1&ptr=" + std::to_string(tcp->id),
        "index=" + std::to_string(tcp->bucket) + "&ptr=8172635401",
        "index=" + std::to_string(wrong) + "&ptr=" + std::to_string(tcp->id),
        "index=" + std::to_string(tcp->bucket) + "&ptr=abc",
        "index=" + std::to_string(tcp->bucket),
        goneref,
        ref(udp),
    };
    for (auto& args : bad) {
        OutputCapture::console().clear();
        EXPECT_EQ(kill(args), "Bad connection") << args;
        EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos) << args;
        EXPECT_EQ(tcp->state.load(), TCPS_ESTABLISHED) << args;
    }
    EXPECT_EQ(udp->state.load(), 0);

    // show_killcn.ssi: nothing for a bad pair, the row and the fields for a good one.
    int rc = 0;
    for (auto& args : bad) {
        if (args == ref(udp))
            continue;  // a pair of another kind is shown; only the cut refuses it
        OutputCapture::console().clear();
        EXPECT_EQ(run(show_killcn_ssi, args, &rc), "") << args;
        EXPECT_EQ(rc, -1) << args;
        EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos) << args;
    }
    std::string confirm = run(show_killcn_ssi, ref(tcp), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(confirm.find("<td>40000<->23"), std::string::npos) << confirm;
    EXPECT_NE(confirm.find("name=\"index\" value=\"" + std::to_string(tcp->bucket) + "\""), std::string::npos);
    EXPECT_NE(confirm.find("name=\"ptr\" value=\"" + std::to_string(tcp->id) + "\""), std::string::npos);

    EXPECT_EQ(kill(ref(tcp) + "&referrer=connview.htm"), "=connlist.htm");
    EXPECT_EQ(tcp->state.load(), TCPS_KILLED);
    EXPECT_NE(run(connlist_ssi, "prot=tcp").find("<td>killed</td>"), std::string::npos);
    EXPECT_EQ(readers_count(), 0u);
}
