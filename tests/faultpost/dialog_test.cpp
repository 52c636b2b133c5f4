#include "dialog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace faultpost {
namespace {

TEST(DialogAnswer, TakesTheWordInAnyCaseAndNothingElse)
{
    const struct {
        const char* line;
        Answer answer;
    } cases[] = {
        {"ok", Answer::Ok},
        {"OK", Answer::Ok},
        {"oK", Answer::Ok},
        {"  ok\t", Answer::Ok},
        {"ok\r", Answer::Ok},  // a line typed on a terminal in CRLF mode
        {"cancel", Answer::Cancel},
        {"CaNcEl", Answer::Cancel},
        {"about", Answer::About},
        {"ABOUT", Answer::About},
        {"", Answer::Unknown},
        {"   ", Answer::Unknown},
        {"o", Answer::Unknown},
        {"okay", Answer::Unknown},
        {"o k", Answer::Unknown},
        {"ok cancel", Answer::Unknown},
        {"abort", Answer::Unknown},
        {"yes", Answer::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        EXPECT_EQ(parse_answer(c.line), c.answer);
    }
}

size_t count(const std::string& text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Dialog, ShowsCaptionAndTextBeforeTheFirstQuestion)
{
    std::istringstream in("cancel\n");
    std::ostringstream out;
    run_dialog(in, out);
    const std::string text = out.str();
    EXPECT_EQ(text.find("Helmagent Troubleshooter\n"), 0u) << text;
    size_t body = text.find(kDialogText);
    ASSERT_NE(body, std::string::npos) << text;
    EXPECT_LT(body, text.find(kPrompt));
}

TEST(Dialog, AsksUntilOkOrCancelAndTreatsEndOfInputAsCancel)
{
    const struct {
        const char* input;
        Choice choice;
        size_t prompts;
        size_t abouts;
        size_t unknowns;
    } cases[] = {
        {"ok\n", Choice::Ok, 1, 0, 0},
        {"ok", Choice::Ok, 1, 0, 0},  // last line without its newline
        {"Cancel\n", Choice::Cancel, 1, 0, 0},
        {"", Choice::Cancel, 1, 0, 0},
        {"ABOUT\nok\n", Choice::Ok, 2, 1, 0},
        {"about\nabout\ncancel\n", Choice::Cancel, 3, 2, 0},
        {"about\n", Choice::Cancel, 2, 1, 0},
        {"maybe\n\nok\n", Choice::Ok, 3, 0, 2},
        {"maybe\n", Choice::Cancel, 2, 0, 1},
        {"ok\ncancel\n", Choice::Ok, 1, 0, 0},  // the first answer closes the dialog
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\"");
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(run_dialog(in, out), c.choice);
        const std::string text = out.str();
        EXPECT_EQ(count(text, kPrompt), c.prompts) << text;
        EXPECT_EQ(count(text, "About faultpost: faultpost Version 1.0\n"), c.abouts) << text;
        EXPECT_EQ(count(text, "Unknown answer"), c.unknowns) << text;
    }
}

TEST(Dialog, UnknownAnswerIsEchoedTrimmed)
{
    std::istringstream in("  maybe later \r\n");
    std::ostringstream out;
    run_dialog(in, out);
    EXPECT_NE(out.str().find("Unknown answer \"maybe later\"."), std::string::npos) << out.str();
}

TEST(MessageBox, IsCaptionColonTextEndingInOneNewline)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"line\n", "Cap: line\n"},
        {"line", "Cap: line\n"},
        {"", "Cap: \n"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        show_box(err, "Cap", c.text);
        EXPECT_EQ(err.str(), c.shown);
    }
}

TEST(MessageBox, FailureTextNamesTheSupportAddress)
{
    EXPECT_EQ(failure_text("help@lan.test"),
              "Ouch, the Troubleshooter failed too. Please email the \n"
              "file \"dumplog.txt\" (which should be in your Helmagent \n"
              "program folder) to help@lan.test.\n");
}

}  // namespace
}  // namespace faultpost
