// The system pieces under the crash report: safe memory reads, the module
// map, the report file, the sender's start and the fault-time clock.
#include "platform/crashfile.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "platform/procmem.h"
#include "platform/spawn.h"
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
void collect(const PlatModule* m, void* ctx) { static_cast<std::vector<PlatModule>*>(ctx)->push_back(*m); }
}  // namespace

TEST(ProcMem, ReadsWhatIsMappedAndStopsWhereNothingIs)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    auto* mem = static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    for (size_t i = 0; i < page; i++)
        mem[i] = (uint8_t)(i * 7);
    ASSERT_EQ(munmap(mem + page, page), 0);

    uint8_t buf[64];
    EXPECT_EQ(plat_mem_read((uintptr_t)mem + 100, buf, sizeof buf), (long)sizeof buf);
    EXPECT_EQ(memcmp(buf, mem + 100, sizeof buf), 0);
    // Across the end of the mapping: only what lies before it.
    EXPECT_EQ(plat_mem_read((uintptr_t)mem + page - 16, buf, sizeof buf), 16);
    EXPECT_EQ(memcmp(buf, mem + page - 16, 16), 0);
    EXPECT_LT(plat_mem_read((uintptr_t)mem + page, buf, sizeof buf), 0);
    EXPECT_LT(plat_mem_read(0, buf, sizeof buf), 0);
    EXPECT_LT(plat_mem_read(~(uintptr_t)0 - 8, buf, sizeof buf), 0);
    munmap(mem, page);
}

TEST(ProcMem, ModulesAreTheMappedImages)
{
    plat_sysinfo_prepare();
    std::vector<PlatModule> mods;
    int n = plat_modules(collect, &mods);
    ASSERT_GT(n, 1);
    ASSERT_EQ((size_t)n, mods.size());

    Dl_info self{}, libc{};
    ASSERT_NE(dladdr((void*)&plat_modules, &self), 0);
    ASSERT_NE(dladdr((void*)&strlen, &libc), 0);
    uintptr_t prev = 0;
    bool found_self = false, found_libc = false;
    for (const PlatModule& m : mods) {
        EXPECT_GT(m.base, prev) << m.path;  // in address order, each once
        prev = m.base;
        EXPECT_EQ(m.path[0], '/') << m.path;
        EXPECT_EQ(m.base % 4096, 0u) << m.path;
        EXPECT_GT(m.size, 0u) << m.path;
        if (m.base == (uintptr_t)self.dli_fbase) {
            found_self = true;
            EXPECT_STREQ(m.path, plat_program_path());
            EXPECT_EQ(m.file_size, (int64_t)fs::file_size(m.path));
            EXPECT_GT((uintptr_t)&plat_modules, m.base);
            EXPECT_LT((uintptr_t)&plat_modules, m.base + m.size);
        }
        if (m.base == (uintptr_t)libc.dli_fbase)
            found_libc = true;
    }
    EXPECT_TRUE(found_self);
    EXPECT_TRUE(found_libc);

    char path[4096];
    ASSERT_EQ(plat_module_of((uintptr_t)&plat_modules, path, sizeof path), 0);
    EXPECT_STREQ(path, plat_program_path());
    ASSERT_EQ(plat_module_of((uintptr_t)&strlen, path, sizeof path), 0);
    EXPECT_EQ(fs::canonical(path), fs::canonical(libc.dli_fname));
    EXPECT_EQ(plat_module_of(0, path, sizeof path), -1);
    std::vector<char> heap(100);
    EXPECT_EQ(plat_module_of((uintptr_t)heap.data(), path, sizeof path), -1);  // no file there
}

TEST(ProcMem, RegionEndAndAddressSpace)
{
    int local = 0;
    uintptr_t end = plat_region_end((uintptr_t)&local);
    EXPECT_GT(end, (uintptr_t)&local);
    EXPECT_EQ(plat_region_end(0), 0u);
    uint64_t total = 0, used = 0;
    ASSERT_EQ(plat_address_space(&total, &used), 0);
    EXPECT_GT(used, 0u);
    EXPECT_GE(total, used);
    EXPECT_EQ(total & (total - 1), 0u);  // a power of two
    EXPECT_GT(total, (uint64_t)end);
}

TEST(SysInfo, NumbersOfThisComputer)
{
    plat_sysinfo_prepare();
    PlatSysInfo si;
    ASSERT_EQ(plat_sysinfo(&si), 0);
    EXPECT_EQ(si.cpus, (int)sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_GT(si.phys_total, 0u);
    EXPECT_LE(si.phys_free, si.phys_total);
    EXPECT_GE(si.memory_load, 0);
    EXPECT_LE(si.memory_load, 100);
    EXPECT_LE(si.page_free, si.page_total);
    EXPECT_LE(si.virt_free, si.virt_total);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    EXPECT_STREQ(plat_program_path(), exe);
}

TEST(SysInfo, FaultTimeLocalTimeMatchesTheLibrary)
{
    plat_sysinfo_prepare();
    time_t now = time(nullptr);
    struct tm lt;
    ASSERT_NE(localtime_r(&now, &lt), nullptr);
    long off = lt.tm_gmtoff;
    // Leap days, centuries, before 1970, the far future; at the offset kept.
    for (int64_t s : {(int64_t)now, (int64_t)0, (int64_t)-1, (int64_t)951782400, (int64_t)951868799,
                      (int64_t)4107542400, (int64_t)-2208988800, (int64_t)1709164799}) {
        time_t t = (time_t)(s + off);
        struct tm want;
        ASSERT_NE(gmtime_r(&t, &want), nullptr);
        struct tm got;
        ASSERT_EQ(plat_fault_localtime(s, &got), 0);
        EXPECT_EQ(got.tm_year, want.tm_year) << s;
        EXPECT_EQ(got.tm_mon, want.tm_mon) << s;
        EXPECT_EQ(got.tm_mday, want.tm_mday) << s;
        EXPECT_EQ(got.tm_hour, want.tm_hour) << s;
        EXPECT_EQ(got.tm_min, want.tm_min) << s;
        EXPECT_EQ(got.tm_sec, want.tm_sec) << s;
        EXPECT_EQ(got.tm_wday, want.tm_wday) << s;
    }
}

TEST(ReportFile, CreatedPrivateAndNeverThroughALink)
{
    TempDir d("tvplat");
    int fd = plat_report_create(d.path().c_str(), "dumplog.txt");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(plat_report_write(fd, "first\r\n", 7), 0);
    ASSERT_EQ(plat_report_close(fd), 0);
    struct stat st;
    ASSERT_EQ(stat((d.path() / "dumplog.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(d.path() / "dumplog.txt"), "first\r\n");

    // Made anew: the old text goes, and so does a wider mode.
    chmod((d.path() / "dumplog.txt").c_str(), 0644);
    fd = plat_report_create(d.path().c_str(), "dumplog.txt");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(plat_report_write(fd, "2", 1), 0);
    ASSERT_EQ(plat_report_close(fd), 0);
    EXPECT_EQ(slurp(d.path() / "dumplog.txt"), "2");
    ASSERT_EQ(stat((d.path() / "dumplog.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Planted links, to a file or nowhere, a hard link and a FIFO that would
    // block: each is replaced by a fresh file, never written through.
    std::ofstream(d.path() / "victim") << "keep";
    fs::create_symlink(d.path() / "victim", d.path() / "link");
    fs::create_symlink(d.path() / "new-file", d.path() / "dangling");
    fs::create_hard_link(d.path() / "victim", d.path() / "hard");
    ASSERT_EQ(mkfifo((d.path() / "fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "dangling", "hard", "fifo"}) {
        SCOPED_TRACE(name);
        fd = plat_report_create(d.path().c_str(), name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(plat_report_write(fd, "r", 1), 0);
        ASSERT_EQ(plat_report_close(fd), 0);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.path() / name)));
        EXPECT_EQ(slurp(d.path() / name), "r");
    }
    EXPECT_EQ(slurp(d.path() / "victim"), "keep");
    EXPECT_FALSE(fs::exists(d.path() / "new-file"));
    // A directory cannot be replaced: no report.
    fs::create_directory(d.path() / "dir");
    EXPECT_EQ(plat_report_create(d.path().c_str(), "dir"), -EISDIR);
    EXPECT_EQ(plat_report_create((d.path() / "missing").c_str(), "dumplog.txt"), -ENOENT);
}

TEST(Spawn, StartsByAbsolutePathInTheGivenDirectory)
{
    TempDir d("tvplat");
    fs::path work = d.path() / "work";
    fs::create_directory(work);
    fs::path prog = d.path() / "prog.sh";
    std::ofstream(prog) << "#!/bin/sh\npwd > where.txt\necho \"$#\" >> where.txt\nls /proc/self/fd | wc -l >> where.txt\n";
    fs::permissions(prog, fs::perms::owner_all);
    // A descriptor of ours that must not reach the program.
    int leak = open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 0);
    int pid = plat_spawn_detached(prog.c_str(), work.c_str());
    close(leak);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream out(slurp(work / "where.txt"));
    std::string where, nargs, nfds;
    std::getline(out, where);
    std::getline(out, nargs);
    std::getline(out, nfds);
    EXPECT_EQ(where, work.string());
    EXPECT_EQ(nargs, "0");
    // The three standard streams and the one ls opens for its listing.
    EXPECT_LE(std::stoi(nfds), 4);

    EXPECT_EQ(plat_spawn_detached("prog.sh", work.c_str()), -EINVAL);  // never through PATH
    EXPECT_EQ(plat_spawn_detached((d.path() / "none").c_str(), work.c_str()), -ENOENT);
    EXPECT_EQ(plat_spawn_detached(prog.c_str(), (d.path() / "none").c_str()), -ENOENT);
    std::ofstream(d.path() / "plain") << "not a program";
    EXPECT_EQ(plat_spawn_detached((d.path() / "plain").c_str(), work.c_str()), -EACCES);
}
