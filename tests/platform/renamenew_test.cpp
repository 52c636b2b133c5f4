// Moving a file aside without replacing anything: a taken name is refused
// and both files stay; a link is moved as the link.
#include "platform/renamenew.h"
#include "../tempdir.h"
#include "../textfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(RenameNew, NeverReplacesAndMovesLinksAsLinks)
{
    TempDir dir("tvrename");
    std::string from = dir.file("from"), to = dir.file("to"), target = dir.file("target");

    spit(from, "old");
    ASSERT_EQ(plat_rename_new(from.c_str(), to.c_str()), 0);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(slurp(to), "old");

    spit(from, "new");
    EXPECT_EQ(plat_rename_new(from.c_str(), to.c_str()), -EEXIST);
    EXPECT_EQ(slurp(from), "new");
    EXPECT_EQ(slurp(to), "old");

    EXPECT_EQ(plat_rename_new(dir.file("none").c_str(), dir.file("other").c_str()), -ENOENT);

    unlink(from.c_str());
    spit(target, "target");
    fs::create_symlink(target, from);
    std::string moved = dir.file("moved");
    ASSERT_EQ(plat_rename_new(from.c_str(), moved.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(moved));
    EXPECT_EQ(fs::read_symlink(moved), target);
    EXPECT_EQ(slurp(target), "target");
}
