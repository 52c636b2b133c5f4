// SSDP messages are HTTP over UDP: a start line and header lines ended by
// CRLF. Only the start line and the SERVER header are read.
#include "analysis/ssdp.h"

#include "analysis/decode.h"
#include "netdb/hosts.h"
#include "netdb/names.h"

#include <cstring>
#include <strings.h>

namespace {
bool starts(Bytes m, uint32_t at, const char* word)
{
    size_t n = strlen(word);
    return at + n <= m.len && strncasecmp(reinterpret_cast<const char*>(m.p + at), word, n) == 0;
}

// The offset after the line at at (past its LF), or m.len.
uint32_t next_line(Bytes m, uint32_t at)
{
    while (at < m.len && m.p[at] != '\n')
        at++;
    return at < m.len ? at + 1 : m.len;
}
}  // namespace

bool ssdp_server(Bytes m, char* out, size_t cap)
{
    if (cap == 0)
        return false;
    out[0] = '\0';
    if (!starts(m, 0, "NOTIFY ") && !starts(m, 0, "HTTP/1."))
        return false;
    for (uint32_t at = next_line(m, 0); at < m.len; at = next_line(m, at)) {
        if (m.p[at] == '\r' || m.p[at] == '\n')
            return false;  // the blank line ends the headers
        if (!starts(m, at, "SERVER:"))
            continue;
        uint32_t v = at + 7, end = next_line(m, at);
        while (v < end && (m.p[v] == ' ' || m.p[v] == '\t'))
            v++;
        while (end > v && (m.p[end - 1] == '\n' || m.p[end - 1] == '\r' || m.p[end - 1] == ' ' || m.p[end - 1] == '\t'))
            end--;
        name_set(out, cap, m.p + v, end - v);
        return out[0] != '\0';
    }
    return false;
}

int ssdp_input(const Datagram* d, MacHost* sender)
{
    if (!sender)
        return 0;
    IpHost* ih = sender->iphost.load();
    if (!ih || ih == iphost_placeholder.load() || ih->addr != d->ip.src)
        return 0;
    char text[HOST_DEVICE_LEN];
    if (!ssdp_server(d->data, text, sizeof text) || strcmp(text, sender->device) == 0)
        return 0;
    name_set(sender->device, text, strlen(text));
    return 1;
}
