// A whois server on loopback for the tests of the whois client and its pages.
#pragma once
#include "whois/servers.h"

#include <arpa/inet.h>
#include <cstdio>
#include <atomic>
#include <netinet/in.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A whois server on loopback: answers each connection's query line with its
// text and closes, or, when silent, keeps the connection open unanswered.
struct FakeServer {
    int fd = -1;
    unsigned port = 0;
    std::string answer;
    bool silent = false;
    std::vector<std::string> queries;
    std::atomic<bool> stop{false};
    std::thread th;

    explicit FakeServer(std::string a, bool quiet = false) : answer(std::move(a)), silent(quiet)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr*)&sa, sizeof sa);
        listen(fd, 8);
        socklen_t len = sizeof sa;
        getsockname(fd, (sockaddr*)&sa, &len);
        port = ntohs(sa.sin_port);
        th = std::thread([this] { serve(); });
    }
    void serve()
    {
        std::vector<int> held;
        while (!stop) {
            timeval tv{0, 20000};
            fd_set rs;
            FD_ZERO(&rs);
            FD_SET(fd, &rs);
            if (select(fd + 1, &rs, nullptr, nullptr, &tv) <= 0)
                continue;
            int c = accept(fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string q;
            char ch;
            while (q.size() < 600 && read(c, &ch, 1) == 1) {
                q += ch;
                if (ch == '\n')
                    break;
            }
            queries.push_back(q);
            if (silent) {
                held.push_back(c);
                continue;
            }
            for (size_t off = 0; off < answer.size();) {
                ssize_t n = write(c, answer.data() + off, answer.size() - off);
                if (n <= 0)
                    break;
                off += (size_t)n;
            }
            close(c);
        }
        for (int c : held)
            close(c);
    }
    ~FakeServer()
    {
        stop = true;
        th.join();
        close(fd);
    }
};

inline void set_whois_server(int i, const char* name, unsigned port, uint32_t kind)
{
    snprintf(whois_servers[i].name, sizeof whois_servers[i].name, "%s", name);
    whois_servers[i].port = (uint16_t)port;
    whois_servers[i].kind = kind;
}
