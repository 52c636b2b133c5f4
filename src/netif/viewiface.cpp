#include "netif/viewiface.h"

#include "config/params.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

bool view_iface_auto = true;
int view_iface_index = 0;

void iface_autoselect() {}

namespace {
int rd_view_iface(const char* v)
{
    if (strncasecmp(v, "Auto", 4) == 0) {
        view_iface_auto = true;
    } else {
        view_iface_auto = false;
        view_iface_index = (int)strtol(v, nullptr, 10);
    }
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
