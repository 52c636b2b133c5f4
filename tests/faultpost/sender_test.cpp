#include "sender.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

namespace faultpost {
namespace {

TEST(StreamHeader, CarriesTheLengthInDecimal)
{
    EXPECT_EQ(report_header(0), "Helmagent Exception report\r\nProblem; Length=0\r\n");
    EXPECT_EQ(report_header(1441), "Helmagent Exception report\r\nProblem; Length=1441\r\n");
    EXPECT_EQ(log_header(0), "\r\nHelmagent log file; Length=0\r\n");
    EXPECT_EQ(log_header(307200), "\r\nHelmagent log file; Length=307200\r\n");
}

// Every byte value, so that NULs, CRs and LFs in a report survive the trip.
std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char((i * 7 + i / 256) & 0xFF);
    return s;
}

class SenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "faultpost.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write_file(const std::string& name, const std::string& bytes)
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string read_to_eof(int fd, size_t piece)
    {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, std::min(piece, sizeof buf))) > 0;)
            got.append(buf, size_t(n));
        return got;
    }

    std::filesystem::path dir_;
};

TEST_F(SenderTest, SendsHeaderThenTheFileInChunksOfAtMost1440)
{
    for (size_t size : {size_t(0), size_t(1), size_t(1440), size_t(1441), size_t(5000)}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size);
        SourceFile file;
        std::string why;
        ASSERT_TRUE(file.open(write_file("report", bytes).c_str(), why)) << why;
        ASSERT_EQ(file.size(), size);

        // A packet socket keeps each send a record of its own, so the chunks can be seen.
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        EXPECT_TRUE(send_file(sv[0], report_header(size), file, why)) << why;
        close(sv[0]);
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, 0)) > 0;) {
            EXPECT_LE(size_t(n), kChunkSize);
            got.append(buf, size_t(n));
        }
        close(sv[1]);
        EXPECT_EQ(got, report_header(size) + bytes);
    }
}

TEST_F(SenderTest, FullNonBlockingSocketLosesNothing)
{
    const std::string bytes = pattern(300 * 1024);
    SourceFile file;
    std::string why;
    ASSERT_TRUE(file.open(write_file("agent.log", bytes).c_str(), why)) << why;

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A tiny non-blocking buffer, full before the first send and drained in
    // small reads, makes the sender wait for room again and again.
    int small = 4096;
    ASSERT_EQ(setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(fcntl(sv[0], F_SETFL, O_NONBLOCK), 0);
    std::string filler;
    for (char c = 'a'; send(sv[0], &c, 1, MSG_NOSIGNAL) == 1; c = char(c == 'z' ? 'a' : c + 1))
        filler += c;
    ASSERT_EQ(errno, EAGAIN);
    std::string got;
    std::thread reader([&] { got = read_to_eof(sv[1], 100); });
    bool sent = send_file(sv[0], log_header(bytes.size()), file, why);
    close(sv[0]);
    reader.join();
    close(sv[1]);
    EXPECT_TRUE(sent) << why;
    EXPECT_TRUE(got == filler + log_header(bytes.size()) + bytes)
        << "received " << got.size() << " bytes";
}

TEST_F(SenderTest, PeerGoneIsAFailedSendNotASignal)
{
    SourceFile file;
    std::string why;
    ASSERT_TRUE(file.open(write_file("report", pattern(3000)).c_str(), why)) << why;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    EXPECT_FALSE(send_file(sv[0], report_header(3000), file, why));
    EXPECT_NE(why.find("send"), std::string::npos) << why;
    close(sv[0]);
}

TEST_F(SenderTest, FileShorterThanAnnouncedFailsTheSend)
{
    const std::string path = write_file("report", pattern(5000));
    SourceFile file;
    std::string why;
    ASSERT_TRUE(file.open(path.c_str(), why)) << why;
    ASSERT_EQ(truncate(path.c_str(), 2000), 0);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_FALSE(send_file(sv[0], report_header(file.size()), file, why));
    EXPECT_NE(why.find("shrank"), std::string::npos) << why;
    close(sv[0]);
    close(sv[1]);
}

TEST_F(SenderTest, OnlyARegularFileCanBeSent)
{
    const std::string missing = (dir_ / "dumplog.txt").string();
    const std::string directory = dir_.string();
    const std::string fifo = (dir_ / "agent.log").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // with no writer, a plain open would wait forever
    for (const std::string& path : {missing, directory, fifo}) {
        SCOPED_TRACE(path);
        SourceFile file;
        std::string why;
        EXPECT_FALSE(file.open(path.c_str(), why));
        EXPECT_NE(why.find(path), std::string::npos) << why;
        EXPECT_EQ(file.fd(), -1);
    }
}

}  // namespace
}  // namespace faultpost
