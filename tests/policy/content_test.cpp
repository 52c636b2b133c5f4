#include "policy/content.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../runtime/capture.h"
#include "alerts/alerts.h"
#include "alerts/logfile.h"
#include "config/params.h"
#include "fixture.h"
#include "policy/blockset.h"
#include "policy/policy_cmds.h"
#include "shell/console.h"

#include <climits>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
// n words that no list holds.
std::string filler(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += " x";
    return s;
}

bool trapped() { return OutputCapture::console().find("warning: trap") != std::string::npos; }

class Content : public PolicyTest {
protected:
    void SetUp() override
    {
        PolicyTest::SetUp();
        saved_log_ = log_files;
        log_name_ = dir_.file("tarvik.log");
        backup_name_ = dir_.file("tarvikbk.log");
        log_files.name = log_name_.c_str();
        log_files.backup = backup_name_.c_str();
        alerts_run_pending();
        saved_flags_ = params.config_flags;
        params.config_flags |= CF_CONTENT_SCAN;
        add("casino", 1);
        add("poker", 2);
        add("lotto", 2);
        add("bingo", 10);
        add("banned", WORD_BLOCKS);
        add("ban", WORD_BLOCKS);
        tv_setaccess(add("allowed", 5), -1);
        tv_setaccess(add("later", 5), 10);
        tv_setaccess(add("pardoned", WORD_BLOCKS), -1);
        OutputCapture::console().clear();
    }
    void TearDown() override
    {
        alerts_run_pending();
        params.config_flags = saved_flags_;
        log_files = saved_log_;
        PolicyTest::TearDown();
    }
    BlockWord* add(const char* word, int32_t weight)
    {
        BlockWord* w = new_word(word, local());
        EXPECT_NE(w, nullptr) << word;
        if (w)
            w->weight = weight;
        return w;
    }
    BlockWord* word(const char* text)
    {
        BlockWord* found[2];
        return tv_findword(text, strlen(text), found, 2) == 1 ? found[0] : nullptr;
    }
    // Scans from a buffer of exactly the text's size, so that a read past
    // its end is caught.
    int scan(WordScore* ws, const std::string& text)
    {
        std::unique_ptr<char[]> buf(new char[text.size() ? text.size() : 1]);
        memcpy(buf.get(), text.data(), text.size());
        return content_scan(ws, buf.get(), (int)text.size());
    }
    std::string log()
    {
        alerts_run_pending();
        std::string s = slurp(log_name_);
        unlink(log_name_.c_str());
        log_files.last_date[0] = '\0';
        return s;
    }
    TempDir dir_{"policy_content"};
    std::string log_name_, backup_name_;
    LogFiles saved_log_{};
    uint32_t saved_flags_ = 0;
    OutputCapture out_;
};
}  // namespace

TEST_F(Content, ScoresAChunk)
{
    struct Case {
        const char* what;
        std::string text;
        int32_t score, words;
        int blocked;
    } cases[] = {
        {"first of 30 words, weight 1", "casino" + filler(29), 64, 30, 1},
        {"tenth of 30 words", filler(9) + " casino" + filler(20), 2, 30, 0},
        {"two weight-2 words first", "poker lotto" + filler(28), 2 * 64 + 2 * 32, 30, 1},
        {"20 words never block by score", "bingo" + filler(19), 640, 20, 0},
        {"21 words do", "bingo" + filler(20), 640, 21, 1},
        {"a no word cuts at once, score or not", "bingo x banned" + filler(30), 640, 2, 1},
        {"a no word cuts a short page", "x banned x", 0, 1, 1},
        {"a whitelisted word counts, adds nothing", "allowed" + filler(29), 0, 30, 0},
        {"a word allowed for a while adds nothing", "later" + filler(29), 0, 30, 0},
        {"a whitelisted no word passes", "pardoned" + filler(29), 0, 30, 0},
        {"tag names and attributes are no words", "<casino poker=bingo>" + filler(30), 0, 30, 0},
        {"the text between tags is", "<p class=casino>casino</p>" + filler(29), 64, 30, 1},
        {"a tag open at the end of the chunk", filler(30) + " <b casino", 0, 30, 0},
        {"no word character at all", "1234 5678 !!! ??? @@@ 99", 0, 0, 0},
        {"letters fold to lower case", "CaSiNo" + filler(29), 64, 30, 1},
        {"a longer word is another word", "casinos" + filler(29), 0, 30, 0},
        {"longer than any listed word", std::string(40, 'c') + "casino" + filler(29), 0, 30, 0},
        {"brackets are word characters", "[casino]" + filler(29), 0, 30, 0},
        {"digits part words", "casino1casino" + filler(28), 64 + 32, 30, 1},
        {"3 bytes are not scanned", "ban", 0, 0, 0},
        {"4 bytes are", "ban ", 0, 0, 1},
    };
    for (const Case& c : cases) {
        WordScore ws{};
        EXPECT_EQ(scan(&ws, c.text), c.blocked) << c.what;
        EXPECT_EQ(ws.score, c.score) << c.what;
        EXPECT_EQ(ws.words, c.words) << c.what;
    }
    EXPECT_FALSE(trapped());
}

TEST_F(Content, CloserWordsEarnMore)
{
    // The second listed word d words after the first.
    const int32_t added[] = {0, 32, 16, 8, 4, 2, 2, 2, 2};
    for (int d = 1; d <= 8; d++) {
        WordScore ws{};
        scan(&ws, "casino" + filler(d - 1) + " casino");
        EXPECT_EQ(ws.score, 64 + added[d]) << d;
        EXPECT_EQ(ws.lastscored, d) << d;
        EXPECT_EQ(ws.words, d + 1) << d;
    }
}

TEST_F(Content, UseCountersCountListedWordsThatScore)
{
    WordScore ws{};
    scan(&ws, "casino x CASINO allowed later poker");
    EXPECT_EQ(word("casino")->uses, 2u);
    EXPECT_EQ(word("poker")->uses, 1u);
    EXPECT_EQ(word("allowed")->uses, 0u);
    EXPECT_EQ(word("later")->uses, 0u);
    scan(&ws, "x banned poker");
    EXPECT_EQ(word("banned")->uses, 1u);
    EXPECT_EQ(word("poker")->uses, 1u);  // the scan ended at the no word
}

TEST_F(Content, ScanningOffChangesNothing)
{
    params.config_flags &= ~CF_CONTENT_SCAN;
    WordScore ws{5, 3, 40};
    EXPECT_EQ(scan(&ws, "banned casino poker" + filler(30)), 0);
    EXPECT_EQ(ws.words, 5);
    EXPECT_EQ(ws.lastscored, 3);
    EXPECT_EQ(ws.score, 40);
    EXPECT_EQ(word("banned")->uses, 0u);
    EXPECT_EQ(word("casino")->uses, 0u);
}

TEST_F(Content, CountersCarryOverBetweenChunks)
{
    WordScore ws{};
    EXPECT_EQ(scan(&ws, filler(14) + " casino"), 0);  // 15 words: too few to judge
    EXPECT_EQ(ws.score, 2);
    EXPECT_EQ(ws.lastscored, 14);
    // Right after the last listed word of the previous chunk.
    EXPECT_EQ(scan(&ws, "casino" + filler(9)), 1);
    EXPECT_EQ(ws.score, 2 + 32);
    EXPECT_EQ(ws.words, 25);
}

TEST_F(Content, ReadsNothingPastTheChunk)
{
    std::string text = filler(25) + " casino";
    WordScore ws{};
    std::unique_ptr<char[]> buf(new char[text.size()]);
    memcpy(buf.get(), text.data(), text.size());
    // Only "cas" of the listed word lies in the chunk.
    EXPECT_EQ(content_scan(&ws, buf.get(), (int)text.size() - 3), 0);
    EXPECT_EQ(ws.words, 26);
    EXPECT_EQ(ws.score, 0);
    WordScore open_tag{};
    EXPECT_EQ(scan(&open_tag, filler(25) + " <"), 0);
    EXPECT_EQ(open_tag.words, 25);
}

TEST_F(Content, HugeCountsStayInRange)
{
    WordScore ws{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX - 5};
    EXPECT_EQ(scan(&ws, "bingo bingo bingo"), 1);
    EXPECT_EQ(ws.score, INT32_MAX);
    EXPECT_EQ(ws.words, INT32_MAX);
    EXPECT_EQ(ws.lastscored, INT32_MAX);
}

TEST_F(Content, BlockListsTheServerAndItsName)
{
    WordScore ws{30, 0, 64};
    BlockedIp* ip = content_block(ip4(192, 0, 2, 9), "http://www.example.com/page.html", &ws);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(tv_findip(ip4(192, 0, 2, 9)), ip);
    EXPECT_EQ(ip->origin, BO_RUN);
    EXPECT_EQ(ip->bi.reason, reason_content());
    EXPECT_EQ(ip->bi.status, BK_IPADDR);
    EXPECT_EQ(ip->bi.community, local());
    BlockedName* n = tv_findname("www.example.com");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->bi.reason, reason_content());
    EXPECT_EQ(n->bi.status, BK_NAME);
    EXPECT_EQ(n->ips, ip);
    EXPECT_EQ(ip->owner, n);
    EXPECT_EQ(ip->nextip, nullptr);
    EXPECT_EQ(local()->entry_count, 9u + 2u);  // the words, then these two
    EXPECT_NE(log().find("page \"http://www.example.com/page.html\" blocked, due to content, score:64 words:30\n"),
              std::string::npos);
    EXPECT_FALSE(trapped());
}

TEST_F(Content, TheNameIsTheHostOfThePageAddress)
{
    struct Case {
        const char* url;
        const char* name;  // none when no name entry is made
    } cases[] = {
        {"http://a.example.com/x/y.html", "a.example.com"},
        {"http://b.example.com?q=1", "b.example.com"},
        {"http://c.example.com", "c.example.com"},
        {"http://D.Example.com/", "D.Example.com"},
        {"http:///nohost", nullptr},
        // A page asked for by address: no name entry of the dotted text (the
        // file would read it back as a second entry of the address).
        {"http://198.51.100.7/page.html", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        blocklists_clear();
        WordScore ws{25, 0, 70};
        BlockedIp* ip = content_block(ip4(198, 51, 100, 7), c.url, &ws);
        ASSERT_NE(ip, nullptr) << c.url;
        if (!c.name) {
            EXPECT_EQ(ip->owner, nullptr) << c.url;
            EXPECT_EQ(set_count(&blocklists), 1u) << c.url;
            continue;
        }
        ASSERT_NE(ip->owner, nullptr) << c.url;
        EXPECT_STREQ(ip->owner->name, c.name);
    }
    std::string lines = log();
    EXPECT_NE(lines.find("page \"198.51.100.7\" blocked, due to content, score:70 words:25\n"), std::string::npos);
    EXPECT_NE(lines.find("page \"http://b.example.com?q=1\" blocked"), std::string::npos);
}

TEST_F(Content, AnAddressAlreadyListedKeepsItsEntry)
{
    struct Case {
        int access;  // tv_setaccess minutes of the listed address; 0 blocked
        uint32_t whitelist;
    } cases[] = {{0, 0}, {-1, BS_WHITELIST}, {10, 0}};
    for (const Case& c : cases) {
        blocklists_clear();
        BlockedIp* listed = tv_newip(ip4(192, 0, 2, 9), nullptr, BO_FILE, local());
        ASSERT_NE(listed, nullptr);
        tv_setreason(listed, reason_byname("Ads"));
        tv_setaccess(listed, c.access);
        uint32_t timer = listed->bi.timer;
        uint32_t count = local()->entry_count;
        log();
        WordScore ws{40, 3, 90};
        BlockedIp* ip = content_block(ip4(192, 0, 2, 9), "http://ads.example.net/x", &ws);
        ASSERT_EQ(ip, listed) << c.access;
        EXPECT_EQ(ip->bi.reason, reason_content());
        EXPECT_EQ(ip->origin, BO_FILE);
        EXPECT_EQ(ip->bi.status & BS_WHITELIST, c.whitelist);
        EXPECT_EQ(ip->bi.timer, timer);
        EXPECT_EQ(local()->entry_count, count + 1);  // the name alone
        BlockedName* n = tv_findname("ads.example.net");
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->bi.reason, reason_content());
        EXPECT_EQ(n->bi.status, BK_NAME | c.whitelist);
        EXPECT_EQ(n->bi.timer, timer);
        EXPECT_EQ(n->ips, ip);
        std::string lines = log();
        EXPECT_EQ(lines.find("Duplicate"), std::string::npos) << lines;
        EXPECT_NE(lines.find("blocked, due to content, score:90 words:40"), std::string::npos);
    }
    EXPECT_FALSE(trapped());
}

TEST_F(Content, TheAddressJoinsTheListedNameOnce)
{
    BlockedName* n = tv_newname("www.example.com", local());
    BlockedIp* other = tv_newip(ip4(192, 0, 2, 20), nullptr, BO_RUN, local());
    ASSERT_TRUE(n && other);
    ASSERT_EQ(tv_linkip(n, other), 0);
    WordScore ws{30, 0, 64};
    BlockedIp* ip = content_block(ip4(192, 0, 2, 9), "http://www.example.com/a", &ws);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(content_block(ip4(192, 0, 2, 9), "http://WWW.example.com/b", &ws), ip);
    EXPECT_EQ(tv_findname("www.example.com"), n);
    ASSERT_EQ(n->ips, ip);  // ascending
    EXPECT_EQ(ip->nextip, other);
    EXPECT_EQ(other->nextip, nullptr);
    EXPECT_EQ(n->bi.reason, reason_content());
    EXPECT_EQ(set_count(&blocklists), 9u + 3u);
}

TEST_F(Content, ConsoleScoresAFile)
{
    std::string piece_edge = std::string(197, ' ') + "casino" + filler(25);  // split at byte 200
    struct Case {
        std::string text;
        const char* expect;
    } cases[] = {
        {"casino" + std::string(194, ' ') + filler(150), "weight: 64 in 151 words\n"},
        {piece_edge, "weight: 0 in 27 words\n"},
        {"", "weight: 0 in 0 words\n"},
    };
    std::string file = dir_.file("page.txt");
    for (const Case& c : cases) {
        spit(file, c.text);
        OutputCapture::console().clear();
        EXPECT_EQ(console_dispatch(("content " + file).c_str()), 0);
        EXPECT_NE(OutputCapture::console().find(c.expect), std::string::npos) << OutputCapture::console();
    }
    OutputCapture::console().clear();
    EXPECT_NE(cmd_content(nullptr, ""), 0);
    EXPECT_EQ(OutputCapture::console(), "Please specify name of file to filter\n");
    OutputCapture::console().clear();
    std::string missing = dir_.file("missing.txt");
    EXPECT_NE(cmd_content(nullptr, missing.c_str()), 0);
    EXPECT_EQ(OutputCapture::console(), "Can't open file " + missing + "\n");
}
