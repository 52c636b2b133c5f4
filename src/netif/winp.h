// Interface addressing: each interface's address, mask, router, DHCP flag
// and name servers from the system's settings, and the declarations of an
// interface working or disabled.
#pragma once
#include "runtime/result.h"

// Reads interface iface's settings into its entry. 0, RC_NODATA when the
// adapter's settings cannot be read, RC_NOTFOUND for a bad index, or RC_IFDOWN
// when the viewed interface has no address while the viewed interface is fixed.
int tv_winp(int iface);

void iface_declare_working(int iface);
void iface_declare_disabled(int iface);
