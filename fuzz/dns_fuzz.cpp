// libFuzzer entry point: every input is one DNS message, as a UDP datagram
// from port 53 carries it. The names are read at every offset, the records
// walked, and the answer handled as the decoder hands it on (naming hosts and
// teaching a blocked name's addresses).
#include "analysis/dns.h"
#include "analysis/dnsmsg.h"
#include "fuzzlan.h"
#include "policy/blocklist.h"
#include "policy/community.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
bool setup()
{
    fuzz_lan_setup();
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
