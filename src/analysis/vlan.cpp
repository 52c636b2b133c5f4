// Decodes IEEE 802.1Q VLAN tags (and 802.1ad stacked tags) in front of the
// type they carry, and counts frames per VLAN.
#include "analysis/vlan.h"

#include "netif/nets.h"
#include "netif/wire.h"
#include "runtime/trace.h"

#include <atomic>

namespace {
// Counted by the interface's capture thread, read by the console.
struct VlanCount {
    std::atomic<uint16_t> vid;  // 0 in a free slot: VLAN 0 is "priority only", counted as 0 too
    std::atomic<bool> used;
    std::atomic<uint32_t> frames;
};
struct IfaceVlans {
    VlanCount slots[VLAN_SLOTS];
    std::atomic<uint32_t> other;
    std::atomic<uint32_t> refused;
};
IfaceVlans g_vlans[MAXNETS];

void count(int iface, uint16_t vid)
{
    IfaceVlans& v = g_vlans[iface];
    for (VlanCount& s : v.slots) {
        if (!s.used.load(std::memory_order_relaxed)) {
            s.vid.store(vid, std::memory_order_relaxed);
            s.used.store(true, std::memory_order_release);
        }
        if (s.vid.load(std::memory_order_relaxed) == vid) {
            s.frames.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    v.other.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

bool vlan_untag(int iface, Bytes frame, uint16_t* type, uint32_t* hlen)
{
    uint32_t at = ETH_TYPE_OFF;
    uint16_t t = *type, outer = 0;
    for (int n = 0; vlan_tagged(t); n++) {
        uint16_t tci;
        if (n == VLAN_MAX_TAGS || !by_be16(frame, at + 2, &tci) || !by_be16(frame, at + VLAN_TAG_LEN, &t)) {
            if (iface >= 0 && iface < MAXNETS)
                g_vlans[iface].refused.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (n == 0)
            outer = tci & 0x0FFF;
        at += VLAN_TAG_LEN;
    }
    if (iface >= 0 && iface < MAXNETS)
        count(iface, outer);
    *type = t;
    *hlen = at + 2;
    return true;
}

uint32_t vlan_frames(int iface, uint16_t vid)
{
    if (iface < 0 || iface >= MAXNETS)
        return 0;
    IfaceVlans& v = g_vlans[iface];
    if (vid == VLAN_OTHER)
        return v.other.load();
    for (VlanCount& s : v.slots)
        if (s.used.load(std::memory_order_acquire) && s.vid.load() == vid)
            return s.frames.load();
    return 0;
}

uint32_t vlan_refused(int iface) { return iface >= 0 && iface < MAXNETS ? g_vlans[iface].refused.load() : 0; }

void vlan_reset()
{
    for (IfaceVlans& v : g_vlans) {
        for (VlanCount& s : v.slots) {
            s.used.store(false);
            s.vid.store(0);
            s.frames.store(0);
        }
        v.other.store(0);
        v.refused.store(0);
    }
}

int cmd_vlans(void* ctx, const char*)
{
    bool any = false;
    for (int i = 0; i < MAXNETS; i++) {
        IfaceVlans& v = g_vlans[i];
        bool shown = false;
        auto head = [&] {
            if (!shown)
                console_printf(ctx, "%s:\n", nets[i].name);
            shown = any = true;
        };
        for (VlanCount& s : v.slots) {
            if (!s.used.load(std::memory_order_acquire))
                continue;
            head();
            console_printf(ctx, "\tVLAN %u pkts: %lu\n", (unsigned)s.vid.load(), (unsigned long)s.frames.load());
        }
        if (uint32_t n = v.other.load()) {
            head();
            console_printf(ctx, "\tother VLANs pkts: %lu\n", (unsigned long)n);
        }
        if (uint32_t n = v.refused.load()) {
            head();
            console_printf(ctx, "\ttagged pkts cut short or tagged more than twice: %lu\n", (unsigned long)n);
        }
    }
    if (!any)
        console_printf(ctx, "No VLAN tagged frames seen\n");
    return 0;
}
