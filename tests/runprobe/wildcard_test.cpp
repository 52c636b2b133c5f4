#include "wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The matcher's definition, word for word: walk both; '?' or a literal takes
// one text character; '*' with text left either matches nothing or takes one
// character and stays; '*' with no text left is skipped.
bool recursive_match(const char* p, const char* t)
{
    if (*p == '\0')
        return *t == '\0';
    if (*p == '*') {
        if (*t == '\0')
            return recursive_match(p + 1, t);
        return recursive_match(p + 1, t) || recursive_match(p, t + 1);
    }
    if (*t == '\0')
        return false;
    if (*p == '?' || *p == *t)
        return recursive_match(p + 1, t + 1);
    return false;
}

TEST(Wildcard, MatchesTheCasesOfTheCheck)
{
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"A*", "A", true},
        {"A*", "ABC", true},
        {"A*", "BA", false},
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"A?C", "ABBC", false},
        {"*", "", true},
        {"**", "", true},
        {"", "", true},
        {"", "A", false},
        {"?", "", false},
        {"*TARVIK*", "TARVIK MESSAGES", true},
        {"*TARVIK*", "SETUP - TARVIK", true},
        {"*TARVIK*", "TARVI", false},
        {"*MESSAGES", "TARVIK MESSAGES", true},
        {"*MESSAGES", "TARVIK MESSAGES ", false},
        {"TARVIKCLASS", "TARVIKCLASS", true},
        {"TARVIKCLASS", "TARVIKCLASSX", false},
        {"*A*B", "AXBXB", true},
        {"*A*B", "AXBXBA", false},
        {"A*B*C", "ABBBC", true},
        {"A*?", "A", false},
        {"A*?", "AB", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.pattern + "' against '" + c.text + "'");
        EXPECT_EQ(rp_match(c.pattern, c.text), c.match);
        EXPECT_EQ(recursive_match(c.pattern, c.text), c.match);
    }
}

TEST(Wildcard, AgreesWithTheRecursiveDefinition)
{
    std::mt19937 rng(20270103);
    const char pattern_chars[] = "ab*?";
    const char text_chars[] = "abc";
    int matched = 0;
    for (int i = 0; i < 200000; i++) {
        std::string p(rng() % 9, ' '), t(rng() % 11, ' ');
        for (char& c : p)
            c = pattern_chars[rng() % 4];
        for (char& c : t)
            c = text_chars[rng() % 3];
        bool want = recursive_match(p.c_str(), t.c_str());
        ASSERT_EQ(rp_match(p.c_str(), t.c_str()), want) << "'" << p << "' against '" << t << "'";
        matched += want;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matched, 20000);
    EXPECT_LT(matched, 180000);
}

// Thirty stars against a full title that they do not match: the recursive
// definition tries more ways than can ever finish; the matcher is done at once
// (a run that hangs here is stopped by the test's time-out).
TEST(Wildcard, ManyStarsAgainstALongTitleEnd)
{
    std::string pattern;
    for (int i = 0; i < 30; i++)
        pattern += "*A";
    pattern += "B";
    std::string title(255, 'A');
    EXPECT_FALSE(rp_match(pattern.c_str(), title.c_str()));
    title.back() = 'B';
    EXPECT_TRUE(rp_match(pattern.c_str(), title.c_str()));
    EXPECT_TRUE(rp_match(std::string(30, '*').c_str(), title.c_str()));
}

TEST(Wildcard, UpcaseTouchesOnlyAsciiLetters)
{
    char text[] = "Tarvik messages-1 \xc3\xa9t\xe9 z{";
    rp_upcase(text);
    EXPECT_STREQ(text, "TARVIK MESSAGES-1 \xc3\xa9T\xe9 Z{");
}

}  // namespace
