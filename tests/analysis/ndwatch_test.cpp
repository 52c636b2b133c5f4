// Neighbour discovery from the link: a second MAC advertising or probing for
// an address another MAC holds raises the duplicate-address alert (only
// while the holder answers, and only for what came from the link), and a
// router advertisement marks its sender as a router.
#include "analysis/arpwatch.h"
#include "analysis/ndwatch.h"
#include "netif/wire.h"

#include "lan.h"

namespace {
const Mac HOLDER = mac_n(20);
const Mac OTHER = mac_n(30);
const char* ADDR = "2001:db8:1::20";

struct NdWatch : DecoderLan {
    void SetUp() override
    {
        DecoderLan::SetUp();
        ndwatch_reset();
        arpwatch_reset();
    }
    void TearDown() override
    {
        ndwatch_reset();
        arpwatch_reset();
        DecoderLan::TearDown();
    }
    // The holder uses its address.
    void holder_speaks() { rx(eth(ROUTER, HOLDER, ETHERTYPE_IPV6, ipv6(ADDR, "2001:db8:2::1", IPPROTO_UDP_, udp(5000, 9)))); }
    void nd(const Mac& from, const char* src, uint8_t type, const char* target, uint8_t hlim = 255)
    {
        rx(eth(BCAST, from, ETHERTYPE_IPV6, ipv6(src, "ff02::1", IPPROTO_ICMPV6_, advert(target, type), hlim)));
    }
    size_t alerts_seen(const std::string& text)
    {
        size_t n = 0;
        for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1))
            n++;
        return n;
    }
};

TEST_F(NdWatch, ASecondMacClaimingAHeldAddressIsADuplicate)
{
    const std::string claimed = "IPv6 address 2001:db8:1::20 claimed in neighbour discovery by MAC 02:10:00:00:00:1e "
                                "while MAC 02:10:00:00:00:14 holds it";
    const std::string probed = "IPv6 address 2001:db8:1::20 probed in duplicate address detection by MAC "
                               "02:10:00:00:00:1e while MAC 02:10:00:00:00:14 holds it";
    struct Case {
        const char* what;
        uint8_t type;
        const char* src;
        const Mac* from;
        uint8_t hlim;
        const std::string* alert;  // none: no alert
    } cases[] = {
        {"advertised by another MAC", ND_NEIGHBOR_ADVERT, "fe80::30", &OTHER, 255, &claimed},
        {"probed by another MAC", ND_NEIGHBOR_SOLICIT, "::", &OTHER, 255, &probed},
        {"advertised by the holder", ND_NEIGHBOR_ADVERT, ADDR, &HOLDER, 255, nullptr},
        {"routed in, not from the link", ND_NEIGHBOR_ADVERT, "fe80::30", &OTHER, 254, nullptr},
        {"asked about, not probed", ND_NEIGHBOR_SOLICIT, "fe80::30", &OTHER, 255, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ndwatch_reset();
        arpwatch_reset();
        tables_clear();
        console.clear();
        holder_speaks();
        nd(*k.from, k.src, k.type, ADDR, k.hlim);
        EXPECT_EQ(alerts_seen("IPv6 address 2001:db8:1::20 "), k.alert ? 1u : 0u) << console;
        if (k.alert) {
            EXPECT_TRUE(saw(*k.alert)) << console;
            MacHost* a = machost_find(HOLDER.b, 0);
            MacHost* b = machost_find(OTHER.b, 0);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a->flags.load() & MH_DUPADDR);
            EXPECT_TRUE(b->flags.load() & MH_DUPADDR);
        }
    }
}

TEST_F(NdWatch, AHolderThatNoLongerAnswersGivesItsAddressUp)
{
    holder_speaks();
    ticks.store(ticks.load() + 1081);  // silent for more than a minute
    nd(OTHER, "fe80::30", ND_NEIGHBOR_ADVERT, ADDR);
    EXPECT_EQ(alerts_seen("IPv6 address 2001:db8:1::20 "), 0u) << console;
    // Now the other MAC holds it: the old holder's claim is the duplicate.
    nd(HOLDER, ADDR, ND_NEIGHBOR_ADVERT, ADDR);
    EXPECT_TRUE(saw("IPv6 address 2001:db8:1::20 claimed in neighbour discovery by MAC 02:10:00:00:00:14 while MAC "
                    "02:10:00:00:00:1e holds it"))
        << console;
}

TEST_F(NdWatch, RouterAdvertisementsMarkTheirSender)
{
    const Mac RTR = mac_n(1);
    // A router advertisement: hop limit, flags, router lifetime (seconds), timers.
    auto ra = [&](const char* src, uint16_t life, uint8_t hlim) {
        Bytes8 m = {ND_ROUTER_ADVERT, 0, 0, 0, 64, 0};
        put16(m, life);
        m.resize(16, 0);
        rx(eth(BCAST, RTR, ETHERTYPE_IPV6, ipv6(src, "ff02::1", IPPROTO_ICMPV6_, m, hlim)));
        MacHost* h = machost_find(RTR.b, 0);
        return h && (h->flags.load() & MH_ROUTER);
    };
    struct Case {
        const char* what;
        const char* src;
        uint16_t life;
        uint8_t hlim;
        bool router;
    } cases[] = {
        {"from a global address", "2001:db8:1::1", 1800, 255, false},
        {"routed in", "fe80::1", 1800, 64, false},
        {"a default router", "fe80::1", 1800, 255, true},
        {"still one", "fe80::1", 600, 255, true},
        {"no longer a default router", "fe80::1", 0, 255, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ra(k.src, k.life, k.hlim), k.router) << k.what;
}
}  // namespace
