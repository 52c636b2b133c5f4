// Compiled with the include roots of netdb's library: the interface table
// lies below netdb, so this include is found.
#include "netif/nets.h"
