// A directory of a test's own, made empty in the system's temporary directory
// and removed with everything in it when the test is done. Entered, it is the
// working directory until then, for code that writes beside itself.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

class TempDir {
public:
    enum Mode { Stay, Enter };

    // A failure throws: the test stops there, as a fatal assertion would,
    // instead of writing where the directory should have been.
    explicit TempDir(const std::string& name = "tarvik", Mode mode = Stay)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
        path_ = tmpl;
        if (mode == Enter) {
            std::error_code ec;
            std::filesystem::path old = std::filesystem::current_path(ec);
            if (!ec)
                std::filesystem::current_path(path_, ec);
            if (ec) {
                std::error_code ignored;
                std::filesystem::remove_all(path_, ignored);
                throw std::system_error(ec, "entering " + tmpl);
            }
            old_cwd_ = old;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!old_cwd_.empty()) {
            std::filesystem::current_path(old_cwd_, ec);
            if (ec)
                ADD_FAILURE() << "back to " << old_cwd_ << ": " << ec.message();
        }
        std::filesystem::remove_all(path_, ec);
        if (ec)
            ADD_FAILURE() << "removing " << path_ << ": " << ec.message();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full name of a file in it.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::filesystem::path old_cwd_;  // where to go back to; empty when not entered
};
