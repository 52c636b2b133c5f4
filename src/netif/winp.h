// Interface addressing: each interface's address, mask, router, DHCP flag
// and name servers from the system's settings, and the declarations of an
// interface working or disabled.
#pragma once

// Reads interface iface's settings into its entry. 0, -3 when the adapter's
// settings cannot be read, -6 for a bad index, or -8 when the viewed interface
// has no address while the viewed interface is fixed.
int tv_winp(int iface);

void iface_declare_working(int iface);
void iface_declare_disabled(int iface);
