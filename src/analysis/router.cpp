#include "analysis/router.h"

void setrouter(int, MacHost*, int) {}
int dhcp_reassign_check(MacHost*, uint32_t) { return 0; }
Lan* lan_by_name(const char*) { return nullptr; }
