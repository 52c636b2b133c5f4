#include "shell/register.h"

#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "alerts/mailcfg.h"
#include "analysis/dns.h"
#include "analysis/router.h"
#include "analysis/rx.h"
#include "netif/capture.h"
#include "netdb/revlookup.h"
#include "netif/viewiface.h"
#include "peers/peerkey.h"
#include "policy/wakefilter.h"
#include "rorez/emfs.h"
#include "shell/lanfile.h"
#include "webui/assets.h"
#include "webui/metrics.h"
#include "whois/servers.h"

void agent_register()
{
    capture_set_handler(tv_rx);
    capture_set_wake_filter(wake_filter);
    revlookup_set(dns_reverse_lookup_send);
    router_register_settings();
    lanfile_register();
    alerts_params_register();
    viewiface_params_register();
    whois_params_register();
    peers_params_register();
    eventlog_params_register();
    metrics_params_register();
    mail_params_register();
    em_set_assets(webui_assets, webui_asset_count);
}
