// Reading a capture file sends no mail, not even to a server that listens.
// The mode lasts for the process, so the case runs in a child of its own.
#include "platform/offline.h"
#include "platform/smtp.h"
#include "platform/tcp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
[[noreturn]] void offline_send()
{
    int lfd = plat_tcp_socket();
    if (lfd < 0 || plat_tcp_bind_any(lfd, 0) != 0 || plat_tcp_listen(lfd, 4) != 0 || plat_set_nonblocking(lfd) != 0)
        _exit(1);
    int port = plat_tcp_bound_port(lfd);
    plat_offline_begin();
    SmtpMail m = {};
    m.host = "127.0.0.1";
    m.port = (unsigned)port;
    m.user = "";
    m.password = "";
    m.from = "a@example.com";
    m.rcpt[0] = "a@example.com";
    m.nrcpt = 1;
    m.message = "Subject: x\r\n\r\nx\r\n";
    m.length = strlen(m.message);
    m.timeout_s = 2;
    char err[SMTP_ERR_LEN];
    if (plat_smtp_send(m, err) != -1 || strstr(err, "offline") == nullptr)
        _exit(2);
    uint32_t ip;
    unsigned peer_port;
    int len;
    if (plat_tcp_accept(lfd, &ip, &peer_port, &len) != -EAGAIN)
        _exit(3);  // something connected
    _exit(0);
}
}  // namespace

TEST(Smtp, OfflineNothingIsSent)
{
    EXPECT_EXIT(offline_send(), testing::ExitedWithCode(0), "");
    EXPECT_FALSE(plat_offline());
}
