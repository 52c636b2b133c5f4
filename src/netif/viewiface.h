// The interface that the GUI shows: chosen automatically, or fixed by index.
#pragma once

extern bool view_iface_auto;
extern int view_iface_index;  // meaningful when not automatic

// Switches the viewed interface to the busiest working one when automatic.
// Not built yet: it does nothing.
void iface_autoselect();

// The "View iface" line of the parameters file.
void viewiface_params_register();
