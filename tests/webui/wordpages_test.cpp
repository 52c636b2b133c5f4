// The content words page and its forms against the live word table.
#include "../policy/fixture.h"
#include "pagerun.h"
#include "pages.h"
#include "../tempdir.h"
#include "../runtime/capture.h"
#include "config/params.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/ssi.h"
#include "webui/pagedir.h"
#include "webui/blockcells.h"
#include "webui/viruspage.h"
#include "webui/wordpages.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
class WordPages : public PolicyTest {
protected:
    using Include = int (*)(WebSession*, OpenFile*);
    using Form = const char* (*)(WebSession*);

    void SetUp() override
    {
        PolicyTest::SetUp();
        params_reset();
    }
    void TearDown() override
    {
        liststate_reset();
        params_reset();
        PolicyTest::TearDown();
    }
    static std::string queued(const WebSession* s) { return page_queued(s); }
    std::string run(Include fn, const std::string& args) { return page_include(fn, args.c_str()); }
    // The handler's error text, or "show " and the page it showed.
    std::string form(Form fn, const std::string& args)
    {
        WebSession* s = wi_newsess();
        if (!args.empty())
            wi_parseargs(s, args.c_str());
        const char* self = s->target;
        const char* err = fn(s);
        std::string r = err ? err : (s->target && s->target != self ? std::string("show ") + s->target : "");
        wi_delsess(s);
        return r;
    }
    BlockWord* word(const char* text, int32_t weight)
    {
        BlockWord* w = new_word(text, local());
        EXPECT_NE(w, nullptr) << text;
        if (w)
            w->weight = weight;
        return w;
    }
    static BlockWord* find(const char* text)
    {
        BlockWord* found[4];
        int n = tv_findword(text, strlen(text), found, 4);
        return n > 0 ? found[0] : nullptr;
    }
    RegisteredPages pages_;
};
}  // namespace

TEST_F(WordPages, AddWord)
{
    EXPECT_EQ(form(addword_cgi, "add_word=Casino&add_weight=7"), "show content.htm");
    BlockWord* w = find("casino");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->weight, 7);
    struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"add_word=casino&add_weight=3", "Word is already in database"},
        {"add_word=CASINO&add_weight=3", "Word is already in database"},
        {"add_weight=3", "bad add_word"},
        {"add_word=poker", "bad add_weight"},
        {"add_word=poker&add_weight=lots", "bad add_weight"},
    };
    for (auto& k : cases)
        EXPECT_EQ(form(addword_cgi, k.args), k.error) << k.args;
    EXPECT_EQ(w->weight, 7);
    EXPECT_EQ(find("poker"), nullptr);
}

TEST_F(WordPages, EditWord)
{
    BlockWord* w = word("casino", 3);
    struct {
        const char* args;
        const char* result;
        int32_t weight;  // of casino afterwards
    } cases[] = {
        {"thisword=casino&opcode=set&weight=8", "show content.htm", 8},
        {"thisword=Casino&opcode=set&weight=X", "show content.htm", WORD_BLOCKS},
        {"thisword=casino&opcode=set&weight=2", "show content.htm", 2},
        {"thisword=casino&opcode=set&weight=x", "show content.htm", WORD_BLOCKS},
        {"thisword=casino&opcode=set", "Weight value not set", WORD_BLOCKS},
        {"thisword=casino&opcode=set&weight=", "Weight value not set", WORD_BLOCKS},
        {"thisword=poker&opcode=set&weight=4", "Content word database error", WORD_BLOCKS},
        {"thisword=poker&opcode=wdelete", "Content word database error", WORD_BLOCKS},
        {"thisword=casino&opcode=zap", "bad opcode", WORD_BLOCKS},
        {"thisword=casino", "bad opcode", WORD_BLOCKS},
        {"opcode=set&weight=4", "bad editword", WORD_BLOCKS},
    };
    for (auto& k : cases) {
        EXPECT_EQ(form(editword_cgi, k.args), k.result) << k.args;
        EXPECT_EQ(w->weight, k.weight) << k.args;
    }
    EXPECT_EQ(form(editword_cgi, "thisword=casino&opcode=wdelete"), "show content.htm");
    EXPECT_EQ(find("casino"), nullptr);
}

TEST_F(WordPages, ToggleSwitchesContentScanningAndSaves)
{
    TempDir dir("wordpages_toggle", TempDir::Enter);
    uint32_t before = params.config_flags;
    // The toggle wins over the word fields of the same request.
    EXPECT_EQ(form(editword_cgi, "cc_toggle=on&thisword=nothing&opcode=zap"), "show content.htm");
    EXPECT_EQ(params.config_flags, before ^ CF_CONTENT_SCAN);
    struct stat st;
    EXPECT_EQ(stat(PARAMS_FILE, &st), 0);
    EXPECT_EQ(form(editword_cgi, "cc_toggle=on"), "show content.htm");
    EXPECT_EQ(params.config_flags, before);
}

TEST_F(WordPages, ListSortedWithRowBreaks)
{
    EXPECT_EQ(run(listwords_ssi, ""), "");
    const char* texts[] = {"kilo", "alpha", "juliet", "echo", "bravo", "india", "golf",
                           "delta", "hotel", "charlie", "foxtrot"};
    for (const char* t : texts)
        word(t, 5);
    find("echo")->weight = WORD_BLOCKS;
    std::string out = run(listwords_ssi, "");
    // Each word's label, in order, with a row break after every fifth.
    std::vector<std::string> seen;
    std::string breaks;
    size_t p = 0;
    while (true) {
        size_t cell = out.find("')\" >", p);
        size_t brk = out.find("</tr><tr class=\"", p);
        if (cell == std::string::npos && brk == std::string::npos)
            break;
        if (brk < cell) {
            size_t q = brk + 16;
            breaks += std::to_string(seen.size()) + out.substr(q, out.find('"', q) - q) + " ";
            p = brk + 1;
            continue;
        }
        size_t start = cell + 5;
        seen.push_back(out.substr(start, out.find("</a>", start) - start));
        p = start;
    }
    std::vector<std::string> sorted = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                       "golf", "hotel", "india", "juliet", "kilo"};
    EXPECT_EQ(seen, sorted);
    EXPECT_EQ(breaks, "5blockingtint 10blanktint ");
    EXPECT_NE(out.find("<td bgcolor=#FFFFFF >&nbsp;</td><td><a href=\"foo.htm\" onClick=\"clickword('echo', 'X')\" "
                       ">echo</a></td><td title=\"Any page containing this word is blocked\">X</td>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("clickword('golf', '5')\" >golf</a></td><td title=\"range: 1-10\">5</td>\n"),
              std::string::npos)
        << out;
}

TEST_F(WordPages, ListShowsTheSelectedCommunity)
{
    Community other{};
    snprintf(other.name, sizeof other.name, "other");
    word("casino", 5);
    ASSERT_NE(new_word("poker", &other), nullptr);
    struct {
        Community* selected;
        bool casino, poker;
    } cases[] = {{nullptr, true, true}, {local(), true, false}, {&other, false, true}};
    for (auto& k : cases) {
        liststate.community = k.selected;
        std::string out = run(listwords_ssi, "");
        EXPECT_EQ(out.find(">casino</a>") != std::string::npos, k.casino) << out;
        EXPECT_EQ(out.find(">poker</a>") != std::string::npos, k.poker) << out;
    }
    blocklists_clear();
}

TEST_F(WordPages, SpecialCharactersAreEscaped)
{
    word("<b>&\"x'", 4);
    std::string out = run(listwords_ssi, "");
    // The script string, then the attribute, then the link text.
    EXPECT_NE(out.find("clickword('\\x3cb\\x3e\\x26\\&quot;x\\&#39;', '4')\" >&lt;b&gt;&amp;&quot;x&#39;</a>"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("<b>"), std::string::npos);
    EXPECT_EQ(run(worddata_ssi, "arg=word&thisword=%3Cb%3E%26%22x'"), "&lt;b&gt;&amp;&quot;x&#39;");
    EXPECT_EQ(run(worddata_ssi, "arg=weight&thisword=%3Cb%3E%26%22x'"), "4");
}

TEST_F(WordPages, WordData)
{
    word("casino", 6);
    word("poker", WORD_BLOCKS);
    struct {
        const char* args;
        const char* text;
    } cases[] = {
        {"arg=weight&thisword=casino", "6"}, {"arg=weight&thisword=POKER", "X"},
        {"arg=word&thisword=Casino", "Casino"}, {"arg=weight&thisword=dice", ""},
        {"arg=weight", ""}, {"arg=x&thisword=casino", ""}, {"thisword=casino", ""},
    };
    for (auto& k : cases)
        EXPECT_EQ(run(worddata_ssi, k.args), k.text) << k.args;
}

TEST_F(WordPages, EmptyVirusAndMailLists)
{
    EXPECT_EQ(run(viruslist_ssi, "name=%3Cworm%3E"),
              "<input type=hidden name=\"oldname\" value=\"&lt;worm&gt;\" >\n Results for \"&lt;worm&gt;\":<br><center>"
              "<table border=0 width=90% cellspacing=0 cellpadding=2  ><tr><td>No matching virus names found.</td></tr>"
              "</table>");
    EXPECT_EQ(run(lastupdate_ssi, ""), "No updates.");
    EXPECT_EQ(run(pcllist_ssi, ""),
              "<tr><td class=\"emailtint\" align=center colspan=5 >No POP clients detected</td></tr>");
    EXPECT_EQ(run(pcluser_ssi, "pcl=1"), "");
}

// The page and its forms hold the index lock while they use the word they
// found; the block-list routines they call then must not take it again.
TEST_F(WordPages, PageAndFormsTakeTheIndexLockOnce)
{
    word("casino", 3);
    word("poker", 5);
    struct {
        Include page;  // an include routine, else
        Form handler;  // a form handler
        const char* args;
        const char* shows;  // part of what it printed, or its result
    } cases[] = {
        {listwords_ssi, nullptr, "", ">casino</a>"},
        {worddata_ssi, nullptr, "arg=weight&thisword=poker", "5"},
        {nullptr, addword_cgi, "add_word=dice&add_weight=4", "show content.htm"},
        {nullptr, editword_cgi, "thisword=dice&opcode=set&weight=9", "show content.htm"},
        {nullptr, editword_cgi, "thisword=poker&opcode=wdelete", "show content.htm"},
    };
    OutputCapture capture;
    for (auto& k : cases) {
        OutputCapture::console().clear();
        std::string out = k.page ? run(k.page, k.args) : form(k.handler, k.args);
        EXPECT_NE(out.find(k.shows), std::string::npos) << k.args << ": " << out;
        EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos) << k.args << ": " << OutputCapture::console();
    }
    ASSERT_NE(find("dice"), nullptr);
    EXPECT_EQ(find("dice")->weight, 9);
    EXPECT_EQ(find("poker"), nullptr);
}
