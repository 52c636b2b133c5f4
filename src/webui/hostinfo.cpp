#include "webui/hostinfo.h"

#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/trace.h"
#include "webui/hostdisplay.h"
#include "whois/lookup.h"

#include <cstdio>
#include <cstring>

namespace {
// The answer's lines as text, each followed by "<br>": a CR, an LF or both
// together end a line; a last line without an end is written too.
void put_answer(WebSession* s, const char* text)
{
    static char line[WHOIS_ANSWER_MAX + 1];  // only the web server task writes pages
    while (*text && (unsigned char)*text <= ' ')
        text++;
    while (*text) {
        size_t n = strcspn(text, "\r\n");
        memcpy(line, text, n);
        line[n] = '\0';
        wi_puthtml(s, line);
        wi_putstring(s, "<br>");
        text += n;
        if (text[0] == '\r' && text[1] == '\n')
            text += 2;
        else if (*text)
            text++;
    }
}
}  // namespace

const char* duration_text(uint32_t secs, char* out, size_t outlen)
{
    unsigned d = secs / 86400, h = (secs / 3600) % 24, m = (secs / 60) % 60, sec = secs % 60;
    if (d)
        snprintf(out, outlen, "%u days, %uh:%um:%us", d, h, m, sec);
    else if (h)
        snprintf(out, outlen, "%u hours, %um:%us", h, m, sec);
    else
        snprintf(out, outlen, "%u minutes, %u sec.", m, sec);
    return out;
}

void exec_ipstat(WebSession* s, const char* word)
{
    uint32_t addr = 0;
    if (wi_formip(s, "host", &addr) != nullptr) {
        trap();
        return;
    }
    TablesReader reader;
    IpHost* h = iphost_find(viewed_iface.load(), addr);
    if (!h) {
        trap();
        return;
    }
    uint32_t now = ticks.load();
    char text[48];
    switch (word[0]) {
    case 'c': wi_printf(s, "%lu", (unsigned long)h->conns.load()); break;
    case 'd': wi_putstring(s, duration_text((now - h->created) / 18, text, sizeof text)); break;
    case 'p': wi_printf(s, "%lu", (unsigned long)h->pktcount.load()); break;
    case 'r': wi_putstring(s, duration_text((now - h->lastpkt.load()) / 18, text, sizeof text)); break;
    default: trap(); break;
    }
}

int whois_ssi(WebSession* s, OpenFile*)
{
    uint32_t addr = 0;
    if (const char* why = wi_formip(s, "host", &addr)) {
        wi_printf(s, "Internal problem: %s", why);
        return -1;
    }
    bool force = wi_formbool(s, "iptype") != 0;
    char name[HOST_NAME_LEN] = "";
    {
        TablesReader reader;
        if (const IpHost* h = iphost_findany(addr))
            snprintf(name, sizeof name, "%s", h->name);
    }
    char text[sizeof(WhoisRun{}.text)];
    uint32_t kind = 0;
    whois_query_text(addr, name, force, text, sizeof text, &kind);
    const WhoisRun* run = nullptr;
    int slot = -1;
    const char* msg = nullptr;
    if (whois_lookup(text, kind, &run, &slot, &msg) == WL_RUNNING) {
        // The servers have up to 5 seconds; the page asks again meanwhile.
        wi_putstring(s, "Whois lookup in progress...<script type=\"text/javascript\">"
                        "setTimeout(function(){location.reload();},1000);</script>");
        return 0;
    }
    if (slot < 0) {
        if (msg)
            wi_printf(s, "Whois error: %s", msg);
        else
            trap();
        return 0;
    }
    wi_putstring(s, "From whois server: ");
    wi_puthtml(s, run->slot[slot].name);
    wi_putstring(s, "<br>");
    put_answer(s, run->slot[slot].answer);
    return 0;
}

int gethost_ssi(WebSession* s, OpenFile*)
{
    uint32_t addr = 0;
    if (wi_formip(s, "host", &addr) != nullptr) {
        trap();
        return 0;
    }
    wi_putstring(s, ip_text(addr).s);
    return 0;
}

int my_ip_ssi(WebSession* s, OpenFile*)
{
    int v = viewed_iface.load();
    if (v >= 0 && v < MAXNETS)
        wi_putstring(s, ip_text(nets[v].ipaddr.load()).s);
    return 0;
}

int show_mac_ssi(WebSession* s, OpenFile*)
{
    const char* v = wi_formstring(s, "host");
    uint8_t mac[6];
    if (!v || !parse_mac_arg(v, mac)) {
        trap();
        return -1;
    }
    wi_printf(s, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return 0;
}
