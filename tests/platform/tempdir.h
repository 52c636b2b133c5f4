// A directory of one test's own under /tmp, removed with all it holds.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <system_error>

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/tvplatXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
