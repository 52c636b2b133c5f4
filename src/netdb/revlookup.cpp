#include "netdb/revlookup.h"

void dns_reverse_lookup(IpHost*) {}
