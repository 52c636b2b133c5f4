// The interface that the GUI shows: chosen automatically, or fixed by index.
#pragma once

extern bool view_iface_auto;
extern int view_iface_index;  // meaningful when not automatic
