#include "alerts/alerts.h"

#include "config/params.h"

#define INFO_SITE "www.marolin.example"

Alert alerts[ALERT_COUNT] = {
    {"newmac", "New computer on network", "A new computer has appeared on the local network", ALERT_DEFAULT_MASK,
     180, INFO_SITE "/alerts/newhost.html"},
    {"conns", "Too many connections", "Suspiciously large number of connections to/from computer %s",
     ALERT_DEFAULT_MASK, 180, INFO_SITE "/alerts/cnlimit.html"},
    {"svc", "Accessing restricted service",
     "Connections attempted to restricted service \"%s\" \r\nfrom local computer:", ALERT_DEFAULT_MASK, 180,
     INFO_SITE "/alerts/blocksvc.html"},
    {"ip", "Accessing restricted site", "Connections attempted to restricted server \"%s\" \r\nfrom local computer:",
     ALERT_DEFAULT_MASK, 180, INFO_SITE "/alerts/blockip.html"},
    {"virus", "Virus detected", "Virus \"%s\" detected on connection ", ALERT_DEFAULT_MASK, 0,
     INFO_SITE "/alerts/virus.html"},
    {"prog", "Detected restriced application", "Restricted application %s tried to access the network",
     ALERT_DEFAULT_MASK, 180, INFO_SITE "/alerts/badapp.html"},
    {"flood", "Detected \"SYN flood\" attack", "Apparent \"SYN\" flood detected from %s", ALERT_DEFAULT_MASK, 180,
     INFO_SITE "/alerts/synflood.html"},
    {"scan", "Detected IP or port scan", "IP or port scan detected from %s", ALERT_DEFAULT_MASK, 0,
     INFO_SITE "/alerts/rscan.html"},
    {"text", "Other minor alarms", "%s", ALERT_DEFAULT_MASK, 1080, INFO_SITE "/alerts/text.html"},
    {"no_ipaddr", "Network has no IP address", "Viewable or active network %s has no IP address",
     ALERT_DEFAULT_MASK, 180, INFO_SITE "/alerts/noip.html"},
    {"dup_ip", "Duplicate IP address", "%s", ALERT_DEFAULT_MASK, 1080, INFO_SITE "/alerts/dupip.html"},
    {"cmfile", "Community DB file problem", "%s", ALERT_DEFAULT_MASK, 36, INFO_SITE "/alerts/cmfile.html"},
    {"cmupdate", "Community DB update problem", "%s", ALERT_DEFAULT_MASK, 1080, INFO_SITE "/alerts/cmupdate.html"},
    {"dhcp", "Bad DHCP packet on local net", "%s", ALERT_DEFAULT_MASK, 1080, INFO_SITE "/alerts/dhcp.html"},
    {"interface", "A network Interface has been disabled", "Network Interface %s has been disabled",
     ALERT_DEFAULT_MASK, 1080, INFO_SITE "/alerts/dead_if.html"},
    {"interface", "No working network interfaces", "The system has no working LANs", ALERT_DEFAULT_MASK, 1080,
     INFO_SITE "/alerts/no_ifs.html"},
    {"forgery", "Detected forged TCP Packet", "%s", ALERT_DEFAULT_MASK, 1080, INFO_SITE "/alerts/forged_tcp.html"},
};

const AlertDelivery alert_deliveries[DELIVERY_COUNT] = {
    {"email", AD_EMAIL},
    {"popup", AD_POPUP},
    {"cons", AD_CONS},
    {"audio", AD_AUDIO},
};

bool alert_mask_test(const Alert* a, const AlertDelivery* d) { return (a->mask.load() & d->bit) != 0; }

void alert_mask_set(Alert* a, const AlertDelivery* d, bool on)
{
    if (on)
        a->mask.fetch_or(d->bit);
    else
        a->mask.fetch_and(~d->bit);
}

void alert_masks_reset()
{
    for (Alert& a : alerts)
        a.mask.store(ALERT_DEFAULT_MASK);
}

void alert_mask_text(char out[ALERTMASK_LEN + 1])
{
    size_t k = 0;
    for (const Alert& a : alerts) {
        for (const AlertDelivery& d : alert_deliveries)
            out[k++] = alert_mask_test(&a, &d) ? '1' : '0';
    }
    out[k] = '\0';
}

void alert_mask_read(const char* text)
{
    bool ended = false;
    for (Alert& a : alerts) {
        for (const AlertDelivery& d : alert_deliveries) {
            if (!ended && *text == '\0')
                ended = true;
            alert_mask_set(&a, &d, !ended && *text == '1');
            if (!ended)
                text++;
        }
    }
}

namespace {
int rd_alertmask(const char* v)
{
    alert_mask_read(v);
    return 0;
}

void wr_alertmask(FILE* f)
{
    char text[ALERTMASK_LEN + 1];
    alert_mask_text(text);
    fprintf(f, "Alertmask: %s\n", text);
}
}  // namespace

void alerts_params_register() { params_register("Alertmask", {rd_alertmask, wr_alertmask, alert_masks_reset, nullptr}); }
