// Per-interface LAN state.
#include "netdb/lanstate.h"

#include "runtime/trace.h"

LanState lanstate[MAXNETS];

void tv_clearrouter(int iface)
{
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return;
    }
    trace_printf("tv_clearrouter: iface %d\n", iface);
    LanState* ls = &lanstate[iface];
    ls->router.store(nullptr);
    ls->routerconf = 0;
    ls->flags &= ~LS_ROUTER;
}
