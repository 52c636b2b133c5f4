#include "shell/lanfile.h"

#include "netdb/lans.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "netif/viewiface.h"
#include "platform/offline.h"

namespace {
void leaving(int iface)
{
    if (lanstate[iface].flags.fetch_and(~LS_CHANGED) & LS_CHANGED)
        lan_file_write();
}

void entering(int iface)
{
    if (!(lanstate[iface].flags.load() & LS_LAN_KNOWN))
        lan_identify(iface);
}
}  // namespace

void lan_file_write()
{
    // Reading a capture file changes no file of the install directory.
    if (plat_offline())
        return;
    if (tv_writelan() == 0)
        return;
    int v = viewed_iface.load();
    if (v >= 0 && v < MAXNETS)
        lanstate[v].flags.fetch_or(LS_CHANGED);
}

void lanfile_register() { viewiface_register({leaving, entering}); }
