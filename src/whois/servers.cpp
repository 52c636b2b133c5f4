#include "whois/servers.h"

#include "config/params.h"
#include "runtime/result.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

WhoisServer whois_servers[MAX_WHOIS];

void whois_clear() { memset(whois_servers, 0, sizeof whois_servers); }

namespace {
int g_reading = -1;  // the server whose three lines are being read, -1 before the first

int rd_whois_server(const char* v)
{
    // A sixth and later server overwrites the fifth.
    if (g_reading < MAX_WHOIS - 1)
        g_reading++;
    snprintf(whois_servers[g_reading].name, sizeof whois_servers[g_reading].name, "%s", v);
    return 0;
}

int rd_whois_port(const char* v)
{
    // A number the port cannot hold would be cut to another port.
    char* end = nullptr;
    unsigned long port = *v >= '0' && *v <= '9' ? strtoul(v, &end, 10) : 0;
    if (port < 1 || port > 65535 || end[strspn(end, " \t")] != '\0') {
        params_refuse("the value must be a number from 1 to 65535");
        return RC_BADVALUE;
    }
    if (g_reading >= 0)
        whois_servers[g_reading].port = (uint16_t)port;
    return 0;
}

int rd_whois_type(const char* v)
{
    if (g_reading < 0)
        return 0;
    uint32_t kind = WHOIS_NAME;
    if (strcasecmp(v, "IP") == 0)
        kind = WHOIS_IP;
    else if (strcasecmp(v, "NAME,IP") == 0)
        kind = WHOIS_NAME | WHOIS_IP;
    whois_servers[g_reading].kind = kind;
    return 0;
}

void wr_whois(FILE* f)
{
    fputs("\n", f);
    for (const WhoisServer& s : whois_servers) {
        if (s.name[0] == '\0')
            continue;
        const char* type = (s.kind & (WHOIS_NAME | WHOIS_IP)) == (WHOIS_NAME | WHOIS_IP) ? "NAME,IP"
                           : (s.kind & WHOIS_IP)                                         ? "IP"
                                                                                         : "NAME";
        fprintf(f, "Whois server: %s\n", s.name);
        fprintf(f, "Whois port: %u\n", (unsigned)s.port);
        fprintf(f, "Whois type: %s\n", type);
        fputs("\n", f);
    }
}
}  // namespace

void whois_params_register()
{
    params_register("Whois server", {rd_whois_server, wr_whois, whois_clear, [] { g_reading = -1; }});
    params_register("Whois port", {rd_whois_port, nullptr, nullptr, nullptr});
    params_register("Whois type", {rd_whois_type, nullptr, nullptr, nullptr});
}
