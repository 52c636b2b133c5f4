// The blocked browser's pages and the unblock forms against live block lists
// and connections.
#include "../netdb/fixture.h"
#include "pagerun.h"
#include "pages.h"
#include "netdb/kinds.h"
#include "netdb/names.h"
#include "netif/viewiface.h"
#include "policy/blocklist.h"
#include "policy/community.h"
#include "runtime/lock.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/ssi.h"
#include "webui/blockedpage.h"
#include "webui/pagedir.h"
#include "webui/pagestate.h"
#include "webui/unblock.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const uint32_t SERVER = ip4(198, 51, 100, 5);
const char GONE[] = "\"><font color=#FF0000> Web connection info not found - timed out? </font>";

BlockedIp* listed_ip(uint32_t addr, const char* reason = "Other")
{
    BlockedIp* ip = tv_newip(addr, nullptr, BO_RUN, community_local());
    if (ip)
        tv_setreason(ip, reason_byname(reason));
    return ip;
}

BlockedName* listed_name(const char* name, const char* reason, uint32_t addr = 0)
{
    BlockedName* n = tv_newname(name, community_local());
    if (!n)
        return nullptr;
    tv_setreason(n, reason_byname(reason));
    if (addr) {
        if (BlockedIp* ip = listed_ip(addr, reason))
            tv_linkip(n, ip);
    }
    return n;
}

UrlPattern* listed_path(const char* pattern, const char* reason)
{
    UrlPattern* p = tv_newpath(pattern, community_local());
    if (p)
        tv_setreason(p, reason_byname(reason));
    return p;
}

class UnblockPages : public NetDb {
protected:
    using Include = int (*)(WebSession*, OpenFile*);
    using Form = const char* (*)(WebSession*);

    struct Result {
        std::string error;  // the handler's error text; empty when it showed a page
        std::string page;   // the page it showed
    };

    void SetUp() override
    {
        warm_result_page("urls.htm");
        NetDb::SetUp();
        blocklists_clear();
        community_reset();
        saved_view_ = viewed_iface.load();
        viewed_iface.store(1);
    }
    void TearDown() override
    {
        viewed_iface.store(saved_view_);
        blocklists_clear();
        community_reset();
        NetDb::TearDown();
    }

    static std::string queued(const WebSession* s) { return page_queued(s); }
    std::string run(Include fn, const std::string& args) { return page_include(fn, args.c_str()); }
    // From the LAN computer whose connection cut_conn makes, unless told.
    Result form(Form fn, const std::string& args, uint32_t peer = ip4(192, 168, 1, 7))
    {
        WebSession* s = wi_newsess();
        s->peer = peer;
        if (!args.empty())
            wi_parseargs(s, args.c_str());
        const char* self = s->target;
        const char* err = fn(s);
        Result r;
        r.error = err ? err : "";
        if (!err && s->target && s->target != self)
            r.page = s->target;
        wi_delsess(s);
        return r;
    }
    // A web connection from the LAN to a server, as its cut left it.
    Conn* cut_conn(int kind, BlockEntry* e, uint32_t server = SERVER, uint16_t lport = 40000)
    {
        Conn* c = conn_new(1, KIND_TCP, ip4(192, 168, 1, 7), lport, server, 80);
        EXPECT_NE(c, nullptr);
        if (c) {
            c->blockkind = kind;
            c->blockentry.store(e);
        }
        return c;
    }
    static std::string ref(const Conn* c) { return std::to_string(c->id); }
    RegisteredPages pages_;
    int saved_view_ = 0;
};
}  // namespace

TEST_F(UnblockPages, BlockPageAnswersGoneReferencesWithTimedOut)
{
    Conn* aged = cut_conn(1, listed_ip(SERVER));
    std::string aged_ref = ref(aged);
    uint64_t next = aged->id + 1000;
    conn_delete(aged, aged->bucket);
    for (const std::string& r : {aged_ref, std::to_string(next), std::string("12x"), std::string("")}) {
        Result res = form(blockpage_cgi, "conn=" + r + "&request=u");
        EXPECT_EQ(res.error, "Connection info timed out") << r;
        EXPECT_EQ(run(conninfo_ssi, "arg=b&conn=" + r), GONE) << r;
        EXPECT_EQ(run(conninfo_ssi, "arg=p&conn=" + r), GONE) << r;
    }
}

TEST_F(UnblockPages, BlockPageRequestsAndTheKeptAddress)
{
    Conn* c = cut_conn(1, listed_ip(SERVER));
    std::string id = ref(c);
    struct {
        std::string args;
        const char* error;
        std::string result;  // the page with its arguments
    } cases[] = {
        {"request=i", "", "hostinfo.htm?host=198.51.100.5&conn=" + id},
        {"request=u", "", "unblock.htm?host=198.51.100.5&conn=" + id},
        {"request=info", "", "hostinfo.htm?host=198.51.100.5&conn=" + id},
        {"", "bad request;", ""},
        {"request=x", "unknown request", ""},
    };
    for (auto& k : cases) {
        urlbuf[0] = '\0';
        Result r = form(blockpage_cgi, "conn=" + id + (k.args.empty() ? "" : "&" + k.args));
        EXPECT_EQ(r.error, k.error) << k.args;
        if (!k.result.empty()) {
            EXPECT_EQ(urlbuf, k.result) << k.args;
            EXPECT_EQ(r.page, k.result.substr(0, k.result.find('?'))) << k.args;
        }
    }

    std::string long_url = "http://example.com/" + std::string(200, 'a');
    struct {
        std::string page;
        std::string kept;
    } pages[] = {
        {"http%3A%2F%2Fexample.com%2Fnews.html%3Fa%3D1", "http://example.com/news.html?a=1"},
        {"HTTPS%3A%2F%2Fexample.com%2F", "HTTPS://example.com/"},
        {long_url, long_url.substr(0, CONN_URL_LEN - 1)},
        // Only a plain web address is kept: the unblocked page sends the
        // browser there.
        {"javascript%3Aalert(1)", "http://198.51.100.5"},
        {"http%3A%2F%2Fa%20b", "http://198.51.100.5"},
        {"http%3A%2F%2F", "http://198.51.100.5"},
        {"ftp%3A%2F%2Fexample.com%2F", "http://198.51.100.5"},
        {"", "http://198.51.100.5"},
    };
    for (auto& p : pages) {
        memset(c->url, 'z', sizeof c->url);
        form(blockpage_cgi, "conn=" + id + "&request=u&blocked_page=" + p.page);
        EXPECT_EQ(std::string(c->url), p.kept) << p.page;
        EXPECT_EQ(run(conninfo_ssi, "arg=u&conn=" + id), p.kept) << p.page;
    }
    // Another computer may neither move the onward link nor tell a live
    // connection from a gone one; this computer itself may.
    strcpy(c->url, "http://kept.example/");
    for (uint32_t other : {ip4(192, 168, 1, 8), ip4(198, 51, 100, 5), 0u}) {
        Result r = form(blockpage_cgi, "conn=" + id + "&request=u&blocked_page=http%3A%2F%2Fevil.example%2F", other);
        EXPECT_EQ(r.error, "Connection info timed out") << other;
        EXPECT_STREQ(c->url, "http://kept.example/");
    }
    EXPECT_EQ(form(blockpage_cgi, "conn=" + id + "&request=u", ip4(127, 0, 0, 1)).error, "");
    strcpy(c->url, "http://x.example/?a=1&b=\"2\"");
    EXPECT_EQ(run(conninfo_ssi, "arg=u&conn=" + id), "http://x.example/?a=1&amp;b=&quot;2&quot;");
}

TEST_F(UnblockPages, ConnInfoNamesWhatCutTheConnection)
{
    BlockedName* owned = listed_name("ads.example.com", "Ads", ip4(198, 51, 100, 9));
    ASSERT_NE(owned, nullptr);
    BlockedPort* port = tv_newport(23, 1, community_local());
    ASSERT_NE(port, nullptr);
    struct {
        int kind;
        BlockEntry* entry;
        const char* what;
        const char* motive;
    } cases[] = {
        {1, owned->ips, "ads.example.com", "Ads"},
        {1, listed_ip(SERVER, "Spyware"), "IP 198.51.100.5", "Spyware"},
        {2, port, "Port 23", "Other"},
        {3, listed_name("tracker.example.net", "Cookies"), "tracker.example.net", "Cookies"},
        {4, listed_path("*ads/*", "Popups"), "*ads/*", "Popups"},
        {3, listed_name("a<b>&c.example", "Fraud"), "a&lt;b&gt;&amp;c.example", "Fraud"},
    };
    uint16_t lport = 41000;
    for (auto& k : cases) {
        ASSERT_NE(k.entry, nullptr) << k.what;
        Conn* c = cut_conn(k.kind, k.entry, SERVER, lport++);
        std::string q = "&conn=" + ref(c);
        EXPECT_EQ(run(conninfo_ssi, "arg=b" + q), k.what);
        EXPECT_EQ(run(conninfo_ssi, "arg=m" + q), k.motive) << k.what;
        EXPECT_EQ(run(conninfo_ssi, "arg=c" + q), "No community support in this build");
        EXPECT_EQ(run(conninfo_ssi, "arg=p" + q), ref(c));
    }

    // The entry was deleted since: the connection is still there but no
    // longer cut by an entry.
    BlockedName* gone = listed_name("gone.example.org", "Spam");
    Conn* c = cut_conn(3, gone, SERVER, lport++);
    tv_delname(gone);
    EXPECT_EQ(c->blockentry.load(), nullptr);
    EXPECT_EQ(run(conninfo_ssi, "arg=b&conn=" + ref(c)), "");
    EXPECT_EQ(run(conninfo_ssi, "arg=m&conn=" + ref(c)), "");
    EXPECT_EQ(run(conninfo_ssi, "arg=p&conn=" + ref(c)), ref(c));
    EXPECT_EQ(run(conninfo_ssi, "conn=" + ref(c)), "");
}

TEST_F(UnblockPages, BlkReasonExplainsTheBlock)
{
    BlockedName* owned = listed_name("ads.example.com", "Ads", ip4(198, 51, 100, 9));
    ASSERT_NE(owned, nullptr);
    UrlPattern* pat = listed_path("*banner*", "Ads");
    Conn* by_site = cut_conn(1, owned->ips, SERVER, 42000);
    Conn* by_ip = cut_conn(1, listed_ip(SERVER, "Virus"), SERVER, 42001);
    Conn* by_name = cut_conn(3, listed_name("spy.example.net", "Spyware"), SERVER, 42002);
    Conn* by_path = cut_conn(4, pat, SERVER, 42003);
    strcpy(by_path->url, "http://news.example/banner<1>.gif");
    BlockedPort* port = tv_newport(8080, 1, community_local());
    Conn* by_port = cut_conn(2, port, ip4(203, 0, 113, 4), 42004);
    listed_ip(ip4(203, 0, 113, 8), "Hacking");

    struct {
        std::string args;
        std::string text;
    } cases[] = {
        {"conn=" + ref(by_site), "Site <b>ads.example.com</b> is blocked due to: <b>Ads</b>\n"},
        {"conn=" + ref(by_ip), "IP address <b>198.51.100.5</b> is blocked due to: <b>Virus</b>\n"},
        {"conn=" + ref(by_name), "Server <b>spy.example.net</b> is blocked due to: <b>Spyware</b>\n"},
        {"conn=" + ref(by_path), "Page <b>http://news.example/banner&lt;1&gt;.gif</b> is blocked because it "
                                 "contains <b>'banner'</b>, which is often used for <b>Ads</b>\n"},
        // Cut by a port: the host field explains.
        {"conn=" + ref(by_port) + "&host=203.0.113.4",
         "Unable to find current information on server <b>203.0.113.4</b>.<input type=hidden name='blkhost' "
         "value='203.0.113.4' >"},
        {"host=203.0.113.8",
         "Server <b>203.0.113.8</b> is blocked due to: <b>Hacking</b>\n<input type=hidden name='blkhost' "
         "value='203.0.113.8' >"},
        {"host=198.51.100.9",
         "Server <b>ads.example.com</b> is blocked due to: <b>Ads</b>\n<input type=hidden name='blkhost' "
         "value='198.51.100.9' >"},
        {"path=banner", "The URL contains the text <b>\"banner\"</b>\n<input type=hidden name='blkpath' "
                        "value='banner' >"},
        {"path=nothing", ""},
        {"conn=999999999", ""},
    };
    for (auto& k : cases)
        EXPECT_EQ(run(blk_reason_ssi, k.args), k.text) << k.args;
}

TEST_F(UnblockPages, HostAndPortCells)
{
    console();
    MacHost* h = host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x00, 0x07}}, ip4(192, 168, 1, 7));
    ASSERT_NE(h, nullptr);
    name_set(h->name, "desk<1>", 7);
    IpHost* far = iphost_new(1, ip4(198, 51, 100, 5));
    ASSERT_NE(far, nullptr);
    name_set(far->name, "www.example.org", 15);
    struct {
        const char* host;
        const char* ip;
        const char* name;
        const char* shown;
    } hosts[] = {
        {"00-50-56-00-00-07", "192.168.1.7", "desk&lt;1&gt;", "desk&lt;1&gt;"},
        {"198.51.100.5", "198.51.100.5", "www.example.org", "www.example.org"},
        {"203.0.113.1", "203.0.113.1", "(unknown)", "203.0.113.1"},
        {"00-50-56-00-00-99", "", "(unknown)", ""},
        {"ads.example.com", "", "ads.example.com", "ads.example.com"},
    };
    for (auto& k : hosts) {
        std::string q = std::string("host=") + k.host;
        EXPECT_EQ(run(show_blip_ssi, q), k.ip) << k.host;
        EXPECT_EQ(run(show_blname_ssi, q), k.name) << k.host;
        EXPECT_EQ(run(show_blhost_ssi, q), k.shown) << k.host;
    }
    EXPECT_EQ(run(show_blip_ssi, ""), "");

    struct {
        const char* port;
        const char* number;
        const char* app;
        const char* prot;
    } ports[] = {
        {"23", "23", "telnet", "telnet"},
        {"47123", "47123", "(unknown)", "47123"},
        {"70000", "", "", ""},
        {"", "", "", ""},
    };
    for (auto& p : ports) {
        std::string q = std::string("port=") + p.port;
        EXPECT_EQ(run(show_blport_ssi, q), p.number) << p.port;
        EXPECT_EQ(run(show_blapp_ssi, q), p.app) << p.port;
        EXPECT_EQ(run(show_blprot_ssi, q), p.prot) << p.port;
    }
    for (const char* q : {"", "port=-1", "port=x"}) {
        EXPECT_EQ(run(show_blport_ssi, q), "") << q;
        EXPECT_EQ(run(show_blhost_ssi, q), "") << q;
    }
    // A request without the field, or with a port out of range, shows nothing
    // and writes nothing.
    EXPECT_EQ(console().find("trap at"), std::string::npos);
}

TEST_F(UnblockPages, UnblockAppliesTheTiming)
{
    struct {
        const char* timing;
        const char* minutes;
        int state;
        uint32_t timer_minutes;
    } cases[] = {
        {"perm", "10", 1, 0},
        {"timed", "10", 2, 10},
        {"timed", "2058", 2, 10},  // modulo 2048
        {"timed", "-2038", 2, 10},
        {"timed", "0", 0, 0},
        {"block", "10", 0, 0},
    };
    for (auto& k : cases) {
        BlockedIp* ip = listed_ip(SERVER);
        ASSERT_NE(ip, nullptr);
        tv_setaccess(ip, -1);
        if (std::string(k.timing) == "perm")
            tv_setaccess(ip, 0);
        Result r = form(unblock_cgi, std::string("timing=") + k.timing + "&minutes=" + k.minutes +
                                         "&blkhost=198.51.100.5&blkname=&blkpath=&referral=unblkip.htm");
        EXPECT_EQ(r.error, "") << k.timing << " " << k.minutes;
        EXPECT_EQ(r.page, "bipaddr.htm");
        EXPECT_EQ(tv_blockstate(&ip->bi), k.state) << k.timing << " " << k.minutes;
        if (k.timer_minutes) {
            EXPECT_EQ(ip->bi.timer, ticks.load() + k.timer_minutes * 1080) << k.minutes;
        }
        del_ipe(ip, false);
    }
}

TEST_F(UnblockPages, UnblockFindsItsEntryAndShowsItsPage)
{
    // By the connection: the entry that cut it, whatever the fields say.
    BlockedName* n = listed_name("spy.example.net", "Spyware", ip4(198, 51, 100, 9));
    Conn* c = cut_conn(3, n);
    listed_ip(SERVER);
    Result r = form(unblock_cgi, "timing=perm&minutes=10&conn=" + ref(c) + "&referral=unblock.htm");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.page, "unblocked.htm");
    EXPECT_EQ(tv_blockstate(&n->bi), 1);
    EXPECT_EQ(tv_blockstate(&n->ips->bi), 1);
    EXPECT_EQ(tv_blockstate(&tv_findip(SERVER)->bi), 0);

    // Cut by a port: the fields decide.
    BlockedPort* port = tv_newport(8080, 1, community_local());
    Conn* pc = cut_conn(2, port, SERVER, 40001);
    r = form(unblock_cgi, "timing=timed&minutes=5&conn=" + ref(pc) + "&blkhost=198.51.100.5");
    EXPECT_EQ(r.page, "bipaddr.htm");
    EXPECT_EQ(tv_blockstate(&tv_findip(SERVER)->bi), 2);
    EXPECT_EQ(tv_blockstate(&port->bi), 0);

    UrlPattern* p = listed_path("*ads/*", "Ads");
    r = form(unblock_cgi, "timing=perm&minutes=10&blkhost=&blkpath=ads%2F&referral=unblk_path.htm");
    EXPECT_EQ(r.page, "bfiletp.htm");
    EXPECT_EQ(tv_blockstate(&p->bi), 1);
    r = form(unblock_cgi, "timing=remove&minutes=10&blkpath=*ads%2F*");
    EXPECT_EQ(r.page, "bfiletp.htm");
    EXPECT_EQ(tv_matchurl("/ads/x.html", 11, 11), nullptr);
    EXPECT_EQ(blocklists.paths, nullptr);

    r = form(unblock_cgi, "timing=block&minutes=10&blkname=spy.example.net&referral=urls.htm");
    EXPECT_EQ(r.page, "urls.htm");
    EXPECT_EQ(tv_blockstate(&n->bi), 0);

    // Removing through the connection deletes the name with its addresses
    // and leaves the connection without an entry.
    r = form(unblock_cgi, "timing=remove&minutes=10&conn=" + ref(c) + "&referral=unblock.htm");
    EXPECT_EQ(r.page, "unblocked.htm");
    EXPECT_EQ(tv_findname("spy.example.net"), nullptr);
    EXPECT_EQ(tv_findip(ip4(198, 51, 100, 9)), nullptr);
    EXPECT_EQ(c->blockentry.load(), nullptr);

    r = form(unblock_cgi, "timing=remove&minutes=1&blkhost=198.51.100.5");
    EXPECT_EQ(r.page, "bipaddr.htm");
    EXPECT_EQ(tv_findip(SERVER), nullptr);
}

TEST_F(UnblockPages, UnblockErrors)
{
    listed_ip(SERVER);
    Conn* odd = cut_conn(9, tv_findip(SERVER));
    struct {
        std::string args;
        const char* error;
    } cases[] = {
        {"minutes=10&blkhost=198.51.100.5", "bad timing"},
        {"timing=timed&blkhost=198.51.100.5", "no 'minutes' field"},
        {"timing=perm&minutes=ten&blkhost=198.51.100.5", "no 'minutes' field"},
        {"timing=forever&minutes=10&blkhost=198.51.100.5", "unblock.cgi: no data"},
        {"timing=perm&minutes=10", "unblock.cgi: no data"},
        {"timing=perm&minutes=10&blkhost=203.0.113.9", "unblock.cgi: no data"},
        {"timing=perm&minutes=10&blkname=(unknown)", "unblock.cgi: no data"},
        {"timing=perm&minutes=10&conn=424242", "unblock.cgi: no data"},
        {"timing=perm&minutes=10&conn=" + ref(odd), "unknown reason"},
    };
    for (auto& k : cases) {
        Result r = form(unblock_cgi, k.args);
        EXPECT_EQ(r.error, k.error) << k.args;
        EXPECT_EQ(r.page, "") << k.args;
    }
    // A connection the browser names that a port cut, and no field naming an
    // entry: nothing to change, refused and not trapped.
    Conn* by_port = cut_conn(2, tv_newport(8080, 1, community_local()), SERVER, 40001);
    console();
    EXPECT_EQ(form(unblock_cgi, "timing=perm&minutes=10&conn=" + ref(by_port)).error, "unblock.cgi: no data");
    EXPECT_EQ(console().find("trap at"), std::string::npos);
    EXPECT_EQ(tv_blockstate(&tv_findip(SERVER)->bi), 0);
}

// The handler holds the index lock from its lookup to its change; the
// block-list routines it calls then must not take it a second time.
TEST_F(UnblockPages, UnblockTakesTheIndexLockOnce)
{
    struct {
        const char* fields;
        const char* timing;
        int state;  // of the entry afterwards; -1 when it is gone
    } cases[] = {
        {"blkhost=198.51.100.5", "perm", 1},
        {"blkhost=198.51.100.5", "timed", 2},
        {"blkhost=198.51.100.5", "block", 0},
        {"blkhost=198.51.100.5", "remove", -1},
        {"blkname=spy.example.net", "perm", 1},
        {"blkname=spy.example.net", "remove", -1},
        {"blkpath=ads%2F", "timed", 2},
        {"blkpath=ads%2F", "remove", -1},
    };
    for (auto& k : cases) {
        std::string f = k.fields;
        BlockEntry* e = f.starts_with("blkhost")   ? static_cast<BlockEntry*>(listed_ip(SERVER))
                        : f.starts_with("blkname") ? static_cast<BlockEntry*>(listed_name("spy.example.net", "Spyware"))
                                                   : static_cast<BlockEntry*>(listed_path("*ads/*", "Ads"));
        ASSERT_NE(e, nullptr) << f;
        console();
        Result r = form(unblock_cgi, std::string("timing=") + k.timing + "&minutes=10&" + f);
        EXPECT_EQ(r.error, "") << f << " " << k.timing;
        EXPECT_EQ(console().find("trap at"), std::string::npos) << f << " " << k.timing;
        BlockEntry* now = f.starts_with("blkhost")   ? static_cast<BlockEntry*>(tv_findip(SERVER))
                          : f.starts_with("blkname") ? static_cast<BlockEntry*>(tv_findname("spy.example.net"))
                                                     : nullptr;
        if (f.starts_with("blkpath")) {
            LockHold lk(lk_blockindex);
            now = tv_findpattern("*ads/*");
        }
        if (k.state < 0) {
            EXPECT_EQ(now, nullptr) << f << " " << k.timing;
        } else {
            ASSERT_EQ(now, e) << f << " " << k.timing;
            EXPECT_EQ(tv_blockstate(&e->bi), k.state) << f << " " << k.timing;
        }
        blocklists_clear();
    }
}
