// A client of the control socket for unit tests: opens the socket in a
// directory of the test's own, connects, and reads the event lines the code
// under test sends. The test pumps the agent side (accept) itself.
#pragma once
#include <gtest/gtest.h>

#include "platform/ctlsock.h"
#include "tempdir.h"

#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

class CtlClient {
public:
    CtlClient() : dir_("ctl")
    {
        path_ = (dir_.path() / "ui.sock").string();
        EXPECT_EQ(ctl_open(path_.c_str()), 0);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path_.c_str());
        EXPECT_EQ(connect(fd_, (sockaddr*)&sa, sizeof sa), 0);
        pump();  // the agent side accepts
    }
    ~CtlClient()
    {
        close(fd_);
        ctl_close();
    }

    // One round of the agent's side: accepts and reads what clients sent.
    void pump()
    {
        std::vector<pollfd> fds;
        ctl_pollfds(fds);
        poll(fds.data(), fds.size(), 100);
        ctl_on_poll(fds.data(), fds.size(), [](const char*) {});
    }

    // Every complete line that has arrived so far.
    std::vector<std::string> lines()
    {
        char buf[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                break;
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in_.append(buf, (size_t)n);
        }
        std::vector<std::string> out;
        size_t at;
        while ((at = in_.find('\n')) != std::string::npos) {
            out.push_back(in_.substr(0, at));
            in_.erase(0, at + 1);
        }
        return out;
    }

    // The lines that start with prefix.
    std::vector<std::string> lines_of(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
    std::string in_;
};
