#include "platform/console.h"

#include "platform/ctlsock.h"
#include "platform/mainloop.h"
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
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

// What the terminal (or pipe) has not taken yet. No writer ever waits for it:
// text that does not fit is dropped and counted, and the main loop writes
// the rest when the output can take it.
constexpr size_t OUT_MAX = 64 * 1024;
char g_out[OUT_MAX];
size_t g_out_len;
int g_out_fd = STDOUT_FILENO;
enum class OutKind { Plain, Socket, Guarded } g_out_kind = OutKind::Plain;
bool g_out_dead;  // the reader has gone: everything from now on is dropped
bool g_out_stalled;  // took nothing for a while: the main thread no longer waits
int g_main_thread;   // the console's own thread (its commands' output)
std::atomic<uint64_t> g_dropped_lines{0};
std::atomic<size_t> g_waiting{0};

constexpr int EXIT_DRAIN_MS = 500;
constexpr int STALL_MS = 100;

size_t tty_size(const char* text, size_t n)
{
    size_t need = n;
    for (size_t i = 0; i < n; i++)
        if (text[i] == '\b')
            need += 2;  // "\b \b"
    return need;
}

// A pipe or terminal gets a descriptor of its own that never blocks, so the
// shell's descriptor keeps its flags; a regular file never blocks anyway.
void out_setup()
{
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0)
        return;
    if (S_ISSOCK(st.st_mode)) {
        g_out_kind = OutKind::Socket;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            g_out_fd = fd;
        else
            g_out_kind = OutKind::Guarded;
    }
}

ssize_t out_write(const char* p, size_t n)
{
    switch (g_out_kind) {
    case OutKind::Socket: return send(g_out_fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    case OutKind::Guarded: {
        // A blocking pipe takes PIPE_BUF bytes at once whenever poll says it can.
        struct pollfd pf = {g_out_fd, POLLOUT, 0};
        if (poll(&pf, 1, 0) != 1 || !(pf.revents & POLLOUT)) {
            errno = EAGAIN;
            return -1;
        }
        return write(g_out_fd, p, n < PIPE_BUF ? n : PIPE_BUF);
    }
    case OutKind::Plain: break;
    }
    return write(g_out_fd, p, n);
}

// Writes what the output takes now; true when something is left.
bool out_flush_locked()
{
    size_t done = 0;
    while (done < g_out_len && !g_out_dead) {
        ssize_t w = out_write(g_out + done, g_out_len - done);
        if (w > 0) {
            done += (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        g_out_dead = true;  // closed or failing: nobody will read it
    }
    if (g_out_dead) {
        for (size_t i = done; i < g_out_len; i++)
            if (g_out[i] == '\n')
                g_dropped_lines.fetch_add(1, std::memory_order_relaxed);
        done = g_out_len;
    }
    if (done > 0) {
        g_out_stalled = false;
        memmove(g_out, g_out + done, g_out_len - done);
        g_out_len -= done;
    }
    g_waiting.store(g_out_len, std::memory_order_relaxed);
    return g_out_len > 0;
}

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
    g_main_thread = plat_thread_id();
    out_setup();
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
        write_all(g_out_fd, t.data(), t.size());
    }
}

bool plat_console_is_open() { return g_open.load(); }

static void write_locked(const char* text, size_t n);

// The console's own thread waits, unlocked, while its output keeps taking
// text: a long listing reaches a slow terminal whole. Output that takes
// nothing for STALL_MS is given up on until it takes something again.
static void wait_for_room(size_t need)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(g_mu);
            out_flush_locked();
            if (g_out_len + need <= OUT_MAX || g_out_len == 0 || g_out_dead || g_out_stalled)
                return;
        }
        struct pollfd pf = {g_out_fd, POLLOUT, 0};
        int r = poll(&pf, 1, STALL_MS);
        if (r == 0) {
            std::lock_guard<std::mutex> lk(g_mu);
            g_out_stalled = true;
        } else if (r < 0 && errno != EINTR) {
            return;
        }
    }
}

void plat_console_write(const char* text, size_t n)
{
    if (!g_open.load())
        return;
    if (plat_thread_id() == g_main_thread)
        wait_for_room(tty_size(text, n));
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
    // The text goes whole or not at all: a line is never cut in two.
    size_t need = tty_size(text, n);
    bool fits = !g_out_dead && g_out_len + need <= OUT_MAX;
    bool was_waiting = g_out_len > 0;
    uint64_t lines = 0;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // The console shows a typed Enter and a printed line end alike.
            if (fits)
                g_out[g_out_len++] = '\n';
            lines++;
            send_line_locked();
        } else if (c == '\b') {
            if (fits) {
                memcpy(g_out + g_out_len, "\b \b", 3);
                g_out_len += 3;
            }
            if (!g_line.empty())
                g_line.pop_back();
        } else {
            if (fits)
                g_out[g_out_len++] = c;
            if (g_line.size() >= MAX_EVENT_LINE)
                send_line_locked();
            g_line += c;
        }
    }
    if (!fits)
        g_dropped_lines.fetch_add(lines > 0 ? lines : 1, std::memory_order_relaxed);
    // Behind text already waiting, this waits too: the main loop writes it.
    if (!was_waiting && out_flush_locked())
        plat_loop_wake();
}

int plat_console_out_fd()
{
    return g_open.load() && g_waiting.load(std::memory_order_relaxed) > 0 && !g_out_dead ? g_out_fd : -1;
}

void plat_console_drain()
{
    std::lock_guard<std::mutex> lk(g_mu);
    out_flush_locked();
}

uint64_t plat_console_dropped() { return g_dropped_lines.load(std::memory_order_relaxed); }

size_t plat_console_waiting() { return g_waiting.load(std::memory_order_relaxed); }

void plat_console_flush()
{
    std::lock_guard<std::mutex> lk(g_mu);
    if (!g_line.empty())
        send_line_locked();
}

void plat_console_restore()
{
    // The process is about to end or hand over the terminal: what is waiting
    // gets a short while to go out, then it is given up. A fault may have
    // struck while the lock was held: the lock is only tried.
    for (int waited = 0; g_open.load() && waited < EXIT_DRAIN_MS; waited += 10) {
        {
            std::unique_lock<std::mutex> lk(g_mu, std::try_to_lock);
            if (lk.owns_lock() && !out_flush_locked())
                break;
        }
        struct pollfd pf = {g_out_fd, POLLOUT, 0};
        poll(&pf, 1, 10);
    }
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
