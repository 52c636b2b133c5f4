// The interface that the GUI shows: chosen automatically, or fixed by index.
#pragma once
#include <atomic>

extern bool view_iface_auto;
extern int view_iface_index;  // meaningful when not automatic

// Switches the viewed interface to the busiest working one when automatic:
// one whose traffic figure is above 4 times the viewed one's + 16, or the
// lowest working one when the viewed one is down.
void iface_autoselect();

// Makes newif the viewed interface: writes the saved-LAN file of the old one
// when it changed, reads the new one's address settings, identifies its LAN
// and saves the parameters file. 0; RC_BADVALUE for an index beyond the
// interfaces or the current one (nothing changes); RC_NOACCESS when the
// parameters file could not be saved (the switch stands).
int tv_setiface(int newif);

// What tv_setiface does for the saved LANs, which live above the interfaces:
// registered at start-up.
struct ViewIfaceHooks {
    void (*leaving)(int iface);   // the viewed interface until now
    void (*entering)(int iface);  // the new one
};
void viewiface_register(const ViewIfaceHooks& hooks);

// The LAN check of the viewed interface is due: set by a switch and by a
// resume, cleared by the LAN-change check.
extern std::atomic<bool> lan_check_due;

// The "View iface" line of the parameters file.
void viewiface_params_register();
