// The decoder's counters of malformed input.
#include "analysis/anomaly.h"

#include "runtime/trace.h"

#include <atomic>

namespace {
const char* const names[] = {
    "frame shorter than its Ethernet header",
    "frame longer than a receive buffer",
    "802.3 frame cut in its LLC header",
    "ARP message cut short",
    "IPv4 header cut short",
    "IPv4 header of another version",
    "IPv4 header length out of range",
    "IPv4 total length below its header length",
    "IPv4 datagram cut short",
    "TCP header cut short",
    "TCP data offset out of range",
    "UDP header cut short",
    "UDP length out of range",
    "ICMP header cut short",
    "DHCP message cut short",
    "DHCP option out of range",
    "NetBIOS message cut short",
    "UDP port 0",
    "DHCP option list without its end",
    "DHCP request naming a domain",
    "DHCP ack for an address no IP host has",
    "NetBIOS sender named *",
    "HTTP chunk size above 0xFFFFFF",
    "ARP reply from the router's address by an unseen MAC",
    "ARP moving an address to an unknown MAC",
    "frame from a MAC host without its IP host",
    "NetBIOS name from an end without its MAC host",
    "datagram from a remote end without its IP host",
    "address first seen behind an unseen unicast MAC",
    "connection from a host's busier second address",
    "IPv4 fragment after the first",
    "ARP not of the Ethernet/IPv4 form",
    "802.3 frame without SNAP",
    "802.3 length not the captured length",
    "datagram to the pop-up port 1026",
    "DHCP option of an unknown code",
    "address sent from a MAC other than its owner's",
    "DNS message shorter than its header",
    "DNS name malformed",
    "DNS record cut short or of a wrong size",
    "DNS PTR answer for no reverse name",
    "DNS answer for a blocked name naming a local address",
    "IPv6 header cut short",
    "IPv6 header of another version",
    "IPv6 datagram cut short",
    "IPv6 jumbo payload",
    "IPv6 extension header cut short",
    "IPv6 extension header chain too long or out of order",
    "IPv6 fragment after the first",
};
static_assert(sizeof names / sizeof names[0] == RXA_COUNT, "one name per counter");

std::atomic<uint32_t> counts[RXA_COUNT];
}  // namespace

void rx_anomaly(RxAnomaly a) { counts[a].fetch_add(1, std::memory_order_relaxed); }

uint32_t rx_anomaly_count(RxAnomaly a) { return counts[a].load(std::memory_order_relaxed); }

const char* rx_anomaly_name(RxAnomaly a) { return names[a]; }

void rx_anomalies_clear()
{
    for (auto& c : counts)
        c.store(0, std::memory_order_relaxed);
}

void rx_anomaly_report()
{
    for (int i = 0; i < RXA_COUNT; i++) {
        uint32_t n = counts[i].load(std::memory_order_relaxed);
        if (n)
            console_printf(nullptr, "\t%s: %lu\n", names[i], (unsigned long)n);
    }
}
