#include "netif/viewiface.h"

bool view_iface_auto = true;
int view_iface_index = 0;
