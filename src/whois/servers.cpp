#include "whois/servers.h"

#include <cstring>

WhoisServer whois_servers[MAX_WHOIS];

void whois_clear() { memset(whois_servers, 0, sizeof whois_servers); }
