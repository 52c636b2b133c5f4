#include "alerts/mailcfg.h"

#include "config/params.h"
#include "runtime/hexdigit.h"
#include "runtime/result.h"
#include "runtime/wipe.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_mu;
const MailSettings MAIL_DEFAULTS = {"", MAIL_PORT_DEFAULT, "", "", "", false, MAIL_PERIOD_DEFAULT};
MailSettings g_mail = MAIL_DEFAULTS;
std::atomic<bool> g_enabled{false};

bool host_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The characters RFC 5322 allows in an unquoted local part.
bool local_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c && strchr(".!#$%&'*+/=?^_`{|}~-", c));
}

bool host_ok(const char* h, size_t n)
{
    if (n == 0 || n > MAIL_HOST_MAX || h[0] == '-' || h[0] == '.' || h[n - 1] == '-')
        return false;
    for (size_t i = 0; i < n; i++)
        if (!host_char(h[i]) || (h[i] == '.' && i + 1 < n && h[i + 1] == '.'))
            return false;
    return true;
}

bool address_ok(const char* a, size_t n)
{
    const char* at = static_cast<const char*>(memchr(a, '@', n));
    if (!at || n > MAIL_ADDR_MAX)
        return false;
    size_t local = (size_t)(at - a);
    if (local == 0)
        return false;
    for (size_t i = 0; i < local; i++)
        if (!local_char(a[i]))
            return false;
    return host_ok(at + 1, n - local - 1);
}

// Printable ASCII of at most max characters; blanks allowed when blanks.
bool printable(const char* t, size_t max, bool blanks)
{
    size_t n = strlen(t);
    if (n > max)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)t[i];
        if (c > 0x7E || c < 0x20 || (c == ' ' && !blanks))
            return false;
    }
    return true;
}

// The file's rows. Each row keeps its field as the page would; a value the
// page would refuse stops the reading.
int refuse(const char* why)
{
    params_refuse(why);
    return RC_BADVALUE;
}

int rd_server(const char* v)
{
    if (!*v) {
        std::lock_guard<std::mutex> lk(g_mu);
        g_mail.host[0] = '\0';
        g_mail.port = MAIL_PORT_DEFAULT;
        return 0;
    }
    char host[MAIL_HOST_MAX + 1];
    unsigned port;
    if (const char* why = mail_server_parse(v, host, &port))
        return refuse(why);
    std::lock_guard<std::mutex> lk(g_mu);
    memcpy(g_mail.host, host, sizeof host);
    g_mail.port = port;
    return 0;
}

int rd_user(const char* v)
{
    if (const char* why = mail_user_check(v))
        return refuse(why);
    std::lock_guard<std::mutex> lk(g_mu);
    snprintf(g_mail.user, sizeof g_mail.user, "%s", v);
    return 0;
}

// The password is written as the hexadecimal digits of its bytes: every
// byte comes back as it was (a blank at either end, a '#'), and it is not
// read off the screen in passing. It is no protection: the file's own mode
// is (the owner alone may read it).
int rd_password(const char* v)
{
    size_t n = strlen(v);
    char pass[MAIL_PASS_MAX + 1];
    if (n % 2 != 0 || n / 2 > MAIL_PASS_MAX)
        return refuse("the password must be written as up to 128 hexadecimal digits");
    for (size_t i = 0; i < n / 2; i++) {
        int hi = hex_digit(v[2 * i]), lo = hex_digit(v[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return refuse("the password must be written as up to 128 hexadecimal digits");
        pass[i] = (char)(hi * 16 + lo);
    }
    pass[n / 2] = '\0';
    bool ok = mail_password_check(pass) == nullptr;
    if (ok) {
        std::lock_guard<std::mutex> lk(g_mu);
        memcpy(g_mail.password, pass, sizeof pass);
    }
    secret_wipe(pass, sizeof pass);
    return ok ? 0 : refuse("the password must be printable characters");
}

int rd_recipients(const char* v)
{
    char out[MAIL_RCPTS_MAX + 1];
    if (const char* why = mail_recipients_parse(v, out))
        return refuse(why);
    std::lock_guard<std::mutex> lk(g_mu);
    memcpy(g_mail.recipients, out, sizeof out);
    return 0;
}

int rd_enabled(const char* v)
{
    bool on = strcmp(v, "YES") == 0;
    if (!on && strcmp(v, "NO") != 0)
        return refuse("the value must be YES or NO");
    std::lock_guard<std::mutex> lk(g_mu);
    g_mail.enabled = on;
    g_enabled.store(on);
    return 0;
}

int rd_period(const char* v)
{
    int n = 0;
    const char* p = v;
    for (; *p >= '0' && *p <= '9' && n <= MAIL_PERIOD_MAX; p++)
        n = n * 10 + (*p - '0');
    if (p == v || *p || n < 1 || n > MAIL_PERIOD_MAX)
        return refuse("the value must be a number of seconds from 1 to 3600");
    std::lock_guard<std::mutex> lk(g_mu);
    g_mail.period_s = n;
    return 0;
}

// Only what was set is written: a file that never had mail settings keeps
// none.
void wr_mail(FILE* f)
{
    MailSettings m;
    mail_settings_get(&m);
    if (m.host[0]) {
        char server[MAIL_HOST_MAX + 8];
        mail_server_text(m, server, sizeof server);
        fprintf(f, "Email server: %s\n", server);
    }
    if (m.user[0])
        fprintf(f, "Email user: %s\n", m.user);
    if (m.password[0]) {
        fputs("Email password: ", f);
        for (const char* p = m.password; *p; p++)
            fprintf(f, "%02X", (unsigned char)*p);
        fputs("\n", f);
    }
    if (m.recipients[0])
        fprintf(f, "Email recipients: %s\n", m.recipients);
    if (m.enabled)
        fprintf(f, "Email enabled: YES\n");
    if (m.period_s != MAIL_PERIOD_DEFAULT)
        fprintf(f, "Email period: %d\n", m.period_s);
    mail_settings_wipe(&m);
}

void reset_mail() { mail_settings_set(MAIL_DEFAULTS); }
}  // namespace

const char* mail_server_parse(const char* text, char host[MAIL_HOST_MAX + 1], unsigned* port)
{
    const char* colon = strchr(text, ':');
    size_t n = colon ? (size_t)(colon - text) : strlen(text);
    if (!host_ok(text, n))
        return "the server must be a host name or address, with :port for another port than 25";
    unsigned p = MAIL_PORT_DEFAULT;
    if (colon) {
        const char* d = colon + 1;
        p = 0;
        for (; *d >= '0' && *d <= '9' && p <= 65535; d++)
            p = p * 10 + (unsigned)(*d - '0');
        if (d == colon + 1 || *d || p < 1 || p > 65535)
            return "the port after the server's name must be a number from 1 to 65535";
    }
    memcpy(host, text, n);
    host[n] = '\0';
    *port = p;
    return nullptr;
}

const char* mail_user_check(const char* text)
{
    return printable(text, MAIL_USER_MAX, false) ? nullptr : "the user must be up to 64 printable characters without blanks";
}

const char* mail_password_check(const char* text)
{
    return printable(text, MAIL_PASS_MAX, true) ? nullptr : "the password must be up to 64 printable characters";
}

const char* mail_recipients_parse(const char* text, char out[MAIL_RCPTS_MAX + 1])
{
    char buf[MAIL_RCPTS_MAX + 1];
    size_t len = 0;
    int count = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == ',' || *p == '\t')
            p++;
        if (!*p)
            break;
        size_t n = strcspn(p, " ,\t");
        if (!address_ok(p, n))
            return "each recipient must be an address like name@example.com";
        if (++count > MAIL_RCPT_COUNT)
            return "at most 8 recipients";
        size_t need = n + (len ? 2 : 0);
        if (len + need > MAIL_RCPTS_MAX)
            return "the recipients are longer than 255 characters";
        if (len) {
            memcpy(buf + len, ", ", 2);
            len += 2;
        }
        memcpy(buf + len, p, n);
        len += n;
        p += n;
    }
    buf[len] = '\0';
    memcpy(out, buf, len + 1);
    return nullptr;
}

int mail_recipients_split(const char* text, char addrs[][MAIL_ADDR_MAX + 1], int max)
{
    int k = 0;
    const char* p = text;
    while (k < max) {
        while (*p == ' ' || *p == ',')
            p++;
        if (!*p)
            break;
        size_t n = strcspn(p, " ,");
        if (n > MAIL_ADDR_MAX)
            n = MAIL_ADDR_MAX;
        memcpy(addrs[k], p, n);
        addrs[k][n] = '\0';
        k++;
        p += strcspn(p, " ,");
    }
    return k;
}

bool mail_address_ok(const char* text) { return address_ok(text, strlen(text)); }

void mail_server_text(const MailSettings& m, char* out, size_t n)
{
    if (m.port == MAIL_PORT_DEFAULT || !m.host[0])
        snprintf(out, n, "%s", m.host);
    else
        snprintf(out, n, "%s:%u", m.host, m.port);
}

const char* mail_settings_complete(const MailSettings& m)
{
    if (!m.host[0])
        return "no mail server is set";
    if (!m.recipients[0])
        return "no recipient is set";
    return nullptr;
}

void mail_settings_get(MailSettings* out)
{
    std::lock_guard<std::mutex> lk(g_mu);
    *out = g_mail;
}

void mail_settings_set(const MailSettings& in)
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_mail = in;
    g_enabled.store(in.enabled);
}

bool mail_enabled() { return g_enabled.load(std::memory_order_relaxed); }

void mail_settings_wipe(MailSettings* m) { secret_wipe(m, sizeof *m); }

void mail_params_register()
{
    params_register("Email server", {rd_server, wr_mail, reset_mail, nullptr});
    params_register("Email user", {rd_user, nullptr, nullptr, nullptr});
    params_register("Email password", {rd_password, nullptr, nullptr, nullptr});
    params_register("Email recipients", {rd_recipients, nullptr, nullptr, nullptr});
    params_register("Email enabled", {rd_enabled, nullptr, nullptr, nullptr});
    params_register("Email period", {rd_period, nullptr, nullptr, nullptr});
}
