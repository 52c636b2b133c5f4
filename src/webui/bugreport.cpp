#include "webui/bugreport.h"

#include "platform/env.h"
#include "platform/openin.h"
#include "platform/tcp.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/reportserver.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The web server task waits for the report: each step is bounded.
constexpr int CONNECT_MS = 3000;
constexpr int SEND_WAIT_MS = 3000;
constexpr size_t CHUNK = 1500;
// The page's limits; the head must fit one buffer.
constexpr size_t NAME_MAX_LEN = 64;
constexpr size_t EMAIL_MAX_LEN = 128;
constexpr size_t PROBLEM_MAX_LEN = 1000;

constexpr const char SEND_FAILED[] = "error sending bug report";

char g_out[2048];  // the handler's one output buffer; only the web server task sends reports

// TARVIK_REPORT_SERVER, read as the crash-report sender reads it.
bool report_server(ReportServer* out) { return report_server_parse(plat_env("TARVIK_REPORT_SERVER"), out) == 0; }

// A field put into the head's lines: bounded, and no line end of its own.
bool head_text(const char* v, size_t max)
{
    if (!v || strlen(v) > max)
        return false;
    for (const unsigned char* p = (const unsigned char*)v; *p; p++)
        if (*p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// Sends all n bytes, continuing short sends; false on failure or time-out.
bool send_all(int fd, const void* data, size_t n)
{
    const char* p = (const char*)data;
    while (n > 0) {
        long k = plat_tcp_send(fd, p, n);
        if (k > 0) {
            p += k;
            n -= (size_t)k;
            continue;
        }
        if (k == 0 || !plat_would_block((int)k))
            return false;
        PlatPoll w{fd, PP_OUT, 0};
        if (plat_poll(&w, 1, SEND_WAIT_MS) <= 0)
            return false;
    }
    return true;
}

// One file's section: its length line, then exactly that many bytes. A
// missing file (or one refused: a link, not a regular file) is sent with
// length 0; a log that grows meanwhile is cut at the announced length, one
// that shrinks is filled up with zero bytes so the stream stays readable.
bool send_file(int fd, const char* file, const char* label)
{
    int in = plat_open_own(file, O_RDONLY);
    long long size = 0;
    struct stat st;
    if (in >= 0 && fstat(in, &st) == 0)
        size = st.st_size;
    int n = snprintf(g_out, sizeof g_out, "\r\n%s; Length=%lld\r\n", label, size);
    bool ok = send_all(fd, g_out, (size_t)n);
    long long left = size;
    while (ok && left > 0) {
        size_t want = left < (long long)CHUNK ? (size_t)left : CHUNK;
        ssize_t got = in >= 0 ? read(in, g_out, want) : 0;
        if (got <= 0) {
            memset(g_out, 0, want);
            got = (ssize_t)want;
            if (in >= 0) {
                close(in);
                in = -1;
            }
        }
        ok = send_all(fd, g_out, (size_t)got);
        left -= got;
    }
    if (in >= 0)
        close(in);
    return ok;
}

const char* failed(const char* why, const ReportServer& srv)
{
    trace_printf("error \"%s\" connecting to %s for bug report\n", why, ip_text(srv.addr).s);
    return why;
}
}  // namespace

const char* sendbug_cgi(WebSession* s)
{
    const char* user = wi_formstring(s, "username");
    if (!head_text(user, NAME_MAX_LEN))
        return "bad username";
    const char* email = wi_formstring(s, "email");
    if (!head_text(email, EMAIL_MAX_LEN))
        return "bad email";
    const char* problem = wi_formstring(s, "problem");
    if (!problem || strlen(problem) > PROBLEM_MAX_LEN)
        return "bad problem";
    ReportServer srv;
    if (!report_server(&srv))
        return "bad TARVIK_REPORT_SERVER setting";

    uint32_t v = agent_version;
    int n = snprintf(g_out, sizeof g_out, "%s bug report, v%u.%u.%u.%u  User Name: %s\r\nEmail: %s\r\nProblem; Length=%d\r\n",
                     display_name, (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, user, email,
                     (int)strlen(problem));
    size_t at = (size_t)n;
    for (const char* p = problem; *p; p++)
        g_out[at++] = *p == '+' ? ' ' : *p;
    g_out[at++] = '\r';
    g_out[at++] = '\n';

    int fd = plat_tcp_connect(srv.addr, srv.port, CONNECT_MS);
    if (fd < 0)
        return failed(fd == -EMFILE || fd == -ENFILE ? "Unable to get connection for bug report\n"
                                                     : "failed to connect to bug report server",
                      srv);
    bool ok = send_all(fd, g_out, at) && send_file(fd, "webport.nv", "Webport.nv") &&
              send_file(fd, "tarvik.log", "tarvik.log") && send_file(fd, "tarvikbk.log", "tarvikbk.log");
    plat_tcp_close(fd);
    if (!ok)
        return failed(SEND_FAILED, srv);
    return "Your report has been received by our server.<br><br><center><input type=button onClick='window.close()' "
           "value='Close Window'>";
}
