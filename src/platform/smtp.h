// Sending one mail message through an SMTP server (RFC 5321), with STARTTLS
// when the server offers it and a login when one is given.
#pragma once
#include <cstddef>

constexpr int SMTP_MAX_RCPT = 8;
constexpr size_t SMTP_ERR_LEN = 256;

struct SmtpMail {
    const char* host;      // a name or a dotted IPv4 address, already checked
    unsigned port;
    const char* user;      // empty: no login
    const char* password;
    const char* from;      // envelope sender, a bare address
    const char* rcpt[SMTP_MAX_RCPT];
    int nrcpt;
    const char* message;   // headers and body, CRLF line ends
    size_t length;
    int timeout_s;         // the whole exchange, connect included
    const char* cafile;    // the authorities to check the server against; null: the system's
};

// Blocks until the server took the message or refused it. With a login the
// exchange must be encrypted (the password is never sent in the clear); the
// server's certificate is checked against the system's authorities. Returns
// 0, or -1 with why in err (at least SMTP_ERR_LEN bytes). Offline nothing
// is sent.
int plat_smtp_send(const SmtpMail& m, char* err);
