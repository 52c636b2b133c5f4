// Files replaced whole: what a stale temporary name, a full disk and the
// modes do to the save.
#include "platform/filemode.h"
#include "platform/savefile.h"
#include "../tempdir.h"
#include "../textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace {
int save(const std::string& path, const std::string& text)
{
    FILE* f = plat_save_begin(path.c_str());
    if (!f)
        return -errno;
    fwrite(text.data(), 1, text.size(), f);
    return plat_save_commit(f, path.c_str());
}

// The names in the directory other than the ones given.
std::vector<std::string> others(const fs::path& dir, std::initializer_list<const char*> known)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end())
            out.push_back(n);
    }
    return out;
}

struct GroupEnv {
    explicit GroupEnv(const char* name)
    {
        if (name)
            setenv("TARVIK_GROUP", name, 1);
        else
            unsetenv("TARVIK_GROUP");
        rc = plat_files_group_prepare();
    }
    ~GroupEnv()
    {
        unsetenv("TARVIK_GROUP");
        plat_files_group_prepare();
    }
    int rc;
};

// A group other than ours and than the one given, so that setting it shows.
const group* other_group(gid_t also_not = (gid_t)-1)
{
    setgrent();
    const group* g;
    while ((g = getgrent()) && (g->gr_gid == getegid() || g->gr_gid == also_not)) {
    }
    endgrent();
    return g;
}
}  // namespace

TEST(SaveFile, StaleEntriesUnderTheTemporaryName)
{
    struct Case {
        const char* what;
        void (*plant)(const fs::path& tmp, const fs::path& outside);
        bool stays;  // cannot be removed: left as it was, a unique name used
    };
    const Case cases[] = {
        {"regular file", [](const fs::path& t, const fs::path&) { spit(t, "half a save"); }, false},
        {"link to a file", [](const fs::path& t, const fs::path& o) { fs::create_symlink(o, t); }, false},
        {"dangling link",
         [](const fs::path& t, const fs::path& o) { fs::create_symlink(o.string() + ".new", t); }, false},
        {"fifo", [](const fs::path& t, const fs::path&) { mkfifo(t.c_str(), 0600); }, false},
        {"empty directory", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, true},
        {"full directory",
         [](const fs::path& t, const fs::path&) {
             fs::create_directory(t);
             spit(t / "x", "x");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d("tvsave");
        fs::path file = d.path() / "local.cdb", tmp = d.path() / "local.cdb.tmp", outside = d.path() / "outside";
        spit(outside, "marker");
        spit(file, "old");
        c.plant(tmp, outside);
        ASSERT_EQ(save(file.string(), "new"), 0);
        EXPECT_EQ(slurp(file), "new");
        EXPECT_EQ(slurp(outside), "marker");
        EXPECT_FALSE(fs::exists(outside.string() + ".new"));
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp)), c.stays);
        // No unique name is left behind by a save that worked.
        EXPECT_EQ(others(d.path(), {"local.cdb", "local.cdb.tmp", "outside"}), std::vector<std::string>{});
        // Again, with the same thing still in the way.
        ASSERT_EQ(save(file.string(), "newer"), 0);
        EXPECT_EQ(slurp(file), "newer");
    }
}

TEST(SaveFile, LinkUnderTheRealNameIsReplacedNotWrittenThrough)
{
    TempDir d("tvsave");
    fs::path file = d.path() / "orva.cfg", outside = d.path() / "outside";
    spit(outside, "marker");
    fs::create_symlink(outside, file);
    ASSERT_EQ(save(file.string(), "new"), 0);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(slurp(outside), "marker");
}

TEST(SaveFile, FullDiskLeavesTheOldFileWhole)
{
    TempDir d("tvsave");
    fs::path file = d.path() / "local.cdb";
    spit(file, "old");
    // A file size limit fails the writes as a full disk does, also for root.
    struct rlimit old_lim;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    struct rlimit lim = old_lim;
    lim.rlim_cur = 4096;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int rc = save(file.string(), std::string(100000, 'n'));
    setrlimit(RLIMIT_FSIZE, &old_lim);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -EFBIG);
    EXPECT_EQ(slurp(file), "old");
    EXPECT_EQ(others(d.path(), {"local.cdb"}), std::vector<std::string>{});
}

TEST(SaveFile, ModeAndGroup)
{
    const group* g = other_group();
    std::string gname = g ? g->gr_name : "";
    gid_t gid = g ? g->gr_gid : (gid_t)-1;
    struct Case {
        const char* group;  // TARVIK_GROUP, null: unset
        mode_t mode;
        bool group_set;
    };
    const Case cases[] = {
        {nullptr, 0600, false},
        {"", 0600, false},
        {"no-such-group-here", 0600, false},
        {gname.c_str(), 0640, true},
    };
    for (const Case& c : cases) {
        if (c.group_set && !g)
            continue;  // a system with one group only
        SCOPED_TRACE(c.group ? c.group : "(unset)");
        GroupEnv env(c.group);
        EXPECT_EQ(env.rc, c.group && *c.group && !c.group_set ? -ENOENT : 0);
        TempDir d("tvsave");
        fs::path file = d.path() / "orva.cfg";
        spit(file, "old");
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_EQ(save(file.string(), "new"), 0);
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        if (c.group_set)
            EXPECT_EQ(st.st_gid, gid);
        else
            EXPECT_EQ(st.st_gid, getegid());
    }
}

TEST(SaveFile, GroupThatCannotBeGivenLeavesTheFileTheOwnersOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const uid_t nobody = 65534;
    const group* g = other_group(nobody);
    if (!g)
        GTEST_SKIP() << "no group other than our own";
    std::string gname = g->gr_name;
    TempDir d("tvsave");
    ASSERT_EQ(chown(d.path().c_str(), nobody, nobody), 0);
    fs::path file = d.path() / "orva.cfg";
    spit(file, "old");
    ASSERT_EQ(chown(file.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A user outside the group: the kernel refuses the group change.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(10);
        setenv("TARVIK_GROUP", gname.c_str(), 1);
        if (plat_files_group_prepare() != 0)
            _exit(11);
        _exit(save(file.string(), "new") == 0 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(file), "new");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_gid, nobody);
}

TEST(SaveFile, IntoAFolderThatIsNoLink)
{
    TempDir d("tvsave");
    fs::path dir = d.path() / "custom", outside = d.path() / "outside";
    auto save_in = [&](const char* name, const std::string& text) {
        FILE* f = plat_save_begin_in(dir.c_str(), name);
        if (!f)
            return -errno;
        fwrite(text.data(), 1, text.size(), f);
        return plat_save_commit(f, name);
    };
    // The folder is made when missing; a link or a stale temporary file under
    // the name is replaced, not followed; a directory in the way of the
    // temporary name gives way to another.
    ASSERT_EQ(save_in("a.gif", "one"), 0);
    EXPECT_EQ(slurp(dir / "a.gif"), "one");
    spit(outside, "marker");
    fs::create_symlink(outside, dir / "b.gif");
    fs::create_symlink(outside, dir / "c.gif.tmp");
    fs::create_directory(dir / "d.gif.tmp");
    for (const char* name : {"b.gif", "c.gif", "d.gif"}) {
        ASSERT_EQ(save_in(name, name), 0) << name;
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(slurp(dir / name), name);
    }
    EXPECT_EQ(slurp(outside), "marker");
    EXPECT_EQ(others(dir, {"a.gif", "b.gif", "c.gif", "d.gif", "d.gif.tmp"}), std::vector<std::string>{});

    // A folder that is a link to another is refused, and nothing lands there.
    fs::path elsewhere = d.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::remove_all(dir);
    fs::create_directory_symlink(elsewhere, dir);
    int rc = save_in("e.gif", "x");
    EXPECT_TRUE(rc == -ELOOP || rc == -ENOTDIR) << rc;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // A name with a folder in it is no plain name.
    fs::remove(dir);
    for (const char* name : {"../e.gif", "", "..", "sub/e.gif"})
        EXPECT_EQ(save_in(name, "x"), -EINVAL) << name;
    EXPECT_FALSE(fs::exists(d.path() / "e.gif"));
}
