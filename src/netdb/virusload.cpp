#include "netdb/virusload.h"

int virus_hashload() { return 0; }
