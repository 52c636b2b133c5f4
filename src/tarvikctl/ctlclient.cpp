#include "ctlclient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int ctl_connect(const std::string& dir, CtlConn* c, std::string* why)
{
    std::string path = dir + "/ui.sock";
    sockaddr_un at = {};
    at.sun_family = AF_UNIX;
    if (path.size() >= sizeof at.sun_path) {
        *why = "the install directory's path is too long: " + dir;
        return CTL_USAGE;
    }
    memcpy(at.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("no socket: ") + strerror(errno);
        return CTL_LOST;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        int e = errno;
        close(fd);
        if (e == EACCES || e == EPERM) {
            *why = "no permission to use " + path + " (run as the agent's user, or as a member of TARVIK_GROUP)";
            return CTL_NO_ACCESS;
        }
        *why = "no agent running in " + dir + " (" + path + ": " + strerror(e) + ")";
        return CTL_NO_AGENT;
    }
    c->fd = fd;
    c->pending.clear();
    return CTL_OK;
}

bool ctl_send(CtlConn* c, const std::string& line)
{
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = send(c->fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

int ctl_read_line(CtlConn* c, std::string* line, int timeout_ms)
{
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        size_t nl = c->pending.find('\n');
        if (nl != std::string::npos) {
            *line = c->pending.substr(0, nl);
            c->pending.erase(0, nl + 1);
            return CTL_OK;
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0)
                return CTL_TIMEOUT;
            wait = (int)left;
        }
        pollfd p = {c->fd, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return CTL_TIMEOUT;
        char buf[4096];
        ssize_t n = recv(c->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CTL_LOST;
        c->pending.append(buf, (size_t)n);
    }
}

void ctl_close(CtlConn* c)
{
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
}
