#include "platform/smtp.h"

#include "platform/offline.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
struct Reader {
    const char* p;
    size_t left;
};

size_t read_body(char* buf, size_t size, size_t n, void* arg)
{
    Reader* r = static_cast<Reader*>(arg);
    size_t want = size * n;
    size_t k = want < r->left ? want : r->left;
    memcpy(buf, r->p, k);
    r->p += k;
    r->left -= k;
    return k;
}

bool global_ready()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}
}  // namespace

int plat_smtp_send(const SmtpMail& m, char* err)
{
    err[0] = '\0';
    if (plat_offline()) {
        snprintf(err, SMTP_ERR_LEN, "offline: nothing is sent");
        return -1;
    }
    if (!global_ready()) {
        snprintf(err, SMTP_ERR_LEN, "the mail library cannot start");
        return -1;
    }
    CURL* c = curl_easy_init();
    if (!c) {
        snprintf(err, SMTP_ERR_LEN, "the mail library cannot start");
        return -1;
    }
    char url[300];
    snprintf(url, sizeof url, "smtp://%s:%u", m.host, m.port);
    char from[300];
    snprintf(from, sizeof from, "<%s>", m.from);
    curl_slist* rcpt = nullptr;
    bool ok = true;
    for (int i = 0; i < m.nrcpt && ok; i++) {
        char to[300];
        snprintf(to, sizeof to, "<%s>", m.rcpt[i]);
        curl_slist* n = curl_slist_append(rcpt, to);
        if (!n)
            ok = false;
        else
            rcpt = n;
    }
    Reader body = {m.message, m.length};
    char ebuf[CURL_ERROR_SIZE] = "";
    bool login = m.user && m.user[0];
    CURLcode rc = CURLE_OUT_OF_MEMORY;
    if (ok) {
        curl_easy_setopt(c, CURLOPT_URL, url);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, ebuf);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, (long)(m.timeout_s < 10 ? m.timeout_s : 10));
        curl_easy_setopt(c, CURLOPT_TIMEOUT, (long)m.timeout_s);
        // A login needs encryption: a server that seems to offer none may be
        // one whose offer was stripped on the way.
        curl_easy_setopt(c, CURLOPT_USE_SSL, (long)(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        if (m.cafile && m.cafile[0])
            curl_easy_setopt(c, CURLOPT_CAINFO, m.cafile);
        if (login) {
            curl_easy_setopt(c, CURLOPT_USERNAME, m.user);
            curl_easy_setopt(c, CURLOPT_PASSWORD, m.password);
        }
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from);
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(c, CURLOPT_READDATA, &body);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, (curl_off_t)m.length);
        rc = curl_easy_perform(c);
    }
    if (rc != CURLE_OK)
        snprintf(err, SMTP_ERR_LEN, "%s", ebuf[0] ? ebuf : curl_easy_strerror(rc));
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    return rc == CURLE_OK ? 0 : -1;
}
