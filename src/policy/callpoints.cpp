#include "policy/callpoints.h"

void lan_host_record(const char*, size_t) {}
