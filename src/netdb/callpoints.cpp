#include "netdb/callpoints.h"

void dns_reverse_lookup(IpHost*) {}
int virus_hashload() { return 0; }
