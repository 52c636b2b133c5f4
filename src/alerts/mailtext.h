// The text of an alert mail (RFC 5322): its head and a body that lists the
// alerts it carries, each with its time, title and text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "alerts/events.h"

struct MailItem {
    int64_t when;        // wall-clock seconds
    const char* title;   // the catalogue's
    char text[ALERT_TEXT_MAX];
};

struct MailHead {
    const char* from;      // a bare address
    const char* to;        // addresses separated by ", "
    const char* computer;  // the agent's computer
    int64_t now;           // wall-clock seconds: the Date line
};

// Enough for a full batch: every alert's text may double in CRLF line ends.
constexpr int MAIL_BATCH_MAX = 64;
constexpr size_t MAIL_MSG_MAX = 1024 + MAIL_BATCH_MAX * (2 * ALERT_TEXT_MAX + 160);

// Writes the message for n items (n >= 1), and a closing line for unlisted
// alerts that came when the batch was full. Line ends are CRLF; bytes that
// are not printable ASCII (a name from the network) become '?', so nothing of
// a text can start a head line of its own. Returns the length.
size_t mail_compose(char* out, size_t cap, const MailHead& h, const MailItem* items, int n, uint32_t unlisted);
