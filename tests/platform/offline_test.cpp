// Reading a capture file: once the mode is entered, every send and write
// primitive refuses. The mode lasts for the process, so each case runs in a
// child process of its own.
#include "platform/offline.h"
#include "platform/openin.h"
#include "platform/pcapdev.h"
#include "platform/rawip.h"
#include "platform/resolve.h"
#include "platform/savefile.h"
#include "platform/tcp.h"

#include "../tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Exits 0 when every refusal holds and nothing was made in dir; else the
// number of the check that failed.
[[noreturn]] void refusals(const std::string& dir)
{
    std::string file = dir + "/orva.cfg";
    plat_offline_begin();
    if (plat_open_own(file.c_str(), O_WRONLY | O_CREAT) != -EROFS)
        _exit(1);
    if (plat_fopen_own(file.c_str(), "a") != nullptr || errno != EROFS)
        _exit(2);
    if (plat_save_begin(file.c_str()) != nullptr || errno != EROFS)
        _exit(3);
    if (plat_open_in(dir.c_str(), 0, "x", O_WRONLY | O_CREAT, 0600) != -1 || errno != EROFS)
        _exit(4);
    if (plat_tcp_connect_start(0x0100007f, 9) != -EPERM)  // 127.0.0.1
        _exit(5);
    int fd = plat_rawip_open();
    char dgram[20] = {0x45};
    if (fd >= 0 && plat_rawip_send(fd, dgram, sizeof dgram, 0x0100007f) != -EPERM)
        _exit(6);
    if (plat_resolve_ipv4("localhost") != 0)
        _exit(7);
    struct stat st;
    if (stat(file.c_str(), &st) == 0 || stat((dir + "/x").c_str(), &st) == 0 ||
        stat((file + ".tmp").c_str(), &st) == 0)
        _exit(8);
    // Reading stays open.
    if (plat_tcp_socket() < 0)
        _exit(9);
    _exit(0);
}
}  // namespace

TEST(Offline, SendsAndWritesAreRefused)
{
    TempDir dir{"offline_test"};
    EXPECT_EXIT(refusals(dir.path().string()), testing::ExitedWithCode(0), "");
    EXPECT_FALSE(plat_offline());  // this process is untouched
}
