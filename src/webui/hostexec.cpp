#include "webui/hostexec.h"

#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/trace.h"
#include "webui/hostdisplay.h"

#include <cstring>

namespace {
template <size_t N>
uint32_t sum(const uint32_t (&slots)[N])
{
    uint32_t n = 0;
    for (uint32_t v : slots)
        n += v;
    return n;
}

struct Counter {
    const char* word;  // first four characters
    char period;       // 's', 'm', 'h', 'd'
    bool bytes;
    bool cls;
};
const Counter counters[] = {
    {"s_pk", 's', false, false}, {"s_by", 's', true, false}, {"s_cp", 's', false, true}, {"s_cb", 's', true, true},
    {"m_pk", 'm', false, false}, {"m_by", 'm', true, false}, {"m_cp", 'm', false, true}, {"m_cb", 'm', true, true},
    {"h_pk", 'h', false, false}, {"h_by", 'h', true, false}, {"h_cp", 'h', false, true}, {"h_cb", 'h', true, true},
    {"d_pk", 'd', false, false}, {"d_by", 'd', true, false}, {"d_cp", 'd', false, true}, {"d_cb", 'd', true, true},
};

void counter(WebSession* s, const MacHost* h, const Counter& c)
{
    uint32_t n = 0, period = 18;
    switch (c.period) {
    case 's': n = c.bytes ? h->secbytes.load() : h->secframes.load(); period = 18; break;
    case 'm': n = c.bytes ? sum(h->persec_bytes) : sum(h->persec_frames); period = 1080; break;
    case 'h': n = c.bytes ? sum(h->permin_bytes) : sum(h->permin_frames); period = 64800; break;
    default: n = c.bytes ? sum(h->perhour_bytes) : sum(h->perhour_frames); period = 1555200; break;
    }
    if (c.cls)
        wi_printf(s, "class=\"%s\" ", activity_class(n, period, c.bytes));
    else
        wi_printf(s, "%lu", (unsigned long)n);
}
}  // namespace

void exec_host_field(WebSession* s, const char* word)
{
    int slot = readers_enter();
    MacHost* h;
    IpHost* ih;
    if (!host_arg(s, &h, &ih)) {
        readers_leave(slot);
        return;
    }
    if (ih == iphost_placeholder.load())
        ih = nullptr;
    if (strncmp(word, "name", 4) == 0) {
        wi_puthtml(s, machost_display_name(h));
    } else if (strncmp(word, "devi", 4) == 0) {
        wi_puthtml(s, h->device);
    } else if (strncmp(word, "maca", 4) == 0) {
        wi_printf(s, "%s", mac_text(h->mac, MacForm::Dashed).s);
    } else if (strncmp(word, "rout", 4) == 0) {
        bool router = (h->flags.load() & MH_ROUTER) ||
                      (h->iface >= 0 && h->iface < MAXNETS && lanstate[h->iface].router.load() == h);
        wi_printf(s, "%s", router ? "Yes" : "No");
    } else if (strncmp(word, "ip_1", 4) == 0) {
        wi_printf(s, "%s", ip_text(ih ? ih->addr : 0).s);
    } else if (strncmp(word, "ip_2", 4) == 0) {
        wi_printf(s, "%s", ip_text(h->altaddr).s);
    } else if (strncmp(word, "leas", 4) == 0) {
        if (h->lease == -1)
            wi_printf(s, "Infinite");
        else
            wi_printf(s, "%lu sec.", (unsigned long)(uint32_t)h->lease);
    } else {
        const Counter* c = nullptr;
        for (const Counter& k : counters)
            if (strncmp(word, k.word, 4) == 0)
                c = &k;
        if (c)
            counter(s, h, *c);
        else
            trap();
    }
    readers_leave(slot);
}
