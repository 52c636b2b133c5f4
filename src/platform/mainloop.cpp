#include "platform/mainloop.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ctlsock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {
std::mutex g_mu;
std::deque<PlatMsg> g_queue;
int g_eventfd = -1;
int g_sigfd = -1;
int64_t g_suspended_ms = 0;

constexpr int64_t STANDBY_JUMP_MS = 5000;

void push(int kind, long a, long b)
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_queue.push_back({kind, a, b});
}

bool parse_long(const char* s, long* out)
{
    char* end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || end == s || (*end && *end != ' '))
        return false;
    *out = v;
    return true;
}

// One line from a control-socket client.
void on_client_line(const char* line)
{
    long a, b;
    if (strncmp(line, "key ", 4) == 0 || strcmp(line, "key") == 0) {
        const char* t = line[3] ? line + 4 : "";
        for (const char* p = t; *p; p++)
            push(PM_PASTE, (unsigned char)*p, 0);
        push(PM_PASTE, 13, 0);
    } else if (strncmp(line, "menu ", 5) == 0 && parse_long(line + 5, &a)) {
        push(PM_MENU, a, 0);
    } else if (strcmp(line, "click") == 0) {
        push(PM_CLICK, 0, 0);
    } else if (strncmp(line, "power ", 6) == 0 && parse_long(line + 6, &a)) {
        push(PM_POWER, a, 0);
    } else if (strncmp(line, "answer ", 7) == 0 && parse_long(line + 7, &a)) {
        const char* sp = strchr(line + 7, ' ');
        if (sp && parse_long(sp + 1, &b))
            push(PM_ANSWER, a, b);
    }
    // Anything else is not a desktop action; it is ignored.
}

bool pop(PlatMsg* m)
{
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_queue.empty())
        return false;
    *m = g_queue.front();
    g_queue.pop_front();
    return true;
}

void check_standby()
{
    int64_t s = plat_suspended_ms();
    // Noticed only once it is over: the standby carries its measured length
    // (ms), so the resume counts the time it really lasted.
    if (s - g_suspended_ms > STANDBY_JUMP_MS) {
        push(PM_POWER, PLAT_POWER_SUSPEND, (long)(s - g_suspended_ms));
        push(PM_POWER, PLAT_POWER_RESUME, 0);
    }
    g_suspended_ms = s;
}
}  // namespace

int plat_loop_init()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -EINVAL;
    signal(SIGPIPE, SIG_IGN);
    g_sigfd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    g_eventfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_sigfd < 0 || g_eventfd < 0)
        return -errno;
    g_suspended_ms = plat_suspended_ms();
    return 0;
}

void plat_msg_post(int kind, long a, long b)
{
    push(kind, a, b);
    plat_loop_wake();
}

void plat_loop_wake()
{
    if (g_eventfd < 0)
        return;
    uint64_t one = 1;
    if (write(g_eventfd, &one, sizeof one) < 0) {
        // The counter is saturated: the loop is already due to wake.
    }
}

int plat_msg_get(PlatMsg* m)
{
    std::vector<pollfd> fds;
    for (;;) {
        if (pop(m))
            return m->kind == PM_QUIT ? 0 : 1;
        // Going idle: the console's partial line (its prompt) is complete for now.
        plat_console_flush();
        fds.clear();
        fds.push_back({g_eventfd, POLLIN, 0});
        fds.push_back({g_sigfd, POLLIN, 0});
        int cfd = plat_console_fd();
        fds.push_back({cfd, POLLIN, 0});  // a negative fd is skipped by poll
        int ofd = plat_console_out_fd();
        fds.push_back({ofd, POLLOUT, 0});
        size_t ctl_first = fds.size();
        ctl_pollfds(fds);
        int n = poll(fds.data(), fds.size(), 1000);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        check_standby();
        if (fds[0].revents) {
            uint64_t v;
            if (read(g_eventfd, &v, sizeof v) < 0) {
                // Nothing to drain.
            }
        }
        if (fds[1].revents) {
            struct signalfd_siginfo si;
            while (read(g_sigfd, &si, sizeof si) == (ssize_t)sizeof si)
                push(PM_QUIT, 0, 0);
        }
        if (cfd >= 0 && fds[2].revents) {
            char keys[256];
            int k = plat_console_read(keys, sizeof keys);
            for (int i = 0; i < k; i++)
                push(PM_KEY, (unsigned char)keys[i], 0);
        }
        if (ofd >= 0 && fds[3].revents)
            plat_console_drain();
        ctl_on_poll(fds.data() + ctl_first, fds.size() - ctl_first, on_client_line);
    }
}
