#include "shell/console_cmds.h"

#include "alerts/alerts.h"
#include "analysis/arp.h"
#include "netdb/netdb_cmds.h"
#include "netif/nets.h"
#include "peers/peer_cmds.h"
#include "platform/fault.h"
#include "policy/policy_cmds.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/panic.h"
#include "runtime/pkbuf.h"
#include "runtime/task.h"
#include "runtime/trace.h"
#include "shell/lan_cmds.h"

namespace {
int cmd_atest(void*, const char*)
{
    tv_alert(&alerts[ALERT_TEXT], nullptr, ALERT_TEST_TEXT);
    console_printf(nullptr, "Sent test \"text\" alarm\n");
    return 0;
}

int cmd_ltest(void*, const char*)
{
    tv_log(0, "log entry from \"logtest\" menu command, counting: %x %u %d %x %u %x %u %d\n", 1, 2, 3, 4, 5, 6, 7,
           8);
    console_printf(nullptr, "Made test log entry\n");
    return 0;
}

int cmd_dtrap(void*, const char*)
{
    trap();
    return 0;
}

int cmd_exception(void*, const char*)
{
    console_printf(nullptr, "Trapping....\n");
    fault_divide_by_zero();
}

int cmd_memory(void*, const char*)
{
    memory_report();
    return 0;
}

int cmd_queues(void*, const char*)
{
    pk_queues_report();
    return 0;
}

int cmd_system(void*, const char*)
{
    uint32_t t = ticks.load();
    console_printf(nullptr, "Rev: %s\n", version_banner);
    console_printf(nullptr, "Up for %lu seconds (%lu ticks)\n", (unsigned long)(t / TICKS_PER_SEC),
                   (unsigned long)t);
    console_printf(nullptr, "Interfaces: (ifAdminStatus/ifOperStatus) \n");
    nets_print_states();
    return 0;
}

int cmd_iface(void*, const char* args) { return iface_report(args); }

int cmd_threads(void*, const char*)
{
    threads_list();
    return 0;
}

int cmd_panic(void*, const char*) { panic("test from Tarvik menu"); }
}  // namespace

// In the order the abbreviations rely on ("h" is hashload, "he" help:).
const ConsoleCmd console_general_cmds[] = {
    {"atest", cmd_atest, "send a test alarm [type]"},
    {"blist", cmd_blist, "list Tarviks on local segment"},
    {"tarvik", cmd_tarvik, "display Tarvik state info"},
    {"content", cmd_content, "run a file through content filter"},
    {"ckcheck", cmd_ckcheck, "check the tv_checknet() routine"},
    {"nodes", cmd_nodes, "list known 'nodes' on the net"},
    {"conns", cmd_conns, "list current connections"},
    {"cipaddrs", cmd_cipaddrs, "list control IP addresses"},
    {"dtrap", cmd_dtrap, "trap to debugger via dtrap"},
    {"dumparp", cmd_dumparp, "dump internal arp table"},
    {"exception", cmd_exception, "test the exception handling"},
    {"hashload", cmd_hashload, "display hash table loads"},
    {"help:", console_help, "print list of commands"},
    {"hello:", cmd_hello, "send HELLO message"},
    {"iface", cmd_iface, "print per-interface counters"},
    {"inlist", cmd_inlist, "list known Internet hosts"},
    {"ltest", cmd_ltest, "force a log entry"},
    {"memory", cmd_memory, "heap memory usage"},
    {"queues", cmd_queues, "dump pkt queue stats"},
    {"sendarp", cmd_sendarp, "send gratuitous arp"},
    {"scanarp", cmd_scanarp, "Send ARPs to local IP adresses"},
    {"system", cmd_system, "generic Tarvik system stats"},
    {"threads", cmd_threads, "show thread status"},
    {"hibernat", cmd_hibernat, "fake a hibernate/wakeup"},
    {"panic", cmd_panic, "test panic handling"},
    {nullptr, nullptr, nullptr},
};

const ConsoleCmd console_db_cmds[] = {
    {"dbread", cmd_dbread, "(re)read database from file"},
    {"dbwrite", cmd_dbwrite, "write database to file"},
    {"dbreq", cmd_dbreq, "send database update request"},
    {"dbserver", cmd_dbserver, "set IP of update server"},
    {"dbstate", cmd_dbstate, "show DB update variables"},
    {nullptr, nullptr, nullptr},
};
