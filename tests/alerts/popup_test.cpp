#include "alerts/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::string reflow(const std::string& in, size_t extra = 32)
{
    std::vector<char> out(in.size() + extra, '\x7f');
    popup_reflow(in.c_str(), out.data(), out.size());
    return std::string(out.data());
}

TEST(PopupReflow, Cases)
{
    std::string w49 = std::string(44, 'a') + " bbbb";  // 49 characters
    struct Case {
        std::string in, out;
    } cases[] = {
        {"short text", "short text"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb\n", "a\r\nb\r\n"},
        {w49, w49},
        // The 50th character moves the last word onto a new line.
        {w49 + "c", std::string(44, 'a') + " \r\nbbbbc"},
        // A line end restarts the column.
        {"x\n" + w49, "x\r\n" + w49},
        // Without a blank to break at, the rest stays as it is.
        {std::string(60, 'z') + " tail", std::string(60, 'z') + " tail"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reflow(c.in), c.out) << c.in;
}

TEST(PopupReflow, LongTextGetsShortLinesAndKeepsItsWords)
{
    const char* text = "Big long string to test alarms display of strings without embedded linefeeds, on any other "
                       "text formatting.";
    std::string out = reflow(text);
    std::string joined;
    size_t start = 0;
    for (size_t p; (p = out.find("\r\n", start)) != std::string::npos; start = p + 2) {
        EXPECT_LT(p - start, 50u);
        joined += out.substr(start, p - start);
    }
    joined += out.substr(start);
    EXPECT_EQ(joined, text);
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(PopupReflow, StopsFourBytesBeforeTheEnd)
{
    char out[10];
    memset(out, 'q', sizeof out);
    popup_reflow("abcdefghijklmnop", out, sizeof out);
    EXPECT_STREQ(out, "abcdef");
    popup_reflow("a\nb", out, 5);  // no room for the line end
    EXPECT_STREQ(out, "a");
}
}  // namespace
