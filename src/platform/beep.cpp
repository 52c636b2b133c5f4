#include "platform/beep.h"

#include "platform/ctlsock.h"

void plat_beep() { ctl_event("beep"); }
