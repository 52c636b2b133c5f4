#include "platform/console.h"

#include "platform/ctlsock.h"
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_open{false};
bool g_stdin_eof = false;
bool g_raw = false;
struct termios g_saved;
std::mutex g_mu;
std::string g_line;  // the line being printed, for the control socket
int g_holder;        // thread id of the holder, 0 when not held
std::string g_held;  // other threads' text while held

constexpr size_t MAX_HELD = 256 * 1024;

constexpr size_t MAX_EVENT_LINE = 4096;

void send_line_locked()
{
    ctl_event("console " + g_line);
    g_line.clear();
}

void write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= (size_t)w;
    }
}
}  // namespace

void plat_console_open(const char* title)
{
    if (g_open.exchange(true))
        return;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
        struct termios t = g_saved;
        t.c_lflag &= ~(tcflag_t)(ICANON | ECHO);  // the console echoes what it accepts
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0)
            g_raw = true;
    }
    if (isatty(STDOUT_FILENO)) {
        std::string t = std::string("\033]0;") + title + "\007";
        write_all(STDOUT_FILENO, t.data(), t.size());
    }
}

bool plat_console_is_open() { return g_open.load(); }

static void write_locked(const char* text, size_t n);

void plat_console_write(const char* text, size_t n)
{
    if (!g_open.load())
        return;
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_holder && g_holder != plat_thread_id()) {
        if (g_held.size() + n <= MAX_HELD)
            g_held.append(text, n);
        return;
    }
    write_locked(text, n);
}

void plat_console_hold()
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_holder = plat_thread_id();
}

void plat_console_release()
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_holder = 0;
    if (!g_held.empty()) {
        std::string held;
        held.swap(g_held);
        // Whatever the others printed starts on a line of its own.
        if (!g_line.empty())
            write_locked("\n", 1);
        write_locked(held.data(), held.size());
    }
}

static void write_locked(const char* text, size_t n)
{
    std::string tty;
    tty.reserve(n + 8);
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // The console shows a typed Enter and a printed line end alike.
            tty += '\n';
            send_line_locked();
        } else if (c == '\b') {
            tty += "\b \b";
            if (!g_line.empty())
                g_line.pop_back();
        } else {
            tty += c;
            if (g_line.size() >= MAX_EVENT_LINE)
                send_line_locked();
            g_line += c;
        }
    }
    write_all(STDOUT_FILENO, tty.data(), tty.size());
}

void plat_console_flush()
{
    std::lock_guard<std::mutex> lk(g_mu);
    if (!g_line.empty())
        send_line_locked();
}

void plat_console_restore()
{
    if (g_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = false;
    }
}

int plat_console_fd() { return (g_open.load() && !g_stdin_eof) ? STDIN_FILENO : -1; }

int plat_console_read(char* keys, size_t max)
{
    ssize_t n = read(STDIN_FILENO, keys, max);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    if (n <= 0) {
        g_stdin_eof = true;
        return -1;
    }
    for (ssize_t i = 0; i < n; i++) {
        if (keys[i] == '\n')
            keys[i] = 13;
        else if (keys[i] == 127)
            keys[i] = 8;
    }
    return (int)n;
}
