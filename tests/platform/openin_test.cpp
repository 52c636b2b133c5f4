// Files opened by name inside a directory: which links and kinds of file get
// through, for the opener and for the ones built on it.
#include "platform/crashfile.h"
#include "platform/diskfile.h"
#include "platform/openin.h"
#include "../tempdir.h"
#include "../textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// d/ with a file, a link to it and a FIFO; dlink, a link to d; plain, a file.
struct Tree : TempDir {
    Tree() : TempDir("tvplat")
    {
        const fs::path& path = this->path();
        fs::create_directory(path / "d");
        spit(path / "d" / "file", "data");
        fs::create_symlink(path / "d" / "file", path / "d" / "link");
        mkfifo((path / "d" / "fifo").c_str(), 0600);
        fs::create_directory_symlink(path / "d", path / "dlink");
        spit(path / "plain", "x");
    }
    std::string at(const char* p) const { return file(p); }
};

std::string read_all(int fd)
{
    std::string s;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, (size_t)n);
    return s;
}

bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
}  // namespace

TEST(OpenIn, FollowsOnlyWhatItIsAllowedTo)
{
    Tree t;
    struct Case {
        const char* dir;
        int dir_flags;
        const char* name;
        int err;  // 0: opens and reads "data"
    };
    const Case cases[] = {
        {"d", O_NOFOLLOW, "file", 0},
        {"d", O_NOFOLLOW, "link", ELOOP},
        {"dlink", O_NOFOLLOW, "file", ENOTDIR},
        {"dlink", 0, "file", 0},
        {"missing", 0, "file", ENOENT},
        {"plain", 0, "file", ENOTDIR},
        {"d", 0, "missing", ENOENT},  // the errno of the file, not of closing the directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "/" + c.name);
        errno = 0;
        int fd = plat_open_in(t.at(c.dir).c_str(), c.dir_flags, c.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (c.err) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.err);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_all(fd), "data");
        close(fd);
    }
}

TEST(OpenIn, CreatesWithTheModeGiven)
{
    Tree t;
    mode_t mask = umask(0);
    umask(mask);
    int fd = plat_open_in(t.at("d").c_str(), 0, "new", O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(t.at("d/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
}

TEST(OpenIn, DiskFilesNeverThroughALinkAndOnlyRegular)
{
    Tree t;
    struct Case {
        const char* dir;
        const char* name;
        int rc;  // 0: opens
    };
    const Case cases[] = {
        {"d", "file", 0},        {"d", "link", -ELOOP},       {"dlink", "file", -ENOTDIR},
        {"d", "fifo", -EACCES},  {"d", "missing", -ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "/" + c.name);
        int fd = plat_file_open_in(t.at(c.dir).c_str(), c.name);
        if (c.rc) {
            EXPECT_EQ(fd, c.rc);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(cloexec(fd));
        EXPECT_EQ(read_all(fd), "data");
        plat_file_close(fd);
    }
}

TEST(OpenIn, TheReportGoesThroughALinkedDirectory)
{
    Tree t;
    int fd = plat_report_create(t.at("dlink").c_str(), "dumplog.txt");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(cloexec(fd));
    ASSERT_EQ(plat_report_write(fd, "r", 1), 0);
    ASSERT_EQ(plat_report_close(fd), 0);
    EXPECT_EQ(slurp(t.at("d/dumplog.txt")), "r");
}

TEST(OpenIn, OwnFilesNeverThroughALinkAndOnlyRegular)
{
    Tree t;
    fs::create_hard_link(t.at("d/file"), t.at("d/hard"));
    fs::create_symlink(t.at("d/new"), t.at("d/dangling"));
    fs::create_directory(t.at("d/dir"));
    struct Case {
        const char* name;
        int rc_read, rc_append;  // 0: opens
    };
    const Case cases[] = {
        {"d/file", -EACCES, -EACCES},  // has a second name, "hard"
        {"d/link", -ELOOP, -ELOOP},
        {"d/dangling", -ELOOP, -ELOOP},
        {"d/fifo", -EACCES, -EACCES},
        {"d/dir", -EACCES, -EACCES},
        {"d/missing", -ENOENT, 0},
        {"plain", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool append : {false, true}) {
            int fd = plat_open_own(t.at(c.name).c_str(), append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY);
            int want = append ? c.rc_append : c.rc_read;
            if (want) {
                EXPECT_EQ(fd, want) << append;
                continue;
            }
            ASSERT_GE(fd, 0) << append;
            EXPECT_TRUE(cloexec(fd));
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            close(fd);
        }
    }
    EXPECT_EQ(slurp(t.at("d/file")), "data");
    EXPECT_FALSE(fs::exists(t.at("d/new")));
    // Opened for writing, a new file is private and an old one narrowed.
    for (const char* name : {"d/missing", "plain"}) {
        struct stat st;
        ASSERT_EQ(stat(t.at(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(OpenIn, RefusedIsWhatIsUnderTheName)
{
    const struct {
        int err;
        bool refused;
    } cases[] = {{-ELOOP, true}, {ELOOP, true}, {-EACCES, true}, {-ENOENT, false}, {-ENOSPC, false}, {0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(plat_open_refused(c.err), c.refused) << c.err;
}

TEST(OpenIn, StreamsOfOwnFiles)
{
    Tree t;
    ASSERT_EQ(chmod(t.at("plain").c_str(), 0644), 0);
    FILE* f = plat_fopen_own(t.at("plain").c_str(), "a");
    ASSERT_NE(f, nullptr);
    fputs("y", f);
    fclose(f);
    f = plat_fopen_own(t.at("plain").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, f), 2u);
    fclose(f);
    EXPECT_STREQ(buf, "xy");
    errno = 0;
    EXPECT_EQ(plat_fopen_own(t.at("d/link").c_str(), "a"), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(slurp(t.at("d/file")), "data");
}
