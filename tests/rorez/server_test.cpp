#include "rorez/rorez.h"

#include "rorez/forms.h"
#include "rorez/reuse.h"

#include "../ip4.h"
#include "testdir.h"
#include "websess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <vector>

namespace {
int listening_port()
{
    static int port = [] {
        wi_configure(0, "index.htm");
        wi_set_poll_ms(50);
        return wi_listen() == 0 ? wi_listen_port() : -1;
    }();
    return port;
}

int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

int session_count()
{
    int n = 0;
    for (WebSession* s = wi_sessions(); s; s = s->next)
        n++;
    return n;
}

// Runs the server until every client has its whole answer.
std::vector<std::string> serve(const std::vector<int>& clients)
{
    std::vector<std::string> out(clients.size());
    std::vector<bool> done(clients.size());
    for (int pass = 0; pass < 400; pass++) {
        wi_poll();
        bool all = true;
        for (size_t i = 0; i < clients.size(); i++) {
            char buf[4096];
            ssize_t n = -1;
            while (!done[i] && (n = read(clients[i], buf, sizeof buf)) != 0) {
                if (n < 0)
                    break;
                out[i].append(buf, (size_t)n);
            }
            if (!done[i] && n == 0)
                done[i] = true;
            all = all && done[i];
        }
        if (all)
            break;
    }
    return out;
}
}  // namespace

TEST(RorezServer, ServesConnectionsOnLoopback)
{
    int port = listening_port();
    ASSERT_GT(port, 0);
    TestDir d;
    d.page("index.htm", "home");
    d.page("b.htm", std::string(5000, 'b'));
    d.install();
    int base = session_count();

    std::vector<int> c;
    for (int i = 0; i < 3; i++) {
        c.push_back(connect_loopback(port));
        ASSERT_GE(c.back(), 0);
    }
    const char* reqs[] = {"GET / HTTP/1.1\r\n\r\n", "GET /b.htm HTTP/1.1\r\n\r\n", "GET /none.htm HTTP/1.1\r\n\r\n"};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(write(c[i], reqs[i], strlen(reqs[i])), (ssize_t)strlen(reqs[i]));
    std::vector<std::string> out = serve(c);
    Response r0 = parse_response(out[0]), r1 = parse_response(out[1]), r2 = parse_response(out[2]);
    EXPECT_EQ(r0.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r0.body, "home");
    EXPECT_EQ(r1.length, 5000);
    EXPECT_EQ(r1.body, std::string(5000, 'b'));
    EXPECT_EQ(r2.status, "HTTP/1.1 404 File not found");
    for (int fd : c)
        close(fd);
    EXPECT_EQ(session_count(), base);
}

TEST(RorezServer, LocalOnlyAdmitsThisComputersOwnAddresses)
{
    uint32_t own = ip4(10, 0, 0, 5), other = ip4(10, 0, 0, 9), loop = ip4(127, 0, 0, 1);
    localonly = 0;
    EXPECT_TRUE(wi_peer_admitted(other, own));
    localonly = 1;
    EXPECT_TRUE(wi_peer_admitted(loop, own));
    EXPECT_TRUE(wi_peer_admitted(own, own));
    EXPECT_FALSE(wi_peer_admitted(other, own));
    localonly = 0;

    // Over loopback the peer is 127.0.0.1 and is served.
    int port = listening_port();
    ASSERT_GT(port, 0);
    TestDir d;
    d.page("index.htm", "home");
    d.install();
    localonly = 1;
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    const char req[] = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(write(fd, req, sizeof req - 1), (ssize_t)sizeof req - 1);
    std::vector<std::string> out = serve({fd});
    localonly = 0;
    close(fd);
    EXPECT_EQ(parse_response(out[0]).body, "home");
}

namespace {
std::vector<std::string> g_built;  // the n argument of each heavy build, in order

int build_ssi(WebSession* s, OpenFile*)
{
    const char* n = wi_formstring(s, "n");
    g_built.push_back(n ? n : "?");
    wi_printf(s, "built %s", n ? n : "?");
    return 0;
}

bool read_all(int fd, std::string* out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        out->append(buf, (size_t)n);
    }
}
}  // namespace

// Heavy pages wait for their turn, oldest request first, a few in each pass,
// while a small page is answered in the pass that reads its request.
TEST(RorezServer, HeavyPagesTakeTurnsAndSmallOnesDoNotWaitForThem)
{
    int port = listening_port();
    ASSERT_GT(port, 0);
    const std::string tail(200 * 1024, 't');  // several send slices
    TestDir d;
    d.page("index.htm", "home");
    d.page("heavy.htm", "<!--#include file=\"build.ssi\" -->" + tail);
    d.include("build.ssi", build_ssi);
    d.install();
    static const char* const HEAVY[] = {"heavy.htm"};
    wi_set_reusable(HEAVY, 1);
    g_built.clear();
    int base = session_count();

    std::vector<int> c;
    auto ask = [&](const std::string& target) {
        c.push_back(connect_loopback(port));
        ASSERT_GE(c.back(), 0);
        std::string req = "GET /" + target + " HTTP/1.1\r\n\r\n";
        ASSERT_EQ(write(c.back(), req.data(), req.size()), (ssize_t)req.size());
    };
    for (int i = 0; i < 5; i++)
        ask("heavy.htm?n=" + std::to_string(i));
    ask("index.htm");
    const size_t light = c.size() - 1;
    std::vector<std::string> out(c.size());
    std::vector<bool> done(c.size());
    int first_build_pass = -1, light_pass = -1;
    size_t late = 0;
    for (int pass = 0; pass < 200; pass++) {
        size_t before = g_built.size();
        wi_poll();
        EXPECT_LE(g_built.size() - before, (size_t)WI_HEAVY_PER_PASS) << "pass " << pass;
        if (first_build_pass < 0 && !g_built.empty()) {
            first_build_pass = pass;
            // A request that comes after others wait is served after them.
            ask("heavy.htm?n=late");
            late = c.size() - 1;
            out.resize(c.size());
            done.resize(c.size());
        }
        bool all = true;
        for (size_t i = 0; i < c.size(); i++) {
            if (!done[i] && read_all(c[i], &out[i])) {
                done[i] = true;
                if (i == light)
                    light_pass = pass;
            }
            all = all && done[i];
        }
        if (all)
            break;
    }
    ASSERT_GE(first_build_pass, 0);
    EXPECT_GE(light_pass, 0);
    EXPECT_LE(light_pass, first_build_pass);
    ASSERT_EQ(g_built.size(), 6u);
    // The late request is in the last group built, behind every one that waited before it.
    size_t at_late = (size_t)(std::find(g_built.begin(), g_built.end(), "late") - g_built.begin());
    EXPECT_GE(at_late, g_built.size() - WI_HEAVY_PER_PASS) << testing::PrintToString(g_built);
    for (size_t i = 0; i < c.size(); i++) {
        Response r = parse_response(out[i]);
        EXPECT_EQ(r.status, "HTTP/1.1 200 OK") << i;
        if (i == light)
            EXPECT_EQ(r.body, "home");
        else
            EXPECT_EQ(r.body, "built " + std::string(i == late ? "late" : std::to_string(i)) + tail) << i;
        close(c[i]);
    }
    wi_set_reusable(nullptr, 0);
    for (int pass = 0; pass < 10 && session_count() > base; pass++)
        wi_poll();
    EXPECT_EQ(session_count(), base);
}
