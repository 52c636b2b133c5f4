#include "platform/ctlsock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
struct Client {
    int fd;
    std::string in;
    std::string out;
    bool dropping_line;  // the current input line overflowed: skip to its end
};

constexpr size_t MAX_LINE = 4096;
constexpr size_t MAX_PENDING = 4 << 20;  // a client that reads nothing is dropped past this

std::mutex g_mu;
int g_listen = -1;
std::string g_path;
std::vector<Client> g_clients;
std::string g_greeting;
struct Held {
    int id;
    std::string line;
};
std::vector<Held> g_held;  // in the order they were opened
std::atomic<int> g_next_id{1};

void flush_locked(Client& c)
{
    while (!c.out.empty()) {
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        c.out.clear();
        shutdown(c.fd, SHUT_RDWR);  // broken: the poll side removes it
        return;
    }
}
}  // namespace

int ctl_open(const char* path, long gid)
{
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof sa.sun_path)
        return -ENAMETOOLONG;
    strcpy(sa.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    // Only called while the single-instance lock is held, so a file left here
    // is stale; unlink removes a planted link itself, and bind never follows
    // one. The mask alone gives the socket its mode 0600: a chmod by name
    // could be sent through a link planted after the bind.
    unlink(path);
    mode_t old = umask(gid >= 0 ? 0117 : 0177);
    int rc = bind(fd, (struct sockaddr*)&sa, sizeof sa);
    umask(old);
    // lchown changes a link planted under the name, never what it points at.
    if (rc == 0 && gid >= 0)
        rc = lchown(path, (uid_t)-1, (gid_t)gid);
    if (rc != 0 || listen(fd, 16) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    g_listen = fd;
    g_path = path;
    return 0;
}

void ctl_close()
{
    std::lock_guard<std::mutex> lk(g_mu);
    for (Client& c : g_clients) {
        flush_locked(c);
        close(c.fd);
    }
    g_clients.clear();
    if (g_listen >= 0) {
        close(g_listen);
        unlink(g_path.c_str());
        g_listen = -1;
    }
}

bool ctl_is_open()
{
    std::lock_guard<std::mutex> lk(g_mu);
    return g_listen >= 0;
}

void ctl_event(const std::string& line)
{
    std::lock_guard<std::mutex> lk(g_mu);
    for (Client& c : g_clients) {
        if (c.out.size() > MAX_PENDING)
            continue;
        c.out += line;
        c.out += '\n';
        flush_locked(c);
    }
}

void ctl_event_held(int id, const std::string& line)
{
    {
        std::lock_guard<std::mutex> lk(g_mu);
        if (g_held.size() >= CTL_HELD_MAX)
            g_held.erase(g_held.begin());
        g_held.push_back({id, line});
    }
    ctl_event(line);
}

void ctl_release(int id)
{
    std::lock_guard<std::mutex> lk(g_mu);
    for (size_t i = 0; i < g_held.size(); i++) {
        if (g_held[i].id == id) {
            g_held.erase(g_held.begin() + (long)i);
            return;
        }
    }
}

void ctl_set_greeting(const std::string& line)
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_greeting = line;
}

int ctl_next_id() { return g_next_id.fetch_add(1); }

void ctl_quote(std::string& out, const char* text)
{
    out += '"';
    for (const char* p = text; *p; p++) {
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += *p;
        }
    }
    out += '"';
}

void ctl_pollfds(std::vector<pollfd>& fds)
{
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_listen >= 0)
        fds.push_back({g_listen, POLLIN, 0});
    for (Client& c : g_clients)
        fds.push_back({c.fd, (short)(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
}

void ctl_on_poll(const pollfd* fds, size_t n, void (*on_line)(const char* line))
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        for (size_t i = 0; i < n; i++) {
            const pollfd& p = fds[i];
            if (!p.revents)
                continue;
            if (p.fd == g_listen) {
                int cfd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (cfd >= 0) {
                    g_clients.push_back({cfd, {}, {}, false});
                    Client& nc = g_clients.back();
                    if (!g_greeting.empty())
                        nc.out = g_greeting + '\n';
                    for (const Held& h : g_held)
                        nc.out += h.line + '\n';
                    flush_locked(nc);
                }
                continue;
            }
            for (size_t k = 0; k < g_clients.size(); k++) {
                Client& c = g_clients[k];
                if (c.fd != p.fd)
                    continue;
                bool gone = (p.revents & (POLLERR | POLLNVAL)) != 0;
                if (p.revents & POLLOUT)
                    flush_locked(c);
                if (p.revents & (POLLIN | POLLHUP)) {
                    char buf[1024];
                    ssize_t r = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                        gone = true;
                    for (ssize_t j = 0; j < r; j++) {
                        char ch = buf[j];
                        if (ch == '\n') {
                            if (!c.dropping_line)
                                lines.push_back(c.in);
                            c.in.clear();
                            c.dropping_line = false;
                        } else if (c.in.size() >= MAX_LINE) {
                            c.dropping_line = true;
                            c.in.clear();
                        } else if (!c.dropping_line) {
                            c.in += ch;
                        }
                    }
                }
                if (gone) {
                    close(c.fd);
                    g_clients.erase(g_clients.begin() + (long)k);
                }
                break;
            }
        }
    }
    // Outside the lock: handling a line may send events.
    for (std::string& l : lines) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        on_line(l.c_str());
    }
}
