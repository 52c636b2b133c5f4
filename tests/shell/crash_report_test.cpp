// The crash report, from real faults in child processes: each death test runs
// its statement in a fresh copy of this program that installs the handlers,
// faults, writes "dumplog.txt" into a directory of the test's own, starts a
// stand-in sender and ends; the parent then reads what was left behind.
#include "shell/crash_report.h"
#include "../planted.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "platform/clock.h"
#include "platform/fault.h"
#include "platform/sysinfo.h"
#include "runtime/agentinfo.h"
#include "runtime/panic.h"
#include "runtime/task.h"
#include "shell/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const char DIR_ENV[] = "TV_CRASH_TEST_DIR";
const char SENDER_SCRIPT[] = "#!/bin/sh\npwd > sender_ran.txt\n";

// Faults the sanitizers must not intercept first: the point is what the
// processor does with them.
__attribute__((noinline, no_sanitize("address", "undefined"))) int read_at(uintptr_t a)
{
    return *reinterpret_cast<volatile int*>(a);
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void write_at(uintptr_t a, int v)
{
    *reinterpret_cast<volatile int*>(a) = v;
}

volatile int g_depth_limit = 1 << 30;  // far beyond any stack

__attribute__((noinline)) int recurse(int depth)
{
    volatile char pad[512];
    pad[depth % 512] = (char)depth;
    if (depth > g_depth_limit)
        return 0;
    return recurse(depth + 1) + pad[0];
}

// POSIX extended expressions: the C++ regex templates warn in sanitizer builds.
bool matches(const std::string& text, const std::string& pattern)
{
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    bool ok = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return ok;
}

// Waits for the stand-in sender to leave its mark (it runs on after the agent ended).
std::string sender_mark(const fs::path& dir)
{
    fs::path mark = dir / "sender_ran.txt";
    for (int i = 0; i < 1000; i++) {
        std::string s = slurp(mark);
        if (!s.empty() && s.back() == '\n')
            return s;
        plat_sleep_ms(20);
    }
    return "";
}

// The sections in their order, each found after the one before.
void expect_report_shape(const std::string& r, const std::string& label)
{
    const std::string prog = fs::path(plat_program_path()).filename().string();
    ASSERT_EQ(r.rfind(prog + " caused ", 0), 0u) << r.substr(0, 200);
    EXPECT_TRUE(matches(r, "^[^ ]+ caused an? [A-Za-z -]+ \\(0x[0-9a-f]{8}\\) exception \r\nin module [^ ]+ at "
                           "[0-9a-f]{4}:[0-9a-f]{8,16}\\.\r\n\r\nException handler called in "))
        << r.substr(0, 200);
    const char* order[] = {
        "Exception handler called in ",
        "Tarvik code version Marolin Orvameter Beta (2.0.0.6 MRL-B1).\r\n",
        "Error occurred at ",
        ", run by ",
        "Operating system:  ",
        " processor(s), type ",
        "% memory in use.\r\n",
        " MBytes physical memory.\r\n",
        " MBytes physical memory free.\r\n",
        " MBytes paging file.\r\n",
        " MBytes paging file free.\r\n",
        " MBytes user address space.\r\n",
        " MBytes user address space free.\r\n",
        "\r\nContext:\r\nEDI:    0x",
        "  ESI: 0x",
        "\r\nEBX:    0x",
        "\r\nEIP:    0x",
        "  SegCs: 0x",
        "\r\nEFlags: 0x",
        "  SegSs: 0x",
        "\r\nBytes at CS:EIP:\r\n",
        "\n\nStack backtrace:\n",
        "\r\n\r\nStack:\r\n0x",
        "Module 1\r\n",
        "\r\n===== [end of dumplog.txt] =====\r\n",
    };
    size_t at = 0;
    for (const char* s : order) {
        size_t f = r.find(s, at);
        ASSERT_NE(f, std::string::npos) << "missing or out of order: " << s;
        at = f + strlen(s);
    }
    EXPECT_EQ(at, r.size()) << "the end line ends the report";
    EXPECT_NE(r.find("Exception handler called in " + label + ".\r\n"), std::string::npos) << label;
    // The instruction bytes: sixteen of them, read or not.
    EXPECT_TRUE(matches(r, "Bytes at CS:EIP:\r\n(([0-9a-f]{2}|\\?\\?) ){16}\n\nStack"));
    // Stack lines: an address, four words, sixteen characters.
    EXPECT_TRUE(matches(r, "\r\n0x[0-9a-f]{8,16}: ([0-9a-f]{8} ){4}[^\r\n]{16}\r\n"));
    // This program itself is among the modules, with its image and file.
    EXPECT_TRUE(matches(r, "Module [0-9]+\r\n" + std::string(plat_program_path()) +
                               "\r\nImage Base: 0x[0-9a-f]{8,16}  Image Size: 0x[0-9a-f]{8}\r\n"
                               "Checksum:   0x00000000  Time Stamp: 0x00000000\r\n"
                               "File Size:  [1-9][0-9]* *  File Time:  [0-9]+/[0-9]+/[0-9]{4} "
                               "[0-9]{2}:[0-9]{2}:[0-9]{2}\r\n\r\n"));
}

struct CrashReport : testing::Test {
    std::optional<TempDir> made;  // by the parent; a child finds it through DIR_ENV and leaves it
    fs::path dir;
    fs::path sender;

    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child runs this again: it must find the parent's directory.
        if (const char* d = getenv(DIR_ENV)) {
            dir = d;
        } else {
            dir = made.emplace("tvcrash").path();
            setenv(DIR_ENV, dir.c_str(), 1);
        }
        sender = dir / "sender.sh";
        std::ofstream(sender) << SENDER_SCRIPT;
        fs::permissions(sender, fs::perms::owner_all);
        plat_sysinfo_prepare();
    }

    void TearDown() override
    {
        unsetenv(DIR_ENV);
        made.reset();
    }

    std::string report() { return slurp(dir / "dumplog.txt"); }

    // In the child: the agent's state as start-up leaves it, handlers armed.
    void arm(const char* label, const char* sender_path = nullptr)
    {
        snprintf(install_dir, sizeof install_dir, "%s", dir.c_str());
        make_version_banner();
        crash_set_sender(sender_path ? sender_path : sender.c_str());
        if (crash_install() != 0)
            std::_Exit(3);
        fault_thread_enter(label);
    }
};

Task g_task;
void reader_task(void*) { read_at(0); }
void recursing_task(void*) { recurse(0); }

void park()
{
    for (;;)
        plat_sleep_ms(1000);
}
}  // namespace

TEST(CrashText, EveryCodeOfTheTableAndTheRest)
{
    struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x40010005u, "a Control-C"},           {0x40010008u, "a Control-Break"},
        {0x80000002u, "a Datatype Misalignment"}, {0x80000003u, "a Breakpoint"},
        {0xC0000005u, "an Access Violation"},   {0xC0000006u, "an In Page Error"},
        {0xC0000008u, "an invalid handle"},     {0xC0000017u, "a No Memory"},
        {0xC000001Du, "an Illegal Instruction"}, {0xC0000025u, "a Noncontinuable Exception"},
        {0xC0000026u, "an Invalid Disposition"}, {0xC000008Cu, "a Array Bounds Exceeded"},
        {0xC000008Du, "a Float Denormal Operand"}, {0xC000008Eu, "a Float Divide by Zero"},
        {0xC000008Fu, "a Float Inexact Result"}, {0xC0000090u, "a Float Invalid Operation"},
        {0xC0000091u, "a Float Overflow"},      {0xC0000092u, "a Float Stack Check"},
        {0xC0000093u, "a Float Underflow"},     {0xC0000094u, "an Integer Divide by Zero"},
        {0xC0000095u, "an Integer Overflow"},   {0xC0000096u, "a Privileged Instruction"},
        {0xC00000FDu, "a Stack Overflow"},      {0xC0000142u, "a DLL Initialization Failed"},
        {0xE06D7363u, "a Microsoft C++ Exception"}, {0xC0000409u, "an Unknown exception type"},
        {0u, "an Unknown exception type"},      {0xC0000004u, "an Unknown exception type"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(crash_exception_text(c.code), c.text) << std::hex << c.code;
}

TEST_F(CrashReport, ReadOfAddressZeroInATask)
{
    EXPECT_EXIT(
        {
            arm("WinMain");
            snprintf(g_task.name, sizeof g_task.name, "Capture 1");
            g_task.label = "PacketThreadProc";
            g_task.entry = reader_task;
            g_task.stack = 8192;
            newtask(&g_task);
            park();
        },
        testing::ExitedWithCode(255), "Exception handler: Read from location 00000000 caused an access violation\\.");
    std::string r = report();
    expect_report_shape(r, "PacketThreadProc");
    EXPECT_NE(r.find(" caused an Access Violation (0xc0000005) exception \r\n"), std::string::npos);
    EXPECT_NE(r.find("in module " + fs::path(plat_program_path()).filename().string() + " at "), std::string::npos);
    EXPECT_NE(r.find(" MBytes user address space free.\r\nRead from location 00000000 caused an access "
                     "violation.\r\n\r\nContext:"),
              std::string::npos);
    EXPECT_EQ(r.find("panic message"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir / "dumplog.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The sender ran in the install directory.
    EXPECT_EQ(sender_mark(dir), dir.string() + "\n");
}

TEST_F(CrashReport, WriteNamesItsAddress)
{
    EXPECT_EXIT(
        {
            arm("tv_putkey", "/bin/true");
            write_at(0x10, 1);
        },
        testing::ExitedWithCode(255), "Exception handler: Write to location 00000010 caused an access violation\\.");
    std::string r = report();
    expect_report_shape(r, "tv_putkey");
    EXPECT_NE(r.find("\r\nWrite to location 00000010 caused an access violation.\r\n"), std::string::npos);
}

TEST_F(CrashReport, PanicNamesDivideByZeroAndCarriesItsMessage)
{
    EXPECT_EXIT(
        {
            arm("alarm_popup", "/bin/true");
            panic("vcimage");
        },
        testing::ExitedWithCode(255), "");
    std::string r = report();
    expect_report_shape(r, "alarm_popup");
    EXPECT_TRUE(matches(r, "^[^ ]+ caused an Integer Divide by Zero \\(0xc0000094\\) exception \r\nin module [^ ]+ "
                           "at [0-9a-f]{4}:[0-9a-f]+\\.\r\n\r\nException handler called in alarm_popup\\.\r\n"
                           "Tarvik code version [^\r\n]+\\.\r\npanic message: vcimage\nError occurred at "))
        << r.substr(0, 400);
    EXPECT_EQ(r.find("caused an access violation"), std::string::npos);
}

TEST_F(CrashReport, ExceptionCommandDividesByZero)
{
    EXPECT_EXIT(
        {
            arm("tv_putkey", "/bin/true");
            console_dispatch("exception");
        },
        testing::ExitedWithCode(255), "");
    std::string r = report();
    expect_report_shape(r, "tv_putkey");
    EXPECT_NE(r.find(" caused an Integer Divide by Zero (0xc0000094) exception \r\n"), std::string::npos);
    EXPECT_EQ(r.find("panic message"), std::string::npos);
}

TEST_F(CrashReport, EachFaultGetsItsCode)
{
    struct {
        const char* name;
        void (*fault)();
        const char* heading;
    } cases[] = {
#if defined(__x86_64__)
        {"ud2", [] { asm volatile("ud2"); }, " caused an Illegal Instruction (0xc000001d) exception"},
        {"int3", [] { asm volatile("int3"); }, " caused a Breakpoint (0x80000003) exception"},
#endif
        {"abort", [] { abort(); }, " caused an Unknown exception type (0xc0000409) exception"},
        {"overflow", [] {
             // A task's stack, overflowed: the handler runs on the alternate one.
             snprintf(g_task.name, sizeof g_task.name, "Alerts");
             g_task.label = "te_alert";
             g_task.entry = recursing_task;
             newtask(&g_task);
             park();
         },
         " caused a Stack Overflow (0xc00000fd) exception"},
    };
    for (auto& c : cases) {
        fs::remove(dir / "dumplog.txt");
        EXPECT_EXIT(
            {
                arm("tv_putkey", "/bin/true");
                c.fault();
            },
            testing::ExitedWithCode(255), "")
            << c.name;
        std::string r = report();
        EXPECT_NE(r.find(c.heading), std::string::npos) << c.name << ": " << r.substr(0, 200);
        EXPECT_NE(r.find("\r\n===== [end of dumplog.txt] =====\r\n"), std::string::npos) << c.name;
    }
}

namespace {
std::atomic<int> g_calls{0};
std::atomic<bool> g_go{false};
std::atomic<bool> g_second_in{false};

// The first fault claims the writer and waits until a second thread has
// faulted and gone into the entry, then writes.
void two_fault_handler(const FaultRecord* rec)
{
    if (g_calls.fetch_add(1) == 0) {
        if (!crash_report_claim())
            return;
        g_go = true;
        while (!g_second_in.load())
            plat_sleep_ms(1);
        plat_sleep_ms(50);
        crash_report_write(rec);
        return;
    }
    g_second_in = true;
    crash_report_entry(rec);
}
}  // namespace

TEST_F(CrashReport, SecondFaultWaitsForTheReport)
{
    EXPECT_EXIT(
        {
            arm("tv_putkey");
            fault_install(two_fault_handler);
            std::thread other([] {
                fault_thread_enter("te_alert");
                while (!g_go.load())
                    plat_sleep_ms(1);
                write_at(8, 1);
            });
            other.detach();
            read_at(0);
        },
        testing::ExitedWithCode(255), "");
    std::string r = report();
    expect_report_shape(r, "tv_putkey");
    EXPECT_NE(r.find("Read from location 00000000"), std::string::npos);
    EXPECT_EQ(r.find("Write to location"), std::string::npos);
    EXPECT_EQ(sender_mark(dir), dir.string() + "\n");
}

TEST_F(CrashReport, StuckCleanUpStillEnds)
{
    // Another thread holds the standard streams for ever: the exit's flush
    // would wait on them, the watchdog ends the process anyway.
    EXPECT_EXIT(
        {
            arm("tv_putkey", "/bin/true");
            std::atomic<bool> held{false};
            std::thread holder([&held] {
                flockfile(stdout);
                flockfile(stderr);
                held = true;
                park();
            });
            holder.detach();
            while (!held.load())
                plat_sleep_ms(1);
            read_at(0);
        },
        testing::ExitedWithCode(255), "");
    expect_report_shape(report(), "tv_putkey");
}

TEST_F(CrashReport, OldReportIsReplacedAndMadePrivate)
{
    if (!fs::exists(dir / "dumplog.txt")) {  // the child runs this too
        std::ofstream old(dir / "dumplog.txt");
        old << std::string(100000, 'J');
        chmod((dir / "dumplog.txt").c_str(), 0644);
    }
    EXPECT_EXIT(
        {
            arm("tv_putkey", "/bin/true");
            read_at(0);
        },
        testing::ExitedWithCode(255), "");
    std::string r = report();
    expect_report_shape(r, "tv_putkey");
    EXPECT_EQ(r.find("JJJJ"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir / "dumplog.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashReport, NoFileNoReportAndTheSystemsCourse)
{
    // A directory in the way cannot be replaced, and a missing install
    // directory gives no file: either way the fault ends the process as an
    // unhandled one, no sender.
    if (made) {  // the child runs this too
        fs::create_directory(dir / "dumplog.txt");
        std::ofstream(dir / "dumplog.txt" / "keep") << "k";
    }
    for (const char* where : {"directory", "missing"}) {
        bool missing = strcmp(where, "missing") == 0;
        EXPECT_EXIT(
            {
                arm("tv_putkey");
                if (missing)
                    snprintf(install_dir, sizeof install_dir, "%s/not-there", dir.c_str());
                read_at(0);
            },
            testing::KilledBySignal(SIGSEGV), "Error creating exception report")
            << where;
    }
    EXPECT_EQ(slurp(dir / "dumplog.txt" / "keep"), "k");
    EXPECT_FALSE(fs::exists(dir / "not-there"));
    plat_sleep_ms(200);
    EXPECT_FALSE(fs::exists(dir / "sender_ran.txt"));
}

TEST_F(CrashReport, PlantedNameIsReplacedNeverWrittenThrough)
{
    // Whatever was planted under the report's name, the report is written as
    // a new file of its own and the crash still ends as a handled one.
    const fs::path victim = dir / "victim.txt";

    if (made)
        std::ofstream(victim) << "keep me\n";
    int n = 0;
    for (const Planted& c : PLANTED) {
        SCOPED_TRACE(c.what);
        fs::path inst = dir / ("inst" + std::to_string(n++));
        if (made) {
            fs::create_directory(inst);
            c.plant((inst / "dumplog.txt").string(), victim.string());
        }
        EXPECT_EXIT(
            {
                arm("tv_putkey", "/bin/true");
                snprintf(install_dir, sizeof install_dir, "%s", inst.c_str());
                read_at(0);
            },
            testing::ExitedWithCode(255), "");
        fs::path report = inst / "dumplog.txt";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(report)));
        EXPECT_TRUE(slurp(report).ends_with("\r\n===== [end of dumplog.txt] =====\r\n"));
        struct stat st;
        ASSERT_EQ(stat(report.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(slurp(victim), "keep me\n");
    }
    EXPECT_FALSE(fs::exists(victim.string() + ".new"));
}

TEST_F(CrashReport, SenderThatCannotStartIsReported)
{
    EXPECT_EXIT(
        {
            arm("tv_putkey", "/nonexistent/faultpost");
            read_at(0);
        },
        testing::ExitedWithCode(255), "Error 2 starting /nonexistent/faultpost");
    expect_report_shape(report(), "tv_putkey");
}

TEST(CrashSender, DefaultIsFaultpostBesideTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            crash_install();
            std::string want = fs::path(plat_program_path()).parent_path().string() + "/faultpost";
            std::_Exit(want == crash_sender() && want[0] == '/' ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
