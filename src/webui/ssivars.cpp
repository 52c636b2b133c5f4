#include "webui/ssivars.h"

#include "config/params.h"
#include "netif/dnsservers.h"
#include "netif/nets.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "webui/pagestate.h"

#include <cstdio>

namespace {
// The checkbox variables print "checked" or nothing, so a page can place
// them inside an input tag.
int check(WebSession* s, bool on)
{
    if (on)
        wi_putstring(s, "checked");
    return 0;
}

const NetIface* viewed()
{
    int i = viewed_iface.load();
    return i >= 0 && i < nets_count.load() && i < MAXNETS ? &nets[i] : nullptr;
}

uint32_t viewed_addr(int which)
{
    const NetIface* ni = viewed();
    if (!ni)
        return 0;
    switch (which) {
    case 0: return ni->ipaddr.load();
    case 1: return ni->netmask.load();
    default: return ni->router.load();
    }
}

bool mac_idle_set() { return params.mac_idle_min != 0; }
bool flag(uint32_t bit) { return (params.config_flags & bit) != 0; }

// In number order, from 213.
const char* const NAMES[] = {
    "tcptmo",    "udptmo",     "icmptmo",   "iptmo",     "logsize",    "refresh",   "tarvikname", "numsigs",
    "mactmo",    "urlbuf",     "ms_enab",   "progname",  "set_ip",     "set_mask",  "set_router", "set_dns1",
    "set_dns2",  "cklogtcp",   "cklogudp",  "cklogicmp", "cklogiph",   "cklogmac",  "cksortip",   "cksortpt",
    "cksorttr",  "cksortst",   "cksortid",  "cksortnm",  "ckdelmac",   "ckhidemac", "ck_ip",      "ck_mask",
    "ck_router", "ck_dns1",    "ck_dns2",   "fp_tcpck",  "fp_udpck",   "fp_icmpck", "fp_allck",   "fp_tarvik",
    "hidetarvik", "fp_local",  "hidelocal", "cc_enab",   "cc_checked", "ho_checked", "dhcp_checked", "lo_checked",
};
static_assert(sizeof NAMES / sizeof NAMES[0] == SSI_VAR_LAST - SSI_VAR_FIRST + 1, "48 variables");
}  // namespace

const char* ssi_variable_name(unsigned number)
{
    if (number < SSI_VAR_FIRST || number > SSI_VAR_LAST)
        return nullptr;
    return NAMES[number - SSI_VAR_FIRST];
}

int ssi_variable_print(WebSession* s, unsigned number)
{
    const Params& p = params;
    switch (number) {
    case 213: return wi_putulong(s, (unsigned long)p.tcp_timeout / 1080);
    case 214: return wi_putulong(s, (unsigned long)p.udp_timeout / 1080);
    case 215: return wi_putulong(s, (unsigned long)p.icmp_timeout / 1080);
    case 216: return wi_putulong(s, (unsigned long)p.idle_host / 64800);
    case 217: return wi_putulong(s, (unsigned long)p.max_log_kb);
    case 218: return wi_putulong(s, (unsigned long)p.screen_refresh / 18);
    case 219: wi_puthtml(s, computer_name[0] ? computer_name : "(unnamed)"); return 0;
    case 220: return wi_putulong(s, 0);  // nothing counts virus signatures
    case 221: return wi_putulong(s, (unsigned long)p.mac_idle_min / 60);
    case 222: wi_puthtml(s, urlbuf); return 0;
    case 223: return wi_putulong(s, p.zuvedera ? 1 : 0);
    case 224: return wi_putstring(s, display_name);
    case 225: wi_printf(s, "%s", ip_text(viewed_addr(0)).s); return 0;
    case 226: wi_printf(s, "%s", ip_text(viewed_addr(1)).s); return 0;
    case 227: wi_printf(s, "%s", ip_text(viewed_addr(2)).s); return 0;
    case 228: wi_printf(s, "%s", ip_text(dnsservers[0].load()).s); return 0;
    case 229: wi_printf(s, "%s", ip_text(dnsservers[1].load()).s); return 0;
    case 230: return check(s, p.logging_mask & 0x01);
    case 231: return check(s, p.logging_mask & 0x02);
    case 232: return check(s, p.logging_mask & 0x04);
    case 233: return check(s, p.logging_mask & 0x08);
    case 234: return check(s, p.logging_mask & 0x10);
    case 235: return check(s, p.sort_key == 'i');
    case 236: return check(s, p.sort_key == 'p');
    case 237: return check(s, p.sort_key == 't');
    case 238: return check(s, p.sort_key == 's');
    case 239: return check(s, p.sort_key == 'I');
    case 240: return check(s, p.sort_key == 'n');
    case 241: return check(s, mac_idle_set() && flag(CF_DELETE_IDLE_MAC));
    case 242: return check(s, mac_idle_set() && !flag(CF_DELETE_IDLE_MAC));
    case 243: return check(s, flag(0x0001));
    case 244: return check(s, flag(0x0002));
    case 245: return check(s, flag(0x0004));
    case 246: return check(s, flag(0x0010));
    case 247: return check(s, flag(0x0020));
    case 248: return check(s, conn_protocols & FP_TCP);
    case 249: return check(s, conn_protocols & FP_UDP);
    case 250: return check(s, conn_protocols & FP_ICMP);
    case 251: return check(s, (conn_protocols & FP_ALL) == FP_ALL);
    case 252: return check(s, !(p.hide_mask & HIDE_OWN_WEB));
    case 253: return check(s, p.hide_mask & HIDE_OWN_WEB);
    case 254: return check(s, !(p.hide_mask & HIDE_LAN));
    case 255: return check(s, p.hide_mask & HIDE_LAN);
    case 256: return wi_putstring(s, flag(CF_CONTENT_SCAN) ? "disable" : "enable");
    case 257: return check(s, flag(CF_CONTENT_SCAN));
    case 258: return check(s, flag(CF_CUT_OWN_ONLY));
    case 259: {
        const NetIface* ni = viewed();
        return check(s, ni && (ni->flags.load() & NF_DHCP));
    }
    case 260: return check(s, localonly != 0);
    default: return WI_EVALUE;
    }
}
