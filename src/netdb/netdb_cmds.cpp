// The console listings of hosts, connections and hash loads. They read the
// tables as a page does: counted among the readers for the whole walk.
#include "netdb/netdb_cmds.h"

#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/oui.h"
#include "netdb/virusload.h"
#include "runtime/addrtext.h"
#include "runtime/trace.h"

namespace {
// The table's bucket count, then "%d[%d]," for every non-empty bucket; the
// number of records counted.
template <class T>
int bucket_loads(void* ctx, std::atomic<T*>* table, int buckets)
{
    console_printf(ctx, "(%d buckets) ", buckets);
    int total = 0;
    for (int b = 0; b < buckets; b++) {
        int n = 0;
        for (T* r = table[b].load(); r; r = r->next.load())
            n++;
        if (n) {
            console_printf(ctx, "%d[%d],", b, n);
            total += n;
        }
    }
    return total;
}
}  // namespace

int cmd_nodes(void* ctx, const char*)
{
    int slot = readers_enter();
    int count = 0;
    for (int b = 0; b < machost_buckets; b++) {
        for (MacHost* h = machost_table[b].load(); h; h = h->next.load()) {
            IpHost* ip = h->iphost.load();
            uint32_t addr = ip ? ip->addr : 0;
            console_printf(ctx, "Ethernet: %s ", mac_text(h->mac, MacForm::Colons).s);
            console_printf(ctx, "IP: %s ", ip_text(addr).s);
            console_printf(ctx, "via %s", kind_name(h->firstkind & 0xFF));
            uint8_t six[HOST_IP6_MAX][16];
            int n6 = ip6_copy(&h->ip6, six);
            for (int i = 0; i < n6; i++)
                console_printf(ctx, "%s%s", i == 0 ? " IPv6: " : " ", ip6_text(six[i]).s);
            if (h->name[0])
                console_printf(ctx, "  (%s)\n", h->name);
            else if (ip && ip != iphost_placeholder.load() && ip->name[0])
                console_printf(ctx, "  (%s)\n", ip->name);  // a name its address got from DNS
            else if (const char* maker = oui_label(h->mac))
                console_printf(ctx, "  %s\n", maker);
            else
                console_printf(ctx, " \n ");
            count++;
        }
    }
    readers_leave(slot);
    if (count)
        console_printf(ctx, "Total of %d computers found on the network.\n", count);
    else
        console_printf(ctx, "No computers found on the network yet.\n");
    return 0;
}

int cmd_conns(void* ctx, const char*)
{
    int slot = readers_enter();
    int count = 0;
    console_printf(ctx, "IP Addresses        ports       remote bytes  local bytes   state\n");
    for (int b = 0; b < conn_buckets; b++) {
        for (Conn* c = conn_table[b].load(); c; c = c->next.load()) {
            console_printf(ctx, "%s <-> %s,   ", conn_addr_text(c, false).s, conn_addr_text(c, true).s);
            console_printf(ctx, "%u <-> %u   ", (unsigned)c->local.port, (unsigned)c->remote.port);
            console_printf(ctx, "%lu  %lu   ", (unsigned long)c->remote.bytes, (unsigned long)c->local.bytes);
            if (c->kind == KIND_TCP)
                console_printf(ctx, "%d \n", (int)c->state.load());
            else
                console_printf(ctx, "\n");
            count++;
        }
    }
    readers_leave(slot);
    if (!count)
        console_printf(ctx, "No Connections detected\n");
    return 0;
}

int cmd_inlist(void* ctx, const char*)
{
    int slot = readers_enter();
    int count = 0;
    console_printf(ctx, "  IP  - conns - iface - name\n");
    for (int b = 0; b < iphost_buckets; b++) {
        for (IpHost* h = iphost_table[b].load(); h; h = h->next.load()) {
            console_printf(ctx, "%s - %lu - %d - %s\n", ip_text(h->addr).s, (unsigned long)h->conns.load(),
                           (int)h->iface, h->name);
            count++;
        }
    }
    readers_leave(slot);
    if (!count)
        console_printf(ctx, "No Internet hosts found\n");
    return 0;
}

int cmd_hashload(void* ctx, const char* args)
{
    char which = args ? args[0] : '\0';
    if (which != 'c' && which != 'h' && which != 'i' && which != 'v') {
        console_printf(ctx, "usage: hashload [hosts|ip|conns|virus]\n");
        return 0;
    }
    console_printf(ctx, "Hash distribution:\n");
    int slot = readers_enter();
    int total;
    if (which == 'c') {
        console_printf(ctx, "connections table ");
        total = bucket_loads(ctx, conn_table, conn_buckets);
    } else if (which == 'h') {
        console_printf(ctx, "hosts table ");
        total = bucket_loads(ctx, machost_table, machost_buckets);
    } else if (which == 'i') {
        console_printf(ctx, "IP hosts table ");
        total = bucket_loads(ctx, iphost_table, iphost_buckets);
    } else {
        total = virus_hashload();
    }
    readers_leave(slot);
    console_printf(ctx, total ? "\n" : "No items in hash table\n");
    return 0;
}
