#include "../policy/fixture.h"
#include "pagerun.h"
#include "pages.h"
#include "../rorez/websess.h"
#include "../runtime/capture.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "webui/blockcells.h"
#include "webui/blockpages.h"
#include "webui/pagedir.h"
#include "webui/portnames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {
using Include = int (*)(WebSession*, OpenFile*);
using Form = const char* (*)(WebSession*);

size_t count_of(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

// What an include routine prints for a query string (several argument sets
// are pushed in turn, the last one on top, as a page's directive does).
std::string run(Include fn, const char* query = nullptr, const char* directive = nullptr)
{
    return page_include(fn, query, directive);
}

struct FormResult {
    std::string error;  // the Form Error text, empty on success
    std::string page;   // the result page opened
};

FormResult form(Form fn, const char* args)
{
    WebSession* s = wi_newsess();
    wi_parseargs(s, args);
    const char* err = fn(s);
    FormResult r{err ? err : "", s->files ? wi_openname(s->files) : ""};
    wi_delsess(s);
    return r;
}

class BlockListPages : public PolicyTest {
protected:
    void SetUp() override
    {
        PolicyTest::SetUp();
        liststate_reset();
        capture_ = std::make_unique<OutputCapture>();
    }
    void TearDown() override
    {
        // A lock taken twice or a bad argument shows up as a trap.
        EXPECT_EQ(count_of(OutputCapture::console(), "trap at"), expected_traps_) << OutputCapture::console();
        capture_.reset();
        liststate_reset();
        PolicyTest::TearDown();
    }
    RegisteredPages pages_;
    size_t expected_traps_ = 0;
    std::unique_ptr<OutputCapture> capture_;
    BlockedName* name(const char* text, const char* reason = "Other")
    {
        BlockedName* n = tv_newname(text, local());
        EXPECT_NE(n, nullptr) << text;
        if (n)
            tv_setreason(n, reason_byname(reason));
        return n;
    }
    BlockedIp* addr(uint32_t a, BlockedName* owner = nullptr)
    {
        BlockedIp* ip = tv_newip(a, nullptr, BO_RUN, local());
        EXPECT_NE(ip, nullptr);
        if (ip && owner) {
            EXPECT_EQ(tv_linkip(owner, ip), 0);
        }
        return ip;
    }
};
}  // namespace

TEST_F(BlockListPages, NamesPageByHundreds)
{
    char text[32];
    for (int i = 0; i < 150; i++) {
        snprintf(text, sizeof text, "site%03d.example", i);
        name(text);
    }
    std::string first = run(urllist_ssi);
    EXPECT_EQ(count_of(first, "Domain being blocked, Click to Edit"), 100u);
    EXPECT_NE(first.find("site099.example"), std::string::npos);
    EXPECT_EQ(first.find("'editurl.htm?url=site100.example'"), std::string::npos);
    EXPECT_NE(first.find("value=\"Next 100 Entries\" "), std::string::npos);
    EXPECT_NE(first.find("document.location='urls.htm?lastentry=site100.example'"), std::string::npos);

    std::string second = run(urllist_ssi, "lastentry=site100.example");
    EXPECT_EQ(count_of(second, "Domain being blocked, Click to Edit"), 50u);
    EXPECT_NE(second.find("'editurl.htm?url=site100.example'"), std::string::npos);
    EXPECT_NE(second.find("'editurl.htm?url=site149.example'"), std::string::npos);
    EXPECT_EQ(second.find("Next 100 Entries"), std::string::npos);

    // A start key between two names begins at the next one.
    std::string mid = run(urllist_ssi, "lastentry=site140");
    EXPECT_EQ(count_of(mid, "Domain being blocked, Click to Edit"), 10u);
}

TEST_F(BlockListPages, NamesListRowsAndFilters)
{
    EXPECT_NE(run(urllist_ssi).find("No matching items found."), std::string::npos);
    BlockedName* ads = name("ads.example", "Ads");
    addr(ip4(10, 0, 0, 1), ads);
    BlockedIp* second = addr(ip4(10, 0, 0, 2), ads);
    second->bi.hits = 7;
    name("Spy.example", "Spyware");
    name("other.example");

    std::string all = run(urllist_ssi);
    EXPECT_EQ(count_of(all, "Domain being blocked"), 3u);
    EXPECT_NE(all.find("<font size=-1>10.0.0.1</font></td>\n"), std::string::npos);
    EXPECT_NE(all.find("More IP address(es) used by this domain\"><font size=-1>10.0.0.2</font></td>"
                       "<td title=\"Number of times this entry caused a block\" >7</td>"),
              std::string::npos);
    EXPECT_NE(all.find("(unknown)"), std::string::npos);
    EXPECT_NE(all.find("<td title=\"Community this URL came from\" >No community support in this build</td>"),
              std::string::npos);

    struct {
        const char* query;
        const char* shown;   // present
        const char* hidden;  // absent
        const char* reason;  // listdef reason
    } cases[] = {
        {"type=spyware", "Spy.example", "ads.example", "Spyware"},
        {"type=ads", "ads.example", "Spy.example", "Ads"},
        {"match=", "ads.example", "other.example", "Ads"},  // the type chosen before stays
        {"type=all", "other.example", "No matching", ""},
        {"type=s", "Spy.example", "other.example", "Spyware"},
        {"type=", "other.example", "No matching", ""},
        {"match=spy", "No matching", "Spy.example", ""},  // the name filter minds letter case
        {"match=Sp", "Spy.example", "ads.example", ""},
    };
    for (auto& c : cases) {
        std::string out = run(urllist_ssi, c.query);
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.query;
        EXPECT_EQ(out.find(c.hidden), std::string::npos) << c.query;
        EXPECT_EQ(run(listdef_ssi, nullptr, "deftype=reason"), c.reason) << c.query;
    }
    EXPECT_EQ(run(listdef_ssi, nullptr, "deftype=name"), "Sp");
    // The filters stay for the next listing by anyone.
    EXPECT_EQ(run(urllist_ssi).find("other.example"), std::string::npos);
}

TEST_F(BlockListPages, StateAndHitCells)
{
    BlockedName* n = name("timed.example");
    struct {
        int minutes;       // tv_setaccess
        uint32_t advance;  // ticks later
        const char* cell;
        const char* link;
    } cases[] = {
        {0, 0, "<td title=\"Access is blocked\" > blacklist</td>\n", "Unblock"},
        {-1, 0, "<td title=\"Access is explicitly PERMITTED to this domain.\" > whitelist</td>\n", "Block"},
        {10, 0, "then it reverts to being blocked \" > 10 minutes</td>\n", "Unblock"},
        {10, 1, " > 10 minutes</td>", "Unblock"},
        {10, 1080, " > 9 minutes</td>", "Unblock"},
        {10, 10799, " > 1 minutes</td>", "Unblock"},
        {10, 10800, " > blacklist</td>", "Unblock"},
    };
    for (auto& c : cases) {
        ticks.store(5000);
        tv_setaccess(n, c.minutes);
        ticks.store(5000 + c.advance);
        std::string out = run(urllist_ssi);
        EXPECT_NE(out.find(c.cell), std::string::npos) << c.minutes << "+" << c.advance << out;
        EXPECT_NE(out.find(std::string("'>") + c.link + "</a></td></tr>\n"), std::string::npos) << c.minutes;
    }
    EXPECT_EQ(n->bi.timer, 0u) << "an expired timer is cleared";

    n->bi.hits = 3;
    n->bi.lasthit = 0;
    std::string out = run(urllist_ssi);
    EXPECT_NE(out.find(">3</td><td title=\"time since this entry caused a block\" >N/A</td>"), std::string::npos);
    n->bi.lasthit = ticks.load() - 3 * 1080;
    EXPECT_NE(run(urllist_ssi).find(" >3 <font size=-2>minutes</td>"), std::string::npos);

    struct {
        uint32_t t, n;
        const char* unit;
    } durations[] = {{0, 0, "seconds"},      {2159, 119, "seconds"},  {2160, 2, "minutes"},
                     {129599, 119, "minutes"}, {129600, 2, "hours"},  {7775999, 119, "hours"},
                     {7776000, 5, "days"}};
    for (auto& d : durations) {
        const char* unit = nullptr;
        EXPECT_EQ(block_duration(d.t, &unit), d.n) << d.t;
        EXPECT_STREQ(unit, d.unit) << d.t;
    }
}

TEST_F(BlockListPages, EditNameForm)
{
    BlockedName* n = name("example.com", "Ads");
    addr(ip4(10, 9, 9, 9), n);

    FormResult r = form(editurl_cgi, "urlname=example.com&editurl=Save&reason=Spyware&timer=10");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.page, "urls.htm");
    EXPECT_STREQ(n->bi.reason->name, "Spyware");
    EXPECT_EQ(tv_blockstate(&n->bi), 2);
    EXPECT_EQ(tv_blockstate(&n->ips->bi), 2) << "a name's addresses change with it";

    struct {
        const char* args;
        const char* error;
    } errors[] = {
        {"editurl=Save", "bad urlname"},
        {"urlname=nothere.org&delurl=Delete", "nothere.org is not in the list"},
        {"urlname=nothere.org&editip=1", "nothere.org is not in the list"},
        {"urlname=nothere.org", "nothere.org is not in the list"},
        {"urlname=no<b>.org&delurl=Delete", "no&lt;b&gt;.org is not in the list"},
        {"urlname=new.org&oldname=gone.org&editurl=Save", "DNS entry not found"},
        {"urlname=example.com&editurl=Save&timer=soon", "bad timer"},
        {"urlname=www.example.com&editurl=Save",
         "The URL you selected \"www.example.com\" is already covered by the blocklist entry \"example.com\". "},
    };
    for (auto& e : errors)
        EXPECT_EQ(form(editurl_cgi, e.args).error, e.error) << e.args;
    EXPECT_EQ(form(editurl_cgi, "urlname=www.<i>.example.com&editurl=Save").error,
              "The URL you selected \"www.&lt;i&gt;.example.com\" is already covered by the blocklist entry "
              "\"example.com\". ");

    // The replace field changes nothing.
    r = form(editurl_cgi, "urlname=example.com&editurl=Save&replace=other.org");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(tv_findname("other.org"), nullptr);
    EXPECT_EQ(tv_findname("example.com"), n);

    // The edit button goes to the first address's form.
    r = form(editurl_cgi, "urlname=example.com&editip=1");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.page, "editbip.htm");
    EXPECT_EQ(form(editurl_cgi, "urlname=bare.org&editurl=Save").error, "");
    EXPECT_EQ(form(editurl_cgi, "urlname=bare.org&editip=1").error, "Blocked URL Entry has no IP addresses to edit.");

    // The longest name a list holds, and one more character.
    std::string longest = std::string(251, 'n') + ".net";
    EXPECT_EQ(form(editurl_cgi, ("urlname=" + longest + "&oldname=(FORM+ERROR)&editurl=Save").c_str()).error, "");
    EXPECT_NE(tv_findname(longest.c_str()), nullptr);
    EXPECT_EQ(form(editurl_cgi, ("urlname=n" + longest + "&oldname=(FORM+ERROR)&editurl=Save").c_str()).error,
              "name too long");
    EXPECT_EQ(tv_findname(("n" + longest).c_str()), nullptr);

    // A new name from the empty form, which has no entry to name.
    r = form(editurl_cgi, "urlname=fresh.net&oldname=(FORM+ERROR)&editurl=Save&reason=fraud");
    EXPECT_EQ(r.error, "");
    ASSERT_NE(tv_findname("fresh.net"), nullptr);
    EXPECT_STREQ(tv_findname("fresh.net")->bi.reason->name, "Fraud");

    // Renaming keeps the state and the addresses.
    r = form(editurl_cgi, "urlname=renamed.com&oldname=example.com&editurl=Save");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(tv_findname("example.com"), nullptr);
    BlockedName* m = tv_findname("renamed.com");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->bi.reason->name, "Spyware");
    ASSERT_NE(m->ips, nullptr);
    EXPECT_EQ(m->ips->addr, ip4(10, 9, 9, 9));
    EXPECT_EQ(m->ips->owner, m);
    EXPECT_EQ(tv_findip(ip4(10, 9, 9, 9)), m->ips);

    EXPECT_EQ(form(editurl_cgi, "urlname=renamed.com&delurl=Delete").error, "");
    EXPECT_EQ(tv_findname("renamed.com"), nullptr);
    EXPECT_EQ(tv_findip(ip4(10, 9, 9, 9)), nullptr);
}

TEST_F(BlockListPages, EditNameFields)
{
    BlockedName* n = name("example.com", "Fraud");
    struct {
        const char* query;
        const char* arg;
        const char* out;
    } cases[] = {
        {"url=example.com", "arg=i", "(unknown)"},
        {"url=example.com", "arg=n", "example.com"},
        {"url=www.example.com", "arg=n", "www.example.com"},
        {"url=example.com", "arg=r", "(none)"},
        {"url=example.com", "arg=t", ""},
        {"url=a\"b.org", "arg=n", "(FORM ERROR)"},
        {"url=a\"b.example.com", "arg=n", "a&quot;b.example.com"},  // found by its last two labels
        {nullptr, "arg=n", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(run(url_bkinfo_ssi, c.query, c.arg), c.out) << (c.query ? c.query : "") << " " << c.arg;
    BlockedIp* ip = addr(ip4(10, 1, 2, 3), n);
    tv_setreason(ip, reason_byname("Spam"));
    tv_setaccess(n, 10);
    EXPECT_EQ(run(url_bkinfo_ssi, "url=example.com", "arg=i"), "10.1.2.3");
    EXPECT_EQ(run(url_bkinfo_ssi, "url=example.com", "arg=t"), "10");

    std::string buttons = run(list_motives_ssi, "url=example.com");
    EXPECT_EQ(count_of(buttons, "CHECKED"), 1u);
    EXPECT_NE(buttons.find("value=\"Fraud\" CHECKED>Fraud</td>"), std::string::npos);
    EXPECT_EQ(count_of(buttons, "<input type=radio"), (size_t)REASON_COUNT);
    EXPECT_EQ(count_of(buttons, "<tr>"), 4u);
    EXPECT_EQ(buttons.find("<table border=0 width=80% >"), 0u);
    EXPECT_EQ(count_of(run(list_motives_ssi, "ip=10.1.2.3"), "value=\"Spam\" CHECKED"), 1u);
    EXPECT_EQ(count_of(run(list_motives_ssi), "CHECKED"), 0u);
}

TEST_F(BlockListPages, AddressByteFilter)
{
    addr(ip4(192, 168, 1, 5));
    addr(ip4(10, 0, 0, 1));
    addr(ip4(192, 0, 2, 9));
    EXPECT_EQ(form(set_defip_cgi, "ipbyte1=192&ipbyte2=&ipbyte3=x&ipbyte4=300").page, "bipaddr.htm");
    EXPECT_EQ(run(ipfilter_ssi, nullptr, "byte=1"), "192");
    for (const char* b : {"byte=2", "byte=3", "byte=4"})
        EXPECT_EQ(run(ipfilter_ssi, nullptr, b), " ") << b;
    std::string out = run(biplist_ssi);
    EXPECT_EQ(count_of(out, "IP address being blocked"), 2u);
    EXPECT_NE(out.find(" 192.0.2.9 </font>"), std::string::npos);
    EXPECT_NE(out.find(" 192.168.1.5 </font>"), std::string::npos);
    EXPECT_EQ(out.find("10.0.0.1"), std::string::npos);
    EXPECT_LT(out.find("192.0.2.9"), out.find("192.168.1.5"));

    form(set_defip_cgi, "ipbyte1=192&ipbyte3=1");
    EXPECT_EQ(count_of(run(biplist_ssi), "IP address being blocked"), 1u);
    form(set_defip_cgi, "ipbyte1=");
    EXPECT_EQ(run(ipfilter_ssi, nullptr, "byte=1"), " ");
    EXPECT_EQ(count_of(run(biplist_ssi), "IP address being blocked"), 3u);
    EXPECT_EQ(count_of(run(biplist_ssi, "nextip=11.0.0.0"), "IP address being blocked"), 2u);
    form(set_defip_cgi, "ipbyte1=172");
    EXPECT_NE(run(biplist_ssi).find("No matching items found."), std::string::npos);
}

TEST_F(BlockListPages, AddressRowsAndPaging)
{
    BlockedName* n = name("a&b.example", "Ads");
    BlockedIp* owned = addr(ip4(10, 0, 0, 1), n);
    tv_setreason(owned, reason_byname("Ads"));
    BlockedIp* learned = tv_newip(ip4(10, 0, 0, 2), nullptr, BO_DNS, local());
    ASSERT_NE(learned, nullptr);
    learned->timeout = 3 * 1080;
    std::string out = run(biplist_ssi);
    EXPECT_NE(out.find("<a  href=\"editurl.htm?url=a%26b.example\" > &nbsp; a&amp;b.example &nbsp; </td></a>"),
              std::string::npos);
    EXPECT_NE(out.find("<td title=\"Reason these IPs are blocked\" > Ads </a></td>\n"), std::string::npos);
    EXPECT_NE(out.find("IP Addess set by DNS, time out shown.\" >3 <font size=-2 > minutes "), std::string::npos);
    EXPECT_NE(out.find("<td title=\"No domain name info for these addresses\" >- - -</td>"), std::string::npos);
    EXPECT_EQ(count_of(out, "Access is blocked"), 1u);

    for (int i = 0; i < 100; i++)
        addr(ip4(172, 16, 0, i));
    out = run(biplist_ssi);
    EXPECT_EQ(count_of(out, "IP address being blocked"), 100u);
    EXPECT_NE(out.find("document.location='bipaddr.htm?nextip=172.16.0.98'"), std::string::npos);
    EXPECT_EQ(count_of(run(biplist_ssi, "nextip=172.16.0.98"), "IP address being blocked"), 2u);
}

TEST_F(BlockListPages, AddressForms)
{
    struct {
        const char* args;
        const char* error;
    } errors[] = {
        {"reason=Ads", "unknown form control name"},
        {"ipaddr=10.1.1.x&reason=Ads", "All chars must be digits or dots"},
        {"ipaddr=192x.168.1.1&reason=Ads", "All chars must be digits or dots"},
        {"ipaddr=10.0.0.1junk&reason=Ads", "All chars must be digits or dots"},
        {"ipaddr=0abc.1.2.3&reason=Ads", "All chars must be digits or dots"},
        {"ipaddr=0.0.0.0&reason=Ads", "msg"},
        {"ipaddr=10.1.1.1", "No motive button was checked"},
        {"ipaddr=10.1.1.1&reason=Ads&timer=later", "bad timer"},
    };
    for (auto& e : errors)
        EXPECT_EQ(form(setcip_cgi, e.args).error, e.error) << e.args;
    EXPECT_EQ(tv_findip(ip4(10, 1, 1, 1)), nullptr) << "a refused form adds nothing";

    FormResult r = form(setcip_cgi, "ipaddr=10.1.1.1&reason=Fraud&dnsname=bad.example&timer=5");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.page, "bipaddr.htm");
    BlockedIp* ip = tv_findip(ip4(10, 1, 1, 1));
    ASSERT_NE(ip, nullptr);
    EXPECT_STREQ(ip->bi.reason->name, "Fraud");
    EXPECT_EQ(ip->origin, BO_RUN);
    BlockedName* n = tv_findname("bad.example");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(ip->owner, n);
    EXPECT_STREQ(n->bi.reason->name, "Fraud");
    EXPECT_EQ(tv_blockstate(&n->bi), 2);
    EXPECT_EQ(run(cip_ssi, "ip=10.1.1.1", "arg=d"), "bad.example");
    EXPECT_EQ(run(cip_ssi, "ip=10.1.1.1", "arg=t"), "5");

    // The same address again works on the listed entry.
    EXPECT_EQ(form(setcip_cgi, "ipaddr=10.1.1.1&reason=Spam&dnsname=(none)").error, "");
    EXPECT_EQ(tv_findip(ip4(10, 1, 1, 1)), ip);
    EXPECT_STREQ(ip->bi.reason->name, "Spam");
    EXPECT_EQ(tv_blockstate(&ip->bi), 0);
    EXPECT_EQ(tv_findname("(none)"), nullptr);
    EXPECT_EQ(form(setcip_cgi, "ipaddr=10.1.1.1&reason=Ads&dnsname=other.example").error,
              "This address already belongs to the site \"bad.example\".");
    EXPECT_EQ(tv_findname("other.example"), nullptr);
    EXPECT_STREQ(ip->bi.reason->name, "Spam") << "a refused form changes nothing";

    struct {
        const char* query;
        const char* arg;
        const char* out;
    } fields[] = {
        {"ip=10.1.1.1", "arg=i", "10.1.1.1"}, {"ip=10.7.7.7", "arg=d", "(none)"}, {"ip=10.7.7.7", "arg=t", "none"},
        {"ip=nonsense", "arg=i", "(unknown)"}, {"ip=192x.168.1.1", "arg=i", "(unknown)"},
        {"ip=10.0.0.1junk", "arg=i", "(unknown)"}, {"ip=0abc.1.2.3", "arg=i", "(unknown)"}, {nullptr, "arg=i", ""},
    };
    for (auto& f : fields)
        EXPECT_EQ(run(cip_ssi, f.query, f.arg), f.out) << (f.query ? f.query : "") << f.arg;

    struct {
        const char* args;
        const char* error;
        const char* page;
    } blips[] = {
        {"bad_ip=10.2.2.x", "All chars must be digits or dots", ""},
        {"bad_ip=10.2.2.2&reason=bogus", "motives", ""},
        {"bad_ip=10.2.2.2&bad_name=ads.example&reason=ads", "", "urls.htm"},
        {"bad_ip=10.3.3.3", "", "bipaddr.htm"},
        {"bad_ip=10.2.2.4&bad_name=ads.example&reason=Popups", "", "urls.htm"},
    };
    for (auto& b : blips) {
        r = form(bl_ip_cgi, b.args);
        EXPECT_EQ(r.error, b.error) << b.args;
        EXPECT_EQ(r.page, b.page) << b.args;
    }
    BlockedName* ads = tv_findname("ads.example");
    ASSERT_NE(ads, nullptr);
    EXPECT_STREQ(ads->bi.reason->name, "Popups");
    ASSERT_NE(ads->ips, nullptr);
    EXPECT_EQ(ads->ips->addr, ip4(10, 2, 2, 2));
    ASSERT_NE(ads->ips->nextip, nullptr);
    EXPECT_EQ(ads->ips->nextip->addr, ip4(10, 2, 2, 4));
    EXPECT_EQ(ads->ips->nextip->owner, ads);
    BlockedIp* lone = tv_findip(ip4(10, 3, 3, 3));
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->owner, nullptr);
    EXPECT_STREQ(lone->bi.reason->name, "Other");
}

// A reason the browser names that the table does not have: "Other", and no
// trap (the fixture counts them).
TEST_F(BlockListPages, AReasonNotInTheTableIsOther)
{
    struct {
        Form fn;
        const char* args;
        BlockEntry* (*entry)();
    } t[] = {
        {setcip_cgi, "ipaddr=10.4.4.4&reason=bogus", [] { return static_cast<BlockEntry*>(tv_findip(ip4(10, 4, 4, 4))); }},
        {editurl_cgi, "urlname=new.example&editurl=Save&reason=bogus",
         [] { return static_cast<BlockEntry*>(tv_findname("new.example")); }},
        {editft_cgi, "name=*bogus*&reason=bogus", [] { return static_cast<BlockEntry*>(pattern_lookup("bogus")); }},
        {editft_cgi, "name=*plain*", [] { return static_cast<BlockEntry*>(pattern_lookup("plain")); }},
    };
    for (auto& c : t) {
        EXPECT_EQ(form(c.fn, c.args).error, "") << c.args;
        BlockEntry* e = c.entry();
        ASSERT_NE(e, nullptr) << c.args;
        EXPECT_STREQ(e->bi.reason->name, "Other") << c.args;
    }
}

TEST_F(BlockListPages, PatternPages)
{
    FormResult r = form(editft_cgi, "name=*ads*&reason=Ads");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.page, "bfiletp.htm");
    EXPECT_EQ(form(editft_cgi, "name=tail<b>*").error, "");
    const char* exists = "This file name already exists in the database.           If you want to change it, please "
                         "delete the existing           entry first.";
    for (const char* again : {"name=*ads*&reason=Spam", "name=ADS&reason=Spam"})
        EXPECT_EQ(form(editft_cgi, again).error, exists) << again;
    EXPECT_EQ(form(editft_cgi, "reason=Ads").error, "bad name");
    EXPECT_EQ(form(editft_cgi, "name=**").error, "alloc error");

    UrlPattern* p = pattern_lookup("ads");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->bi.reason->name, "Ads");
    EXPECT_EQ(pattern_lookup("*ads*"), p);
    EXPECT_EQ(pattern_lookup("ad"), nullptr);

    std::string out = run(ftlist_ssi);
    EXPECT_NE(out.find("<a href='unblk_path.htm?path=%2Aads%2A' > *ads*</a></td>"
                       "<td title=\"Reason for blocking this type of file\" >Ads</td>"),
              std::string::npos);
    EXPECT_NE(out.find(" > tail&lt;b&gt;*</a>"), std::string::npos);
    EXPECT_EQ(out.find("tail<b>"), std::string::npos);
    EXPECT_LT(out.find("ads"), out.find("tail"));
    EXPECT_NE(out.find("<td title=\"Community this pattern came from\" >"), std::string::npos);

    tv_setaccess(p, 5);
    ticks.store(ticks.load() + 1);
    struct {
        const char* query;
        const char* arg;
        const char* out;
    } fields[] = {{"path=*ads*", "arg=n", "*ads*"}, {"path=ads", "arg=o", "ads"},
                  {"path=ads", "arg=t", "4"},      {"path=none", "arg=n", ""}};
    for (auto& f : fields)
        EXPECT_EQ(run(ft_bkinfo_ssi, f.query, f.arg), f.out) << f.query << f.arg;
    EXPECT_NE(run(ftlist_ssi).find(" > 5 minutes</td>"), std::string::npos);
}

TEST_F(BlockListPages, PortList)
{
    BlockedPort* telnet = tv_newport(23, BP_TCP, local());
    BlockedPort* dns = tv_newport(53, BP_UDP, local());
    BlockedPort* odd = tv_newport(4711, BP_TCP, local());
    ASSERT_TRUE(telnet && dns && odd);
    telnet->flags |= BP_LOCAL | BP_REMOTE;
    dns->flags |= BP_LOCAL;
    tv_setreason(telnet, reason_byname("Hacking"));

    std::string both = run(bportlist_ssi);
    EXPECT_EQ(count_of(both, "<tr class=\"blocking\" height=1 ><td height=1 colspan=9 ></td></tr>"), 3u);
    EXPECT_LT(both.find("<td>53</td><td>UDP</td>"), both.find("<td>23</td><td>TCP</td>"));
    EXPECT_NE(both.find(std::string("<td>") + port_name(23) + "</td><td>Both</td>\n"), std::string::npos);
    EXPECT_NE(both.find(std::string("<td>") + port_name(53) + "</td><td>Outgoing</td>\n"), std::string::npos);
    EXPECT_NE(both.find("<td>4711</td><td>TCP</td>\n<td>Unknown</td><td>Incoming</td>\n"), std::string::npos);
    EXPECT_NE(both.find("<td title=\"Reason for blocking this type of file\" >Hacking</td>"), std::string::npos);

    struct {
        const char* query;
        size_t rows;
        const char* absent;
    } cases[] = {{"prot=t", 2, "UDP"}, {"prot=u", 1, "TCP"}, {"prot=x", 3, "(none)"}};
    for (auto& c : cases) {
        std::string out = run(bportlist_ssi, c.query);
        EXPECT_EQ(count_of(out, "height=21"), c.rows) << c.query;
        EXPECT_EQ(out.find(std::string("<td>") + c.absent + "</td>"), std::string::npos) << c.query;
    }
}

TEST_F(BlockListPages, ListedTextIsEscaped)
{
    for (int i = 0; i < 100; i++) {
        char t[32];
        snprintf(t, sizeof t, "a%03d.example", i);
        name(t);
    }
    name("z<script>\"x'.example", "Ads");
    std::string out = run(urllist_ssi);
    EXPECT_NE(out.find("lastentry=z%3Cscript%3E%22x%27.example'"), std::string::npos);
    out = run(urllist_ssi, "lastentry=z");
    EXPECT_EQ(out.find("<script>"), std::string::npos);
    EXPECT_NE(out.find("'editurl.htm?url=z%3Cscript%3E%22x%27.example'>z&lt;script&gt;&quot;x&#39;.example</a>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("unblkip.htm?host=z%3Cscript%3E%22x%27.example'"), std::string::npos);

    EXPECT_EQ(run(listdef_ssi, "match=<i>", "deftype=name"), "&lt;i&gt;");
    EXPECT_EQ(run(listdef_ssi, "type=ads", "deftype=reason"), "Ads");
    std::string sel = run(commsel_ssi, "community=local");
    EXPECT_NE(sel.find("<option value=\"--All--\" > All Communities</option>"), std::string::npos);
    EXPECT_NE(sel.find("<option value=\"local\" selected > No community support in this build</option>"),
              std::string::npos);
    EXPECT_NE(run(commsel_ssi, "community=--All--").find("\"--All--\" selected>"), std::string::npos);
}

// The pages as the server serves them: the filters a request sets shape
// the list and the page echoes them; the byte filter stays for the next.
TEST_F(BlockListPages, ServedPages)
{
    name("b.example", "Ads");
    name("c.example", "Spyware");
    Response r = request("GET /urls.htm?match=b&type=ads HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(r.status, "HTTP/1.1 200 OK") << r.head;
    EXPECT_NE(r.body.find("placeholder=\"Names beginning with...\" value=\"b\">"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<span class=\"note\">Ads</span>"), std::string::npos);
    EXPECT_NE(r.body.find("'editurl.htm?url=b.example'"), std::string::npos);
    EXPECT_EQ(r.body.find("c.example"), std::string::npos);

    addr(ip4(192, 168, 1, 5));
    addr(ip4(10, 0, 0, 1));
    form(set_defip_cgi, "ipbyte1=10");
    r = request("GET /bipaddr.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(r.status, "HTTP/1.1 200 OK") << r.head;
    EXPECT_NE(r.body.find("name=\"ipbyte1\" class=\"short\" value=\"10\">"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(" 10.0.0.1 </font>"), std::string::npos);
    EXPECT_EQ(r.body.find("192.168.1.5"), std::string::npos);
}
