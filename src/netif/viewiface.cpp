#include "netif/viewiface.h"

#include "config/params.h"
#include "netif/nets.h"
#include "netif/winp.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

bool view_iface_auto = true;
int view_iface_index = 0;

std::atomic<bool> lan_check_due{false};

namespace {
// One switch at a time: the web server, the clock task and the main thread
// may each switch.
std::recursive_mutex g_switch_mu;
std::atomic<void (*)(int)> g_leaving{nullptr};
std::atomic<void (*)(int)> g_entering{nullptr};

bool is_up(int i) { return nets[i].link_state.load() == IF_UP; }
}  // namespace

void viewiface_register(const ViewIfaceHooks& h)
{
    g_leaving.store(h.leaving);
    g_entering.store(h.entering);
}

int tv_setiface(int newif)
{
    std::lock_guard<std::recursive_mutex> lk(g_switch_mu);
    int n = nets_count.load();
    if (newif < 0 || newif >= n || newif >= MAXNETS) {
        trap();
        tv_log(0, "tv_setiface: bad newif %d.\n", newif);
        return RC_BADVALUE;
    }
    int old = viewed_iface.load();
    if (newif == old) {
        trap();
        return RC_BADVALUE;
    }
    if (auto fn = g_leaving.load(); fn && old >= 0 && old < MAXNETS)
        fn(old);
    lan_check_due.store(true);
    viewed_iface.store(newif);
    trace_printf("tv_setiface: viewing iface %d (%s)\n", newif, nets[newif].descr);
    tv_winp(newif);
    if (auto fn = g_entering.load())
        fn(newif);
    return params_save(PARAMS_FILE) == 0 ? 0 : RC_NOACCESS;
}

void iface_autoselect()
{
    std::lock_guard<std::recursive_mutex> lk(g_switch_mu);
    int n = nets_count.load();
    if (n < 2 || !view_iface_auto)
        return;
    for (int i = 0; i < n && i < MAXNETS; i++) {
        int v = viewed_iface.load();
        if (v < 0 || v >= MAXNETS)
            return;
        if (is_up(i) && nets[i].traffic > 4u * nets[v].traffic + 16u) {
            trace_printf("Autoselect: switching view iface\n");
            trace_printf("   %s traffic: %d\n   %s traffic: %d\n", nets[i].descr, (int)nets[i].traffic,
                         nets[v].descr, (int)nets[v].traffic);
            tv_setiface(i);
            lan_check_due.store(true);
        }
        if (!is_up(i) && i == viewed_iface.load()) {
            for (int j = 0; j < n && j < MAXNETS; j++) {
                if (is_up(j)) {
                    tv_setiface(j);
                    break;
                }
            }
        }
    }
}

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
