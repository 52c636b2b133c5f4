// What reading an interface's address settings tells the LAN state and the
// router tracking. Those live above the interfaces: they register their
// routines here at start-up; until then each does nothing and no router is
// known.
#pragma once

struct LanSettingsHooks {
    void (*note)(int iface, bool has_addr, bool has_router);
    void (*no_ipaddr)(int iface, const char* descr);
    bool (*router)(int iface, unsigned router);
};
void lansettings_register(const LanSettingsHooks& hooks);

// The interface's LAN state: flags "has an address" (0x08) and "router known" (0x10).
void lan_note_settings(int iface, bool has_addr, bool has_router);
// "no_ipaddr" with the suppression record of the interface's LAN state.
void raise_no_ipaddr(int iface, const char* descr);
// Makes the MAC host that owns the router's IP host the interface's router
// (confidence 240); false when no such host is known.
bool router_from_settings(int iface, unsigned router);
