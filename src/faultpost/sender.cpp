#include "sender.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faultpost {

namespace {

std::string errno_text(std::string_view what, int err)
{
    return std::string(what) + ": " + std::strerror(err);
}

// 1 when writable (or in error, which the next call reports), 0 on time-out, -1 on failure.
int wait_writable(int fd, int timeout_ms)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, left > 0 ? int(left) : 0);
        if (n > 0)
            return 1;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// Completes a non-blocking connect whose connect() call failed with `connect_errno`.
bool finish_connect(int fd, int connect_errno, int timeout_ms, const std::string& where,
                    std::string& why)
{
    // EINTR on a non-blocking connect: it goes on in the background like EINPROGRESS.
    if (connect_errno != EINPROGRESS && connect_errno != EINTR) {
        why = errno_text(where, connect_errno);
        return false;
    }
    int w = wait_writable(fd, timeout_ms);
    if (w == 0) {
        why = where + ": timed out";
        return false;
    }
    if (w < 0) {
        why = errno_text("poll", errno);
        return false;
    }
    int err = 0;
    socklen_t err_len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) {
        why = errno_text("getsockopt", errno);
        return false;
    }
    if (err != 0) {
        why = errno_text(where, err);
        return false;
    }
    return true;
}

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string report_header(uint64_t length)
{
    return "Helmagent Exception report\r\nProblem; Length=" + std::to_string(length) + "\r\n";
}

std::string log_header(uint64_t length)
{
    return "\r\nHelmagent log file; Length=" + std::to_string(length) + "\r\n";
}

SourceFile::~SourceFile()
{
    if (fd_ >= 0)
        close(fd_);
}

bool SourceFile::open(const char* path, std::string& why)
{
    // O_NONBLOCK only so that a FIFO in the file's place cannot hang the open;
    // reads of a regular file ignore it.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errno_text(path, errno);
        return false;
    }
    // A directory or a FIFO has no length to announce.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(path) + ": not a regular file";
        close(fd);
        return false;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool send_all(int sock, const char* data, size_t len, std::string& why)
{
    while (len > 0) {
        ssize_t n = send(sock, data, len, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            len -= size_t(n);
            continue;
        }
        if (n == 0) {
            why = "send: no bytes taken";
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            why = errno_text("send", errno);
            return false;
        }
        int w = wait_writable(sock, kStallTimeoutMs);
        if (w == 0) {
            why = "send: the server stopped taking data";
            return false;
        }
        if (w < 0) {
            why = errno_text("poll", errno);
            return false;
        }
    }
    return true;
}

bool send_file(int sock, std::string_view header, SourceFile& file, std::string& why)
{
    if (!send_all(sock, header.data(), header.size(), why))
        return false;
    char buf[kChunkSize];
    uint64_t left = file.size();
    while (left > 0) {
        size_t want = left < kChunkSize ? size_t(left) : kChunkSize;
        ssize_t n = read(file.fd(), buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = errno_text("read", errno);
            return false;
        }
        // The length is already on the wire; a shorter file would break the stream.
        if (n == 0) {
            why = "the file shrank while it was being sent";
            return false;
        }
        if (!send_all(sock, buf, size_t(n), why))
            return false;
        left -= uint64_t(n);
    }
    return true;
}

int connect_server(const ReportServer& server, int timeout_ms, std::string& why)
{
    const std::string where = "connect to " + server_text(server);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = errno_text("socket", errno);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server.port);
    sa.sin_addr.s_addr = server.addr;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 &&
        !finish_connect(fd, errno, timeout_ms, where, why)) {
        close(fd);
        return -1;
    }
    return fd;
}

Outcome send_report(const ReportServer& server, const char* report_path, const char* log_path,
                    std::string& why)
{
    // The report is opened first, so a missing one never costs a connection.
    SourceFile report;
    if (!report.open(report_path, why))
        return Outcome::Failed;
    int fd = connect_server(server, kConnectTimeoutMs, why);
    if (fd < 0)
        return Outcome::Failed;
    Socket sock(fd);
    if (!send_file(sock.fd(), report_header(report.size()), report, why)) {
        why = std::string("sending ") + report_path + ": " + why;
        return Outcome::Failed;
    }
    SourceFile log;
    std::string no_log;
    if (!log.open(log_path, no_log))
        return Outcome::Sent;  // the log is optional
    if (!send_file(sock.fd(), log_header(log.size()), log, why)) {
        why = std::string("sending ") + log_path + ": " + why;
        return Outcome::LogFailed;
    }
    return Outcome::Sent;
}

}  // namespace faultpost
