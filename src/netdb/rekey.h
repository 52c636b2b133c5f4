// Changing the key of a host record in place (the console's fake change of
// router). The caller holds the table locks (tables_lock), so no deleter
// frees the record meanwhile. Runs on a task: it waits for frames and
// readers. 0, or RC_NOTFOUND when the record is not in its table.
#pragma once
#include <cstdint>

struct MacHost;
struct IpHost;

int machost_set_mac(MacHost* h, const uint8_t mac[6]);
int iphost_set_addr(IpHost* h, uint32_t addr);
