// Interface addressing: each interface's address, mask, router, DHCP flag
// and name servers from the system's settings, and the declarations of an
// interface working or disabled.
#pragma once
#include "runtime/result.h"

// Reads interface iface's settings into its entry. 0, RC_NODATA when the
// adapter's settings cannot be read, RC_NOTFOUND for a bad index, or RC_IFDOWN
// when the viewed interface has no address while the viewed interface is fixed.
int tv_winp(int iface);

// From the housekeeping: reads every bound interface's settings again and,
// for one whose address, mask or router is not what its entry holds, takes
// them in (tv_winp). The system tells of no change, and an address that was
// removed leaves no frame that would show it.
void iface_settings_check();
// The same for one interface (the resume, the LAN-change check).
void iface_settings_refresh(int iface);

void iface_declare_working(int iface);
void iface_declare_disabled(int iface);
