// Changing the key of a hashed host record (its MAC address, its IPv4
// address): out of the old bucket, a wait until no frame or reader can still
// stand on it, the new key, into the new bucket. Frames of its interface
// are turned away meanwhile, so none makes a second record of the host.
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/reclaim.h"
#include "netdb/rekey.h"
#include "runtime/trace.h"

#include <cstring>

namespace {
template <class T, class Out, class In, class Set>
int rekey(T* h, Out out, In in, Set set)
{
    if (!h || h->gone.load()) {
        trap();
        return RC_NOTFOUND;
    }
    HostBatch b;
    batch_begin(&b);
    batch_suspend(&b, h->iface);
    if (!out(h)) {
        batch_end(&b);
        trap();
        return RC_NOTFOUND;
    }
    // A walker standing on it follows its next into the old bucket; once
    // none can, it may move.
    netdb_grace();
    set(h);
    in(h);
    batch_end(&b);
    return 0;
}
}  // namespace

int machost_set_mac(MacHost* h, const uint8_t mac[6])
{
    return rekey(h, machost_take_out, machost_put_in, [mac](MacHost* m) { memcpy(m->mac, mac, 6); });
}

int iphost_set_addr(IpHost* h, uint32_t addr)
{
    if (h == iphost_placeholder.load()) {
        trap();
        return RC_BADVALUE;
    }
    return rekey(h, iphost_take_out, iphost_put_in, [addr](IpHost* ih) { ih->addr = addr; });
}
