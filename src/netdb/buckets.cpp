// Sizing and keying the three hashed tables at start.
#include "netdb/buckets.h"

#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "platform/random.h"
#include "runtime/result.h"
#include "runtime/trace.h"

// Odd words of no meaning, for tests and tools that never call tables_init.
uint64_t bucket_key[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                          0xD6E8FEB86659FD93ull};

namespace {
template <class T>
bool empty(const std::atomic<T*>* table, int count)
{
    for (int b = 0; b < count; b++)
        if (table[b].load())
            return false;
    return true;
}
}  // namespace

uint32_t buckets_for(int64_t limit)
{
    uint32_t n = BUCKETS_MIN;
    while (n < BUCKETS_MAX && (int64_t)n < limit)
        n <<= 1;
    return n;
}

int tables_init(bool draw_keys)
{
    // Records already linked would be lost in buckets of another hash.
    if (!empty(conn_table, conn_buckets) || !empty(machost_table, machost_buckets) ||
        !empty(iphost_table, iphost_buckets)) {
        trap();
        return RC_FAILED;
    }
    uint64_t key[4];
    if (draw_keys) {
        if (plat_random(key, sizeof key) != 0)
            return RC_FAILED;
        for (int i = 0; i < 4; i++)
            bucket_key[i] = key[i];
    }
    int rc = conn_table_size(buckets_for(params.max_conns));
    if (rc == 0)
        rc = machost_table_size(buckets_for(params.max_mac_hosts));
    if (rc == 0)
        rc = iphost_table_size(buckets_for(params.max_ip_hosts));
    return rc;
}
