// Emptying the whole network database: every connection, IP host and MAC
// host; only the placeholder IP host stays.
#include "netdb/conns.h"
#include "netdb/hostlimit.h"
#include "netdb/hosts.h"
#include "netdb/reclaim.h"

void tables_clear()
{
    tables_lock();
    HostBatch batch;
    batch_begin(&batch);
    for (int i = 0; i < MAXNETS; i++)
        batch_suspend(&batch, i);
    for (int b = 0; b < conn_buckets; b++) {
        for (Conn* c = conn_table[b].load(); c;)
            c = conn_unlink(c, b);
    }
    IpHost* placeholder = iphost_placeholder.load();
    for (int b = 0; b < iphost_buckets; b++) {
        for (IpHost* h = iphost_table[b].load(); h;)
            h = h == placeholder ? h->next.load() : iphost_unlink(h, b);
    }
    for (int b = 0; b < machost_buckets; b++) {
        for (MacHost* h = machost_table[b].load(); h;)
            h = machost_unlink(h, b, &batch);
    }
    // Frees the lot once no frame or reader holds any of it, and restores
    // the interfaces.
    batch_end(&batch);
    tables_unlock();
    macflood_reset();
}
