#include "policy/lanhosts.h"

void lan_host_record(const char*, size_t) {}
