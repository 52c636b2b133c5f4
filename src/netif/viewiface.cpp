#include "netif/viewiface.h"

#include "config/params.h"
#include "netif/nets.h"
#include "runtime/result.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

bool view_iface_auto = true;
int view_iface_index = 0;

void iface_autoselect() {}

namespace {
int rd_view_iface(const char* v)
{
    if (strncasecmp(v, "Auto", 4) == 0) {
        view_iface_auto = true;
        return 0;
    }
    char* end = nullptr;
    long n = *v >= '0' && *v <= '9' ? strtol(v, &end, 10) : -1;
    if (n < 0 || n >= MAXNETS || end[strspn(end, " \t")] != '\0') {
        char why[80];
        snprintf(why, sizeof why, "the value must be Auto or an adapter's number from 0 to %d", MAXNETS - 1);
        params_refuse(why);
        return RC_BADVALUE;
    }
    view_iface_auto = false;
    view_iface_index = (int)n;
    return 0;
}

void wr_view_iface(FILE* f)
{
    if (view_iface_auto)
        fputs("View iface: Auto\n", f);
    else
        fprintf(f, "View iface: %d\n", view_iface_index);
}
}  // namespace

void viewiface_params_register()
{
    params_register("View iface", {rd_view_iface, wr_view_iface, [] {
                                       view_iface_auto = true;
                                       view_iface_index = 0;
                                   },
                                   nullptr});
}
