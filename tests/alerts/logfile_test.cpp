#include "alerts/logfile.h"
#include "../planted.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../runtime/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int64_t utc(int y, int mon, int d, int h, int mi, int s)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return (int64_t)timegm(&tm);
}

class LogFile : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        name_ = dir_.file("tarvik.log");
        backup_ = dir_.file("tarvikbk.log");
        lf_ = LogFiles{name_.c_str(), backup_.c_str(), "", -1, false, 0, false, {}};
    }
    OutputCapture out_;
    TempDir dir_{"logfile_test"};
    std::string name_, backup_;
    LogFiles lf_;
};

TEST_F(LogFile, DateLineStampsAndBlanks)
{
    int64_t t = utc(2025, 3, 7, 9, 5, 2);
    EXPECT_TRUE(log_write(&lf_, "first\n", t, 40));
    EXPECT_TRUE(log_write(&lf_, "same tick\n", t, 40));
    EXPECT_TRUE(log_write(&lf_, "next tick\n", t + 1, 41));
    // After midnight the date line comes again.
    EXPECT_TRUE(log_write(&lf_, "tomorrow\n", utc(2025, 3, 8, 0, 0, 1), 1600000));
    EXPECT_EQ(slurp(name_), "Date: 3-7-2025, UTC\n"
                            "9:5:2: first\n"
                            "   same tick\n"
                            "9:5:3: next tick\n"
                            "Date: 3-8-2025, UTC\n"
                            "0:0:1: tomorrow\n");
}

TEST_F(LogFile, LongFileIsSwappedOutBeforeTheNextLine)
{
    int64_t t = utc(2025, 1, 2, 3, 4, 5);
    std::string full(LOG_LIMIT, 'x');
    spit(name_, full);
    spit(backup_, "previous generation\n");
    // At the limit the file is still used.
    EXPECT_TRUE(log_write(&lf_, "at limit\n", t, 1));
    std::string grown = slurp(name_);
    EXPECT_EQ(grown, full + "Date: 1-2-2025, UTC\n3:4:5: at limit\n");
    EXPECT_EQ(slurp(backup_), "previous generation\n");
    // Past it the next line starts a fresh file; the older backup is gone.
    EXPECT_TRUE(log_write(&lf_, "fresh\n", t + 1, 2));
    EXPECT_EQ(slurp(backup_), grown);
    EXPECT_EQ(slurp(name_), "3:4:6: fresh\n");
}

TEST_F(LogFile, UnopenableFileDropsLinesAndReportsNowAndThen)
{
    ASSERT_EQ(mkdir(name_.c_str(), 0755), 0);  // refused even to root
    int64_t t = utc(2025, 1, 2, 3, 4, 5);
    EXPECT_FALSE(log_write(&lf_, "lost 1\n", t, 100));
    EXPECT_FALSE(log_write(&lf_, "lost 2\n", t, 200));
    EXPECT_FALSE(log_write(&lf_, "lost 3\n", t, 100 + 1079));
    // Why, once; that it failed, once a minute.
    std::string why = "log file " + name_ + " is a link or not a regular file: not written\n";
    std::string expect = "unable to open log file " + name_ + "\n";
    EXPECT_EQ(OutputCapture::console(), why + expect);
    EXPECT_FALSE(log_write(&lf_, "lost 4\n", t, 100 + 1080));
    EXPECT_EQ(OutputCapture::console(), why + expect + expect);
}

TEST_F(LogFile, PlantedNameIsNeverWrittenThrough)
{
    std::string outside = dir_.file("outside.txt");
    int64_t t = utc(2025, 1, 2, 3, 4, 5);
    for (const Planted& c : PLANTED) {
        SCOPED_TRACE(c.what);
        spit(outside, "marker\n");
        c.plant(name_, outside);
        OutputCapture::console().clear();
        lf_ = LogFiles{name_.c_str(), backup_.c_str(), "", -1, false, 0, false, {}};
        for (uint32_t tick = 1; tick <= 3; tick++)
            EXPECT_FALSE(log_write(&lf_, "line\n", t, tick * 2000));
        EXPECT_EQ(slurp(outside), "marker\n");
        EXPECT_FALSE(access((outside + ".new").c_str(), F_OK) == 0);
        // Said once however many lines are lost.
        const std::string& said = OutputCapture::console();
        std::string why = "log file " + name_ + " is a link or not a regular file: not written\n";
        EXPECT_EQ(said.find(why), said.rfind(why));
        EXPECT_NE(said.find(why), std::string::npos) << said;
        // Once it is gone the log is written again, and a later refusal is said again.
        ASSERT_EQ(unlink(name_.c_str()), 0);
        EXPECT_TRUE(log_write(&lf_, "back\n", t, 9000));
        ASSERT_EQ(unlink(name_.c_str()), 0);
    }
}

TEST_F(LogFile, OneStreamServesLineAfterLine)
{
    int64_t t = utc(2025, 1, 2, 3, 4, 5);
    ASSERT_TRUE(log_write(&lf_, "first\n", t, 1));
    FILE* kept = lf_.kept.f;
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(log_write(&lf_, "second\n", t, 2));
    EXPECT_EQ(lf_.kept.f, kept);
    EXPECT_EQ(slurp(name_), "Date: 1-2-2025, UTC\n3:4:5: first\n3:4:5: second\n");
}

// What may happen to the file under the name between two lines while the
// stream stays open: the next line follows the name, never another file.
TEST_F(LogFile, NextLineFollowsTheNameAfterARotation)
{
    int64_t t = utc(2025, 1, 2, 3, 4, 5);
    std::string rotated = dir_.file("tarvik.log.1");
    std::string outside = dir_.file("outside.txt");
    struct Case {
        const char* what;
        void (*between)(const std::string& name, const std::string& rotated, const std::string& outside);
        bool second_written;  // to a file under the name
    } cases[] = {
        {"renamed away", [](const std::string& n, const std::string& r, const std::string&) { rename(n.c_str(), r.c_str()); },
         true},
        {"removed", [](const std::string& n, const std::string&, const std::string&) { unlink(n.c_str()); }, true},
        {"mode widened", [](const std::string& n, const std::string&, const std::string&) { chmod(n.c_str(), 0666); },
         true},
        {"replaced by a link",
         [](const std::string& n, const std::string& r, const std::string& o) {
             rename(n.c_str(), r.c_str());
             symlink(o.c_str(), n.c_str());
         },
         false},
        {"given a second name", [](const std::string& n, const std::string&, const std::string& o) {
             unlink(o.c_str());
             link(n.c_str(), o.c_str());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(name_.c_str());
        unlink(rotated.c_str());
        spit(outside, "marker\n");
        lf_ = LogFiles{name_.c_str(), backup_.c_str(), "", -1, false, 0, false, {}};
        ASSERT_TRUE(log_write(&lf_, "first\n", t, 1));
        c.between(name_, rotated, outside);
        std::string outside_before = slurp(outside);
        EXPECT_EQ(log_write(&lf_, "second\n", t, 2), c.second_written);
        EXPECT_EQ(slurp(outside), outside_before);
        if (access(rotated.c_str(), F_OK) == 0) {
            EXPECT_EQ(slurp(rotated), "Date: 1-2-2025, UTC\n3:4:5: first\n") << "rotated whole, nothing after";
        }
        if (c.second_written) {
            EXPECT_NE(slurp(name_).find("3:4:5: second\n"), std::string::npos) << slurp(name_);
            struct stat st;
            ASSERT_EQ(stat(name_.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        unlink(name_.c_str());
    }
}

TEST_F(LogFile, WiderModeIsNarrowedOnTheNextLine)
{
    spit(name_, "old\n");
    ASSERT_EQ(chmod(name_.c_str(), 0666), 0);
    EXPECT_TRUE(log_write(&lf_, "new\n", utc(2025, 1, 2, 3, 4, 5), 1));
    struct stat st;
    ASSERT_EQ(stat(name_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(name_).rfind("old\n", 0), 0u);
}

TEST_F(LogFile, SwapThatCannotHappenGivesUpAfterFourPasses)
{
    std::string full(LOG_LIMIT + 1, 'y');
    spit(name_, full);
    // A backup that can be neither removed nor replaced.
    ASSERT_EQ(mkdir(backup_.c_str(), 0755), 0);
    spit(backup_ + "/keep", "k");
    EXPECT_FALSE(log_write(&lf_, "dropped\n", utc(2025, 1, 2, 3, 4, 5), 7));
    const std::string& c = OutputCapture::console();
    EXPECT_EQ(c.rfind("tv_setlogfile: Can't swap out log\nwarning: trap at file ", 0), 0u) << c;
    EXPECT_EQ(slurp(name_), full);
}
}  // namespace
