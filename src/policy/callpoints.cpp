#include "policy/callpoints.h"

void conns_forget_blockentry(const BlockEntry*) {}
void blockentry_grace() {}
void lan_host_record(const char*, size_t) {}
