// The upgrade's renames in a folder of the test's own: what the folder holds
// afterwards, for a good new file and for every refusal.
#include "shell/upgrade.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "runtime/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string g_trace;
void keep_trace(const char* text, size_t n) { g_trace.append(text, n); }

// Every name in the folder with its bytes ("<dir>" or "-> target" for the others).
std::map<std::string, std::string> contents(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (e.is_symlink())
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            out[name] = "<dir>";
        else
            out[name] = slurp(e.path().string());
    }
    return out;
}

void put(const TempDir& dir, const std::string& name, const std::string& bytes, mode_t mode = 0755)
{
    spit(dir.file(name), bytes);
    ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0);
}

class Upgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_trace.clear();
        trace_set_console_sink(keep_trace);
    }
    void TearDown() override { trace_set_console_sink(nullptr); }
    // A folder with blanks in its name, as an install path may have.
    TempDir dir{"tv upgrade dir"};
};

TEST_F(Upgrade, NewFileTakesTheAgentsPlace)
{
    put(dir, "Orvagent", "old");
    put(dir, "Orvagent.old", "older");
    put(dir, "new bin", "new");
    EXPECT_EQ(upgrade_rename(dir.file("new bin").c_str()), 0);
    using M = std::map<std::string, std::string>;
    EXPECT_EQ(contents(dir.path()), (M{{"Orvagent", "new"}, {"Orvagent.old", "old"}}));
    EXPECT_NE(g_trace.find("Upgrade: " + dir.file("new bin") + " is now " + dir.file("Orvagent")), std::string::npos)
        << g_trace;
}

TEST_F(Upgrade, AFolderWithoutAnAgentGetsTheNewFile)
{
    put(dir, "new.bin", "new");
    EXPECT_EQ(upgrade_rename(dir.file("new.bin").c_str()), 0);
    using M = std::map<std::string, std::string>;
    EXPECT_EQ(contents(dir.path()), (M{{"Orvagent", "new"}}));
}

TEST_F(Upgrade, RefusalsRenameNothingAndSaySo)
{
    const struct {
        const char* what;
        const char* exe;  // the running file's name in the folder
        void (*plant)(const TempDir& dir);
        bool failure;     // an error, not only nothing to do
        const char* line;
    } cases[] = {
        {"not executable", "new.bin", [](const TempDir& d) { put(d, "new.bin", "new", 0644); }, true,
         "is not a regular executable file"},
        {"a link", "new.bin", [](const TempDir& d) { fs::create_symlink(d.file("Orvagent"), d.file("new.bin")); },
         true, "is not a regular executable file"},
        {"a directory", "new.bin", [](const TempDir& d) { fs::create_directory(d.file("new.bin")); }, true,
         "is not a regular executable file"},
        {"missing", "new.bin", [](const TempDir&) {}, true, "is not a regular executable file"},
        {"already the agent", "Orvagent", [](const TempDir&) {}, false, "is already Orvagent or Orvagent.old"},
        {"the kept old one", "Orvagent.old", [](const TempDir& d) { put(d, "Orvagent.old", "older"); }, false,
         "is already Orvagent or Orvagent.old"},
        {"old name taken by a directory", "new.bin",
         [](const TempDir& d) {
             put(d, "new.bin", "new");
             fs::create_directory(d.file("Orvagent.old"));
             spit(d.file("Orvagent.old/x"), "x");
         },
         true, "cannot be renamed to Orvagent.old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d("tv upgrade case");
        put(d, "Orvagent", "old");
        c.plant(d);
        auto before = contents(d.path());
        g_trace.clear();
        int rc = upgrade_rename(d.file(c.exe).c_str());
        EXPECT_EQ(rc != 0, c.failure);
        EXPECT_EQ(contents(d.path()), before);
        EXPECT_NE(g_trace.find(c.line), std::string::npos) << g_trace;
    }
}

TEST_F(Upgrade, NotAskedDoesNothing)
{
    upgrade_request(false);
    EXPECT_EQ(upgrade_check(), 0);
    EXPECT_EQ(g_trace, "");
}

}  // namespace
