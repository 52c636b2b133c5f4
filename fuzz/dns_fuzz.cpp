// libFuzzer entry point: every input is one DNS message, as a UDP datagram
// from port 53 carries it. The names are read at every offset, the records
// walked, and the answer handled as the decoder hands it on (naming hosts and
// teaching a blocked name's addresses).
#include "alerts/alerts.h"
#include "analysis/dns.h"
#include "analysis/dnsmsg.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "policy/blocklist.h"
#include "policy/community.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
const uint8_t own_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};

void quiet(const char*, size_t) {}
bool no_log(const char*) { return true; }

bool setup()
{
    locks_create();
    if (pk_init() != 0 || alerts_init() != 0 || placeholder_create() != 0)
        abort();
    trace_set_console_sink(quiet);
    trace_set_log_sink(no_log);
    NetIface& n = nets[0];
    snprintf(n.name, sizeof n.name, "ndis_0");
    n.mac = own_mac;
    n.ipaddr = 0x0501a8c0;   // 192.168.1.5
    n.netmask = 0x00ffffff;  // 255.255.255.0
    n.router = 0x0101a8c0;   // 192.168.1.1
    nets_count = 1;
    // Names the seeds ask for, so answers reach the block lists.
    for (const char* name : {"example.com", "google.com", "akamai.net", "in-addr.arpa"})
        tv_newname(name, community_local());
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = setup();
    (void)ready;
    if (size > 1500)
        size = 1500;
    // The message lies in a block of its exact size, so any read past it faults.
    uint8_t* msg = static_cast<uint8_t*>(malloc(size ? size : 1));
    memcpy(msg, data, size);
    Bytes b = {msg, (uint32_t)size};
    char name[DNS_NAME_LEN];
    uint32_t end;
    for (uint32_t off = 0; off < size; off++) {
        if (dns_name(b, off, name, &end) && (end > size || strlen(name) >= DNS_NAME_LEN))
            abort();
        dns_skipname(b, off, &end);
    }
    DnsWalk w;
    DnsRecord r;
    if (dns_walk_start(&w, b)) {
        while (dns_walk_next(&w, &r) == 1) {
            if (r.rdata + r.rdlen > size)
                abort();
        }
    }
    dns_answer(msg, (uint32_t)size, 0, nullptr);
    // Hosts and learned addresses would pile up over millions of inputs.
    static unsigned runs;
    if (++runs % 4096 == 0)
        tables_clear();
    alerts_run_pending();
    free(msg);
    return 0;
}
