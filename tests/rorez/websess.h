// A web session driven over a socket pair, without the listener: the test
// writes the request to one end and reads the response from the other.
#pragma once
#include "rorez/rorez.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

struct Response {
    std::string raw, status, head, body;
    bool has_length = false;
    long length = -1;

    std::string header(const std::string& name) const
    {
        size_t p = head.find("\r\n" + name + ": ");
        if (p == std::string::npos)
            return "<none>";
        p += name.size() + 4;
        return head.substr(p, head.find("\r\n", p) - p);
    }
};

inline Response parse_response(const std::string& raw)
{
    Response r;
    r.raw = raw;
    size_t e = raw.find("\r\n\r\n");
    if (e == std::string::npos)
        return r;
    r.head = raw.substr(0, e + 2);
    r.body = raw.substr(e + 4);
    r.status = raw.substr(0, raw.find("\r\n"));
    std::string len = r.header("Content-Length");
    if (len != "<none>") {
        r.has_length = true;
        r.length = std::stol(len);
    }
    return r;
}

struct PairSession {
    WebSession* s = nullptr;
    int peer = -1;
    bool released = false;

    PairSession()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            ADD_FAILURE() << "socketpair";
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        s = wi_newsess();
        s->sock = fds[0];
        peer = fds[1];
    }
    ~PairSession()
    {
        if (!released)
            wi_delsess(s);
        close(peer);
    }
    void send(const std::string& data) { ASSERT_EQ(write(peer, data.data(), data.size()), (ssize_t)data.size()); }
    // Steps the session n times (or until it is released).
    void step(int n = 1)
    {
        for (int i = 0; i < n && !released; i++)
            wi_stepsess(s, true, true, &released);
    }
    // Everything the server has sent so far.
    std::string drain()
    {
        std::string out;
        char buf[8192];
        for (;;) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, (size_t)n);
        }
        return out;
    }
    // Runs the session to its end, reading as it goes so big answers fit.
    Response finish(int max_steps = 200)
    {
        std::string out;
        for (int i = 0; i < max_steps && !released; i++) {
            wi_stepsess(s, true, true, &released);
            out += drain();
        }
        out += drain();
        EXPECT_TRUE(released) << "session still open";
        return parse_response(out);
    }
};

// One request through a fresh session.
inline Response request(const std::string& raw)
{
    PairSession p;
    p.send(raw);
    return p.finish();
}
