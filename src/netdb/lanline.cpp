// One computer's line of "network.db": eight fields separated by blanks.
//
//   name  mac  address  interface  lease  picture  flags  origin
//
// Names and pictures come from the network or a user. They are written so
// that they stay one field of one line: a blank becomes '+', and '+', '%',
// '[', ']', '#' and anything below '!' are written as %XX, so a name cannot
// start a section or a comment and a '+' of its own comes back as '+'.
// Files without %XX read as before.
#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "netdb/lanstate.h"
#include "runtime/addrtext.h"
#include "runtime/hexdigit.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t NAME_COLUMN = 20;
constexpr size_t IMAGE_FIELD_MAX = 120;

bool escaped(unsigned char c) { return c < '!' || c == '+' || c == '%' || c == '[' || c == ']' || c == '#' || c == 127; }

// The field form of text, at most max characters of it (never a cut
// UTF-8 sequence). The length written.
size_t put_field(char* out, size_t cap, const char* text, size_t max)
{
    size_t n = strnlen(text, max);
    if (n < strlen(text))
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            n--;
    size_t w = 0;
    for (size_t i = 0; i < n && w + 4 < cap; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == ' ')
            out[w++] = '+';
        else if (escaped(c))
            w += (size_t)snprintf(out + w, cap - w, "%%%02X", c);
        else
            out[w++] = (char)c;
    }
    out[w] = '\0';
    return w;
}

// The text of a field; false when it is longer than max characters.
bool get_field(const char* f, size_t len, char* out, size_t max)
{
    size_t w = 0;
    for (size_t i = 0; i < len; i++) {
        char c = f[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < len && hex_digit(f[i + 1]) >= 0 && hex_digit(f[i + 2]) >= 0) {
            c = (char)(hex_digit(f[i + 1]) * 16 + hex_digit(f[i + 2]));
            i += 2;
        }
        if (w == max)
            return false;
        out[w++] = c;
    }
    out[w] = '\0';
    return true;
}

// The next blank-separated field of the line from *pos; false when none.
bool next_field(const char* line, size_t* pos, const char** f, size_t* len)
{
    size_t i = *pos;
    while (line[i] == ' ')
        i++;
    if (!line[i])
        return false;
    size_t s = i;
    while (line[i] && line[i] != ' ')
        i++;
    *f = line + s;
    *len = i - s;
    *pos = i;
    return true;
}

bool parse_hex32(const char* f, size_t len, uint32_t* out)
{
    if (len == 0 || len > 8)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < len; i++) {
        int d = hex_digit(f[i]);
        if (d < 0)
            return false;
        v = v * 16 + (uint32_t)d;
    }
    *out = v;
    return true;
}

bool parse_long(const char* f, size_t len, long min, long max, long* out)
{
    char buf[24];
    if (len == 0 || len >= sizeof buf)
        return false;
    memcpy(buf, f, len);
    buf[len] = '\0';
    char* end;
    errno = 0;
    long v = strtol(buf, &end, 10);
    if (errno || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

}  // namespace

int tv_readhost(const char* line, LanHostLine* out, int iface_count)
{
    *out = {};
    size_t n = strlen(line);
    if (n < LAN_LINE_MIN || n > LAN_LINE_MAX) {
        trap();
        return RC_BADVALUE;
    }
    size_t pos = 0;
    const char* f[8];
    size_t len[8];
    int got = 0;
    while (got < 8 && next_field(line, &pos, &f[got], &len[got]))
        got++;
    if (got < 6) {
        trap();  // no picture
        return RC_BADVALUE;
    }
    if (got < 8) {
        trap();  // no flags or origin
        return RC_BADVALUE;
    }
    char text[LAN_LINE_MAX + 1];
    if (!get_field(f[0], len[0], out->name, LAN_NAME_LEN)) {
        trace_printf("tv_readhost: overlong name: %.*s\n", (int)len[0], f[0]);
        return RC_BADVALUE;
    }
    bool mac_ok = len[1] == 12;
    for (int i = 0; mac_ok && i < 6; i++) {
        int hi = hex_digit(f[1][2 * i]), lo = hex_digit(f[1][2 * i + 1]);
        mac_ok = hi >= 0 && lo >= 0;
        if (mac_ok)
            out->mac[i] = (uint8_t)(hi * 16 + lo);
    }
    if (!mac_ok) {
        trace_printf("tv_readhost: bad MAC: %.*s\n", (int)len[1], f[1]);
        return RC_BADVALUE;
    }
    snprintf(text, sizeof text, "%.*s", (int)len[2], f[2]);
    if (const char* why = ipparse(text, &out->addr)) {
        trace_printf("tv_readhost: bad IP: %s (%s)\n", text, why);
        return RC_BADVALUE;
    }
    long v;
    // An interface number is an index of nets: one the agent does not have
    // would put the host beyond the tables' interfaces.
    if (!parse_long(f[3], len[3], 0, (iface_count < MAXNETS ? iface_count : MAXNETS) - 1, &v)) {
        trace_printf("tv_readhost: bad iface number: %.*s\n", (int)len[3], f[3]);
        return RC_BADVALUE;
    }
    out->iface = (int)v;
    if (!parse_long(f[4], len[4], -1, INT32_MAX, &v)) {
        trace_printf("tv_readhost: bad lease: \"%.*s\"\n", (int)len[4], f[4]);
        return RC_BADVALUE;
    }
    out->lease = (int32_t)v;
    if (!get_field(f[5], len[5], out->image, sizeof out->image - 1) || !parse_hex32(f[6], len[6], &out->flags) ||
        !parse_hex32(f[7], len[7], &out->origin)) {
        trap();
        return RC_BADVALUE;
    }
    out->flags &= ~(MH_DUPADDR | MH_LOCAL2ND);
    return 0;
}

size_t lan_host_line(const MacHost* h, char* out, size_t cap)
{
    if (h->flags.load() & MH_BCAST)
        return 0;
    IpHost* ip = h->iphost.load();
    uint32_t addr = ip ? ip->addr : 0;
    if (addr == 0)
        return 0;
    char name[3 * LAN_NAME_LEN + 1], image[3 * HOST_IMAGE_LEN + 1];
    uint32_t origin = h->firstkind & 0xFF;
    if (h->name[0]) {
        put_field(name, sizeof name, h->name, LAN_NAME_LEN);
        origin |= h->flags.load() & MH_NAMESRC_MASK;
    } else if (ip->name[0]) {
        put_field(name, sizeof name, ip->name, LAN_NAME_LEN);
        origin |= NAMESRC_IPHOST << 12;
    } else {
        snprintf(name, sizeof name, "unknown");
    }
    if (name[0] == '\0')
        snprintf(name, sizeof name, "unknown");
    if (h->iface >= 0 && h->iface < MAXNETS && lanstate[h->iface].router.load() == h)
        origin |= LO_ROUTER;
    // A picture whose written form would not leave the line its room is
    // not kept; the name has its full room.
    if (put_field(image, sizeof image, h->image[0] ? h->image : "unknown.gif", HOST_IMAGE_LEN - 1) > IMAGE_FIELD_MAX ||
        image[0] == '\0')
        snprintf(image, sizeof image, "unknown.gif");
    const uint8_t* m = h->mac;
    int n = snprintf(out, cap, "%-*s %02x%02x%02x%02x%02x%02x  %s   %d   %ld   %s   %08x   %08x \n",
                     (int)NAME_COLUMN, name, m[0], m[1], m[2], m[3], m[4], m[5], ip_text(addr).s, (int)h->iface,
                     (long)h->lease, image, (unsigned)h->flags.load(), (unsigned)origin);
    if (n < 0 || (size_t)n >= cap || (size_t)n - 1 > LAN_LINE_MAX) {
        trap();
        return 0;
    }
    return (size_t)n;
}
