#include "netif/lansettings.h"

void lan_note_settings(int, bool, bool) {}
void raise_no_ipaddr(int, const char*) {}
bool router_from_settings(int, unsigned) { return false; }
