#include "policy/blocklist.h"

#include "../mac.h"
#include "../runtime/capture.h"
#include "fixture.h"
#include "policy/blockset.h"
#include "runtime/lock.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
bool trapped() { return OutputCapture::console().find("warning: trap") != std::string::npos; }

std::string pattern_of(const UrlPattern* p)
{
    if (!p)
        return "(none)";
    return std::string((p->flags & UP_LEADING) ? "*" : "") + std::string(p->text, p->len) +
           ((p->flags & UP_TRAILING) ? "*" : "");
}

UrlPattern* match(const std::string& target) { return tv_matchurl(target.data(), target.size(), target.size()); }
}  // namespace

using Names = PolicyTest;

TEST_F(Names, FoundWhateverTheLetterCaseAndTheOrderOfInsertion)
{
    std::vector<std::string> names;
    for (int i = 0; i < 200; i++)
        names.push_back("host" + std::to_string(i * 7919 % 1000) + ".Example.org");
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    for (const std::string& n : names)
        ASSERT_NE(tv_newname(n.c_str(), local()), nullptr) << n;
    for (std::string n : names) {
        std::transform(n.begin(), n.end(), n.begin(), ::toupper);
        BlockedName* e = tv_findname(n.c_str());
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(strcasecmp(e->name, n.c_str()), 0);
    }
    EXPECT_EQ(local()->entry_count, 200u);
}

TEST_F(Names, OnlyLettersFoldSoNeighboursOfLettersStayApart)
{
    // Clearing bit 0x20 of every byte would make each pair one name.
    const char* pairs[][2] = {{"a@b.com", "a`b.com"}, {"x[y.net", "x{y.net"}, {"p-q.org", "p\rq.org"}};
    for (auto& p : pairs) {
        BlockedName* first = tv_newname(p[0], local());
        ASSERT_NE(first, nullptr);
        BlockedName* second = tv_newname(p[1], local());
        if (strchr(p[1], '\r')) {
            ASSERT_NE(second, nullptr);  // cut at the control character: "p"
            EXPECT_STREQ(second->name, "p");
            continue;
        }
        ASSERT_NE(second, nullptr) << p[1];
        EXPECT_EQ(tv_findname(p[0]), first);
        EXPECT_EQ(tv_findname(p[1]), second);
    }
    EXPECT_EQ(tv_newname("A@B.COM", local()), nullptr);  // the same name
}

TEST_F(Names, ParentFallbackUsesTheLastTwoLabels)
{
    BlockedName* two = tv_newname("example.com", local());
    BlockedName* three = tv_newname("ads.example.net", local());
    ASSERT_TRUE(two && three);
    EXPECT_EQ(tv_findname("www.example.com"), two);
    EXPECT_EQ(tv_findname("EXAMPLE.COM"), two);
    EXPECT_EQ(tv_findname("a.b.example.com"), two);
    EXPECT_EQ(tv_findname("com"), nullptr);
    EXPECT_EQ(tv_findname("other.com"), nullptr);
    EXPECT_EQ(tv_findname("x.ads.example.net"), nullptr);  // cut to example.net, not listed
    EXPECT_EQ(tv_findname("ads.example.net"), three);
}

using Urls = PolicyTest;

TEST_F(Urls, WildcardsDecideWhereAPatternApplies)
{
    struct Case {
        const char* pattern;
        const char* target;
        bool blocks;
    } cases[] = {
        {"*ads*", "/ads/x.gif", true},   {"*ads*", "/big/ads/x.gif", true}, {"*ads*", "/x/pads", true},
        {"/ads*", "/ads/x.gif", true},   {"/ads*", "/x/ads/y", false},      {"*.swf", "/movie.swf", true},
        {"*.swf", "/movie.swf?x=1", false}, {"*.swf", "/a.swf/b", false},  {"/exact", "/exact", true},
        {"/exact", "/exactly", false},   {"/exact", "/x/exact", false},     {"*ADS*", "/ads/", true},
    };
    for (const Case& c : cases) {
        blocklists_clear();
        ASSERT_NE(tv_newpath(c.pattern, local()), nullptr) << c.pattern;
        std::string request = std::string(c.target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        UrlPattern* p = tv_matchurl(request.data(), request.size(), request.size());
        EXPECT_EQ(p != nullptr, c.blocks) << c.pattern << " on " << c.target;
    }
}

TEST_F(Urls, AShortPatternDoesNotHideALongerOne)
{
    for (int order = 0; order < 2; order++) {
        blocklists_clear();
        const char* pats[2] = {"/ad", "/ads*"};
        ASSERT_NE(tv_newpath(pats[order], local()), nullptr);
        ASSERT_NE(tv_newpath(pats[1 - order], local()), nullptr);  // not a duplicate of the other
        EXPECT_EQ(pattern_of(match("/ads/banner.gif")), "/ads*") << order;
        EXPECT_EQ(pattern_of(match("/ad")), "/ad") << order;
        EXPECT_EQ(pattern_of(match("/adz")), "(none)") << order;
    }
    // A longer pattern that passes does not hide a shorter one that blocks.
    blocklists_clear();
    UrlPattern* longer = tv_newpath("*ads*", local());
    ASSERT_NE(tv_newpath("*ad*", local()), nullptr);
    tv_setaccess(longer, -1);
    EXPECT_EQ(pattern_of(match("/x/ads")), "*ad*");
}

TEST_F(Urls, AFourLetterPatternIsFoundAtEveryPosition)
{
    ASSERT_NE(tv_newpath("*abcd*", local()), nullptr);
    for (size_t pos = 0; pos < 12; pos++) {
        std::string target(12, 'x');
        target.replace(pos, 4, "AbCd");
        EXPECT_EQ(pattern_of(match(target)), "*abcd*") << target;
        target.replace(pos, 4, "abce");
        EXPECT_EQ(match(target), nullptr) << target;
    }
}

TEST_F(Urls, TheWalkEndsPastTheHeadWhereNothingMatches)
{
    ASSERT_NE(tv_newpath("*zz*", local()), nullptr);
    std::string data = "/aaaaaaaazz";
    EXPECT_NE(tv_matchurl(data.data(), data.size(), data.size()), nullptr);
    EXPECT_EQ(tv_matchurl(data.data(), data.size(), 3), nullptr);
    EXPECT_EQ(tv_matchurl(data.data(), 6, 6), nullptr);  // never reads past what it was given
}

TEST_F(Urls, PatternsWithoutTextAreRefused)
{
    OutputCapture out;
    std::string too_long(PATTERN_MAX + 1, 'p');
    for (const char* text : {"*", "**", "", " *", "*\r\n", too_long.c_str()})
        EXPECT_EQ(tv_newpath(text, local()), nullptr) << text;
    EXPECT_FALSE(trapped());  // the browser sends them: refused, not trapped
    EXPECT_NE(tv_newpath(std::string(PATTERN_MAX, 'p').c_str(), local()), nullptr);
    UrlPattern* p = tv_newpath("/a b", local());  // ends at the blank
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pattern_of(p), "/a");
}

using Ports = PolicyTest;

TEST_F(Ports, FoundOnlyForTheirProtocol)
{
    BlockedPort* tcp = tv_newport(6667, 1, local());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tv_findport(6667, 1), tcp);
    EXPECT_EQ(tv_findport(6667, 2), nullptr);
    BlockedPort* udp = tv_newport(6667, 2, local());
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(tv_findport(6667, 2), udp);
    EXPECT_EQ(tv_newport(6667, 1, local()), nullptr);
    OutputCapture out;
    EXPECT_EQ(tv_newport(1, 3, local()), nullptr);
    EXPECT_TRUE(trapped());
}

using Words = PolicyTest;

TEST_F(Words, MatchTheWholeRunOfLettersWithoutRegardToCase)
{
    ASSERT_NE(new_word("Casino", local()), nullptr);
    OutputCapture out;
    EXPECT_EQ(new_word("casino", local()), nullptr);
    EXPECT_NE(OutputCapture::console().find("Duplicate word casino in community No community support in this build"),
              std::string::npos);
    EXPECT_FALSE(trapped());  // a word the browser adds again is refused, not trapped
    BlockWord* found[4];
    struct Case {
        const char* text;
        int n;
    } cases[] = {{"CASINO games", 1}, {"casino.", 1}, {"casinos", 0}, {"casin", 0}, {"xcasino", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(tv_findword(c.text, strlen(c.text), found, 4), c.n) << c.text;
    EXPECT_EQ(tv_findword("casino", 5, found, 4), 0);  // only what it was given
    EXPECT_EQ(word_hash("Ab", 2), ('a' + 'b') & 0x3FF);
    EXPECT_EQ(word_hash("ab1c", 4), ('a' + 'b') & 0x3FF);
}

using State = PolicyTest;

TEST_F(State, TimersWhitelistAndTheirExpiry)
{
    BlockedName* n = tv_newname("example.com", local());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(tv_blockstate(&n->bi), 0);
    tv_setaccess(n, -1);
    EXPECT_EQ(tv_blockstate(&n->bi), 1);
    // A whitelisted entry that is then timed is timed.
    tv_setaccess(n, 10);
    EXPECT_EQ(tv_blockstate(&n->bi), 2);
    ticks.store(5000 + 10799);
    EXPECT_EQ(tv_blockstate(&n->bi), 2);
    ticks.store(5000 + 10800);
    EXPECT_EQ(tv_blockstate(&n->bi), 0);
    EXPECT_EQ(n->bi.timer, 0u);
    tv_setaccess(n, 5);
    tv_setaccess(n, 0);
    EXPECT_EQ(tv_blockstate(&n->bi), 0);
    OutputCapture out;
    tv_setaccess(n, -2);
    EXPECT_TRUE(trapped());
    EXPECT_EQ(tv_blockstate(&n->bi), 0);
}

TEST_F(State, TimersAcrossTheTickWrapAndHugeMinutes)
{
    BlockedPort* p = tv_newport(25, 1, local());
    ticks.store(0xFFFFFF00u);
    tv_setaccess(p, 1);
    EXPECT_EQ(tv_blockstate(&p->bi), 2);
    ticks.store(0xFFFFFF00u + 1079);
    EXPECT_EQ(tv_blockstate(&p->bi), 2);
    tv_setaccess(p, 2000000000);  // kept within the tick range
    uint32_t set = 0xFFFFFF00u + 1079;
    ticks.store(set + (uint32_t)ACCESS_MINUTES_MAX * 1080u - 1);
    EXPECT_EQ(tv_blockstate(&p->bi), 2);
    ticks.store(set + (uint32_t)ACCESS_MINUTES_MAX * 1080u);
    EXPECT_EQ(tv_blockstate(&p->bi), 0);
}

TEST_F(State, ANameAndItsAddressesChangeTogether)
{
    BlockedName* n = tv_newname("example.com", local());
    BlockedIp* a = tv_newip(ip4(192, 0, 2, 9), nullptr, BO_RUN, local());
    BlockedIp* b = tv_newip(ip4(192, 0, 2, 1), nullptr, BO_RUN, local());
    BlockedIp* other = tv_newip(ip4(198, 51, 100, 1), nullptr, BO_RUN, local());
    ASSERT_TRUE(n && a && b && other);
    EXPECT_EQ(tv_linkip(n, a), 0);
    EXPECT_EQ(tv_linkip(n, b), 0);
    EXPECT_EQ(tv_linkip(n, b), 0);  // already there
    EXPECT_EQ(n->ips, b);           // ascending
    EXPECT_EQ(b->nextip, a);
    EXPECT_EQ(a->nextip, nullptr);
    tv_setaccess(a, -1);
    EXPECT_EQ(tv_blockstate(&n->bi), 1);
    EXPECT_EQ(tv_blockstate(&b->bi), 1);
    EXPECT_EQ(tv_blockstate(&other->bi), 0);
    BlockedName* n2 = tv_newname("example.net", local());
    EXPECT_EQ(tv_linkip(n2, a), -1);  // belongs to another name
}

TEST_F(State, ReasonsByNameAndId)
{
    EXPECT_EQ(REASON_COUNT, 10);
    const int ids[] = {1, 4, 9, 8, 6, 7, 5, 2, 10, 3};
    for (int i = 0; i < REASON_COUNT; i++)
        EXPECT_EQ(reasons[i].id, ids[i]);
    EXPECT_STREQ(reason_byname("spam")->name, "Spam");
    EXPECT_STREQ(reason_byname("ADS\r\n")->name, "Ads");
    EXPECT_STREQ(reason_byid(10)->name, "Hacking");
    EXPECT_EQ(reason_byid(11), nullptr);
    {
        OutputCapture out;
        EXPECT_STREQ(reason_byname(nullptr)->name, "Other");
        EXPECT_STREQ(reason_byname("")->name, "Other");
        EXPECT_FALSE(trapped());
        EXPECT_STREQ(reason_byname("Spa")->name, "Other");
        EXPECT_TRUE(trapped());
    }
    {
        // Names from the browser: the same rows, and "Other" without a trap.
        OutputCapture out;
        struct {
            const char* name;
            const char* reason;
        } t[] = {{"spam", "Spam"}, {"ADS\r\n", "Ads"}, {nullptr, "Other"}, {"", "Other"},
                 {"Spa", "Other"},  {"Spammer", "Other"}, {"fraud ", "Other"}};
        for (auto& c : t)
            EXPECT_STREQ(reason_or_other(c.name)->name, c.reason) << (c.name ? c.name : "(none)");
        EXPECT_FALSE(trapped());
    }
    EXPECT_EQ(reason_mask, 0xFFFFFFFFu);
}

using Removal = PolicyTest;

TEST_F(Removal, DeletingANameTakesItsAddressesAndDelIpeUnlinks)
{
    BlockedName* n = tv_newname("example.com", local());
    BlockedIp* a = tv_newip(ip4(192, 0, 2, 1), nullptr, BO_RUN, local());
    BlockedIp* b = tv_newip(ip4(192, 0, 2, 2), nullptr, BO_RUN, local());
    BlockedIp* c = tv_newip(ip4(192, 0, 2, 3), nullptr, BO_RUN, local());
    tv_linkip(n, a);
    tv_linkip(n, b);
    tv_linkip(n, c);
    del_ipe(b, false);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 2)), nullptr);
    EXPECT_EQ(n->ips, a);
    EXPECT_EQ(a->nextip, c);
    tv_delname(n);
    EXPECT_EQ(tv_findname("example.com"), nullptr);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 1)), nullptr);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 3)), nullptr);
    BlockedIp* d = tv_newip(ip4(192, 0, 2, 4), nullptr, BO_RUN, local());
    d->bi.status = (d->bi.status & ~BK_KIND_MASK) | BK_PORT;
    OutputCapture out;
    del_ipe(d, false);
    EXPECT_NE(OutputCapture::console().find("del_ipe: bad type; mask:0x2, IP:192.0.2.4"), std::string::npos);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 4)), d);
    d->bi.status = BK_IPADDR;
}

TEST_F(Removal, LearnedAddressesAgeOutEveryPass)
{
    BlockedName* n = tv_newname("example.com", local());
    BlockedIp* learned = tv_newip(ip4(203, 0, 113, 5), &n->bi, BO_DNS, local());
    BlockedIp* saved = tv_newip(ip4(203, 0, 113, 6), nullptr, BO_FILE, local());
    ASSERT_TRUE(learned && saved);
    tv_linkip(n, learned);
    learned->timeout = 2000;
    tv_setaccess(saved, 1);
    ticks.store(5000 + 1080);  // the timer has run out

    {
        OutputCapture out;
        blocklist_expire_timed();  // without the index lock: refused
        EXPECT_TRUE(trapped());
        EXPECT_EQ(learned->timeout, 2000u);
    }
    lock_enter(lk_blockindex);
    blocklist_expire_timed();
    lock_leave(lk_blockindex);
    EXPECT_EQ(learned->timeout, 920u);
    EXPECT_EQ(saved->bi.timer, 0u);  // cleared by the pass
    lock_enter(lk_blockindex);
    blocklist_expire_timed();
    lock_leave(lk_blockindex);
    EXPECT_EQ(tv_findip(ip4(203, 0, 113, 5)), nullptr);
    EXPECT_EQ(n->ips, nullptr);
    EXPECT_EQ(tv_findip(ip4(203, 0, 113, 6)), saved);
}

using Images = PolicyTest;

TEST_F(Images, OverlappingRangesFindTheNearestBaseThatHoldsTheAddress)
{
    int err;
    const Mac wide = {{0x00, 0x11, 0x22, 0x00, 0x00, 0x10}};
    const Mac narrow = {{0x00, 0x11, 0x22, 0x00, 0x00, 0x20}};
    HostImage* a = set_addimage(&blocklists, wide.b, 100, "printer.gif", local(), &err);
    HostImage* b = set_addimage(&blocklists, narrow.b, 1, "phone.gif", local(), &err);
    ASSERT_TRUE(a && b);
    auto find = [](uint8_t last) {
        const Mac mac = {{0x00, 0x11, 0x22, 0x00, 0x00, last}};
        return tv_findimage(mac.b);
    };
    EXPECT_EQ(find(0x10), a);
    EXPECT_EQ(find(0x21), b);
    EXPECT_EQ(find(0x50), a);  // past the narrow range, still in the wide one
    EXPECT_EQ(find(0x74), a);  // base + count is inside
    EXPECT_EQ(find(0x75), nullptr);
    EXPECT_EQ(find(0x0F), nullptr);
    const Mac other = {{0x00, 0x11, 0x23, 0x00, 0x00, 0x10}};
    EXPECT_EQ(tv_findimage(other.b), nullptr);
}

using Chains = PolicyTest;

TEST_F(Chains, TheHigherPriorityHoldsTheKeyAndTheOtherTakesOver)
{
    Community low{};
    low.priority = 10;
    snprintf(low.name, sizeof low.name, "low");
    BlockedName* theirs = tv_newname("example.com", &low);
    BlockedName* ours = tv_newname("example.com", local());
    ASSERT_TRUE(theirs && ours);
    EXPECT_EQ(tv_findname("example.com"), ours);
    EXPECT_EQ(ours->bi.chain, theirs);
    EXPECT_EQ(theirs->node, nullptr);
    EXPECT_EQ(tv_newname("example.com", &low), nullptr);  // the chain already has one of low's
    tv_delname(ours);
    EXPECT_EQ(tv_findname("example.com"), theirs);
    EXPECT_NE(theirs->node, nullptr);
    EXPECT_EQ(theirs->node->payload, theirs);

    // A lower priority joins the end of the chain.
    BlockedIp* first = tv_newip(ip4(192, 0, 2, 1), nullptr, BO_RUN, local());
    BlockedIp* second = tv_newip(ip4(192, 0, 2, 1), nullptr, BO_RUN, &low);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 1)), first);
    EXPECT_EQ(first->bi.chain, second);
    del_ipe(second, false);
    EXPECT_EQ(first->bi.chain, nullptr);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 1)), first);
    blocklists_clear();
}

TEST_F(Chains, ChangesAreCountedForTheFileButLearnedAddressesAreNot)
{
    uint32_t c0 = community_changes();
    BlockedName* n = tv_newname("example.com", local());
    EXPECT_GT(community_changes(), c0);
    uint32_t c1 = community_changes();
    BlockedIp* learned = tv_newip(ip4(192, 0, 2, 7), &n->bi, BO_DNS, local());
    learned->timeout = 540;
    learned->bi.hits++;
    EXPECT_EQ(community_changes(), c1);
    tv_setaccess(n, -1);
    EXPECT_GT(community_changes(), c1);
}

using Together = PolicyTest;

// Lookups from capture threads, changes from the pages and the housekeeping's
// pass all take the locks in one order: none of them waits for good.
TEST_F(Together, LookupsChangesAndTheTimedPassRunAtOnce)
{
    OutputCapture out;
    ASSERT_NE(tv_newpath("*ads*", local()), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::thread reader([&] {
        const char target[] = "/x/ads/y";
        while (!stop.load()) {
            tv_findip(ip4(192, 0, 2, 1));
            tv_findname("www.example.com");
            tv_matchurl(target, sizeof target - 1, sizeof target - 1);
            lookups++;
        }
    });
    std::thread ager([&] {
        while (!stop.load()) {
            lock_enter(lk_blockindex);
            blocklist_expire_timed();
            lock_leave(lk_blockindex);
        }
    });
    for (int i = 0; i < 2000; i++) {
        BlockedName* n = tv_newname("example.com", local());
        ASSERT_NE(n, nullptr);
        BlockedIp* a = tv_newip(ip4(192, 0, 2, 1), nullptr, BO_RUN, local());
        BlockedIp* learned = tv_newip(ip4(192, 0, 2, 2), &n->bi, BO_DNS, local());
        ASSERT_TRUE(a && learned);
        tv_linkip(n, a);
        tv_linkip(n, learned);
        tv_setaccess(a, i % 3 - 1);
        if (i % 2)
            del_ipe(a, false);
        tv_delname(n);
    }
    while (lookups.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    reader.join();
    ager.join();
    EXPECT_EQ(tv_findname("example.com"), nullptr);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 1)), nullptr);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 2)), nullptr);
}

// A page holds the index lock over a lookup and the change it makes: the
// routines it calls meanwhile leave the lock held (no second take, no trap),
// and a capture thread's lookup waits until the page lets go.
TEST_F(State, ACallerHoldingTheIndexLockKeepsItAcrossTheRoutines)
{
    OutputCapture out;
    BlockedName* n = tv_newname("held.example", local());
    ASSERT_NE(n, nullptr);
    std::atomic<bool> looked{false};
    std::thread capture;
    {
        LockHold lk(lk_blockindex);
        tv_setaccess(tv_findname("held.example"), -1);
        ASSERT_NE(new_word("held", local()), nullptr);
        EXPECT_EQ(lock_depth(lk_blockindex), 1);
        capture = std::thread([&] {
            tv_findname("held.example");
            looked = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(looked.load()) << "a lookup ran while the page held the lock";
        tv_delname(n);
    }
    capture.join();
    EXPECT_TRUE(looked.load());
    EXPECT_EQ(lock_depth(lk_blockindex), 0);
    EXPECT_EQ(tv_findname("held.example"), nullptr);
    BlockWord* found[1];
    EXPECT_EQ(tv_findword("held", 4, found, 1), 1);
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos) << OutputCapture::console();
}
