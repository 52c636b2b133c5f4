#include "alerts/logfile.h"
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
        lf_ = LogFiles{name_.c_str(), backup_.c_str(), "", -1, false, 0};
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
    std::string expect = "unable to open log file " + name_ + "\n";
    EXPECT_EQ(OutputCapture::console(), expect);
    EXPECT_FALSE(log_write(&lf_, "lost 4\n", t, 100 + 1080));
    EXPECT_EQ(OutputCapture::console(), expect + expect);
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
