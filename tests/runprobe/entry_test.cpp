#include "runprobe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The installer's block as 64-bit Linux lays it out: the command-line pointer at byte 24.
struct Block {
    alignas(void*) unsigned char bytes[32] = {};
    explicit Block(const char* line) { memcpy(bytes + 24, &line, sizeof line); }
};

// Without a display there are no windows to wait for.
class EntryNoDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* d = getenv("DISPLAY"))
            saved_ = d, had_ = true;
        unsetenv("DISPLAY");
    }
    void TearDown() override
    {
        if (had_)
            setenv("DISPLAY", saved_.c_str(), 1);
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(EntryNoDisplay, MissingBlockOrLineOrPatternStops)
{
    EXPECT_EQ(AdvancedEntry(nullptr), 1);
    EXPECT_EQ(EntryPoint0(0, 0), 0);

    Block null_line(nullptr);
    EXPECT_EQ(AdvancedEntry(null_line.bytes), 1);
    EXPECT_EQ(EntryPoint0(0, 0), 0);

    for (const char* line : {"|", "", "||message|caption"}) {
        SCOPED_TRACE(line);
        Block b(line);
        testing::internal::CaptureStderr();
        EXPECT_EQ(AdvancedEntry(b.bytes), 1);
        EXPECT_EQ(EntryPoint0(0, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Severe: Invalid DLL command line - neither window title or class specified\n");
    }
}

TEST_F(EntryNoDisplay, AnyPatternPassesWithNoWindows)
{
    for (const char* line : {"*", "*TARVIK*", "|*", "a|b|Please close it|Setup"}) {
        SCOPED_TRACE(line);
        Block b(line);
        testing::internal::CaptureStderr();
        AdvancedEntry(b.bytes);
        EXPECT_EQ(EntryPoint0(0, 0), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no box
    }
}

}  // namespace
