#include "shell/console_cmds.h"

#include "alerts/alerts.h"
#include "alerts/mailqueue.h"
#include "analysis/anomaly.h"
#include "analysis/arp.h"
#include "analysis/vlan.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/netdb_cmds.h"
#include "netif/nets.h"
#include "peers/peer_cmds.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/listdir.h"
#include "policy/policy_cmds.h"
#include "rorez/diskfs.h"
#include "rorez/request.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/panic.h"
#include "runtime/pkbuf.h"
#include "runtime/task.h"
#include "runtime/trace.h"
#include "shell/lan_cmds.h"
#include "webui/hostdisplay.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr const char B64_TEST_ENV[] = "TARVIK_B64_TEST";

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

int cmd_mailstat(void*, const char*)
{
    console_printf(nullptr, "Mails sent %u, failed %u; alerts waiting %d\n", mails_sent.load(), mails_failed.load(),
                   mail_waiting());
    return 0;
}

int cmd_memory(void*, const char*)
{
    memory_report();
    return 0;
}

int cmd_queues(void*, const char*)
{
    pk_queues_report();
    alerts_queues_report();
    console_printf(nullptr, "console output; waiting:%zu bytes, lines dropped:%llu\n", plat_console_waiting(),
                   (unsigned long long)plat_console_dropped());
    // The capture threads' own counts, naps and wake filter among them.
    for (int i = 0; i < nets_count.load(); i++) {
        if (nets[i].stats)
            nets[i].stats(i);
    }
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

int cmd_rxcounts(void*, const char*)
{
    console_printf(nullptr, "Decoder counters (malformed or unplaceable input):\n");
    rx_anomaly_report();
    return 0;
}

int cmd_threads(void*, const char*)
{
    threads_list();
    return 0;
}

int cmd_panic(void*, const char*) { panic("test from Tarvik menu"); }

// The decoder's test text is a setting of the environment: empty unless set.
int cmd_b64decode(void*, const char*)
{
    const char* in = plat_env(B64_TEST_ENV);
    if (!in)
        in = "";
    unsigned char out[255];
    int len = base64_decode(in, strlen(in), out, sizeof out);
    if (len <= 0) {
        console_printf(nullptr, "Bad result; err:%d, len %d\n", len < 0 ? len : 0, len < 0 ? 0 : len);
        return 0;
    }
    console_printf(nullptr, "Result; ");
    for (int i = 0; i < len;) {
        if (out[i] < ' ' || out[i] > '~') {
            i++;
            continue;
        }
        char run[sizeof out + 1];
        int n = 0;
        while (i < len && out[i] >= ' ' && out[i] <= '~')
            run[n++] = (char)out[i++];
        run[n] = '\0';
        console_printf(nullptr, " %s ", run);
    }
    console_printf(nullptr, "\n");
    return 0;
}

int cmd_images(void*, const char*)
{
    std::vector<std::string> names;
    int rc = plat_list_dir(CUSTOM_FOLDER, &names);
    if (rc != 0 || names.empty()) {
        console_printf(nullptr, "No images in %s/%s\n", install_dir, CUSTOM_FOLDER);
        return 0;
    }
    for (const std::string& n : names)
        console_printf(nullptr, "%s\n", n.c_str());
    return 0;
}

int cmd_remote(void*, const char*)
{
    int slot = readers_enter();
    int count = 0;
    console_printf(nullptr, "name\tIP address;\tconns;\tlastpkt;\tlastconn;\n");
    for (int b = 0; b < iphost_buckets; b++) {
        for (IpHost* h = iphost_table[b].load(); h; h = h->next.load()) {
            console_printf(nullptr, "%s\n", iphost_display_name(h));
            console_printf(nullptr, "%s\t", ip_text(h->addr).s);
            console_printf(nullptr, "%lu,\t%lu,\t%lu\n", (unsigned long)h->conns.load(),
                           (unsigned long)h->lastpkt.load(), (unsigned long)h->lastconn);
            count++;
        }
    }
    readers_leave(slot);
    if (!count)
        console_printf(nullptr, "No remote machines detected\n");
    return 0;
}

int cmd_rxtoggle(void*, const char*)
{
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        v = 0;
    // Flipped in one step: a capture thread may read it meanwhile.
    int was = lanstate[v].suspended.fetch_xor(1) & 1;
    console_printf(nullptr, "receiver %sabled\n", was ? "en" : "dis");
    return 0;
}

int cmd_traffic(void*, const char*)
{
    for (int i = 0; i < nets_count.load(); i++)
        console_printf(nullptr, "%lu - Traffic on net %d (%s)\n", (unsigned long)nets[i].traffic, i, nets[i].descr);
    return 0;
}
}  // namespace

// In the order the abbreviations rely on ("h" is hashload, "he" help:).
const ConsoleCmd console_general_cmds[] = {
    {"atest", cmd_atest, "send a test alarm [type]"},
    {"b64decode", cmd_b64decode, "test base64 decoder"},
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
    {"images", cmd_images, "list loaded MAC images"},
    {"iface", cmd_iface, "print per-interface counters"},
    {"inlist", cmd_inlist, "list known Internet hosts"},
    {"ltest", cmd_ltest, "force a log entry"},
    {"memory", cmd_memory, "heap memory usage"},
    {"queues", cmd_queues, "dump pkt queue stats"},
    {"remote", cmd_remote, "display remote machine list"},
    {"rxtoggle", cmd_rxtoggle, "switch net monitor on/off"},
    {"rxcounts", cmd_rxcounts, "decoder counters of malformed input"},
    {"sendarp", cmd_sendarp, "send gratuitous arp"},
    {"scanarp", cmd_scanarp, "Send ARPs to local IP adresses"},
    {"system", cmd_system, "generic Tarvik system stats"},
    {"threads", cmd_threads, "show thread status"},
    {"traffic", cmd_traffic, "show weighted traffic stats"},
    {"vlans", cmd_vlans, "print per-VLAN counters"},
    {"hibernat", cmd_hibernat, "fake a hibernate/wakeup"},
    {"panic", cmd_panic, "test panic handling"},
    {"mailstat", cmd_mailstat, "e-mail alerts sent, failed, waiting"},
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
