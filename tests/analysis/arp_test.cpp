// The ARP table: learning from requests and replies, requests on the wire,
// parked frames, moved addresses, the /24 sweep, ageing and the console views.
#include "analysis/anomaly.h"
#include "analysis/arp.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "shell/console.h"

#include "arpnets.h"
#include "frames.h"

#include <string>

using namespace arptest;

namespace {
const Mac MAC_A = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const Mac MAC_B = {{0x00, 0x66, 0x77, 0x88, 0x99, 0xAA}};
const Mac NO_MAC = {};

struct Arp : ArpNets {};

bool unresolved(const ArpEntry& e) { return mac_at(e.mac) == NO_MAC; }

int input(const Frame& f, int iface = 0)
{
    RxFrame rx(f, iface);
    return arp_input(rx.p);
}
}  // namespace

TEST_F(Arp, RequestOnTheWireIsTheSpecifiedFortyTwoBytes)
{
    ArpEntry* e = arp_request(0, ip4("192.168.1.1"));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(wire().sent.size(), 1u);
    EXPECT_EQ(wire().sent[0], hexbytes("ff ff ff ff ff ff 02 00 00 00 00 01 08 06"
                                       " 00 01 08 00 06 04 00 01 02 00 00 00 00 01 c0 a8 01 05"
                                       " 00 00 00 00 00 00 c0 a8 01 01"));
    ArpEntry copy;
    ASSERT_TRUE(entry(0, "192.168.1.1", &copy));
    EXPECT_TRUE(unresolved(copy));
    EXPECT_EQ(copy.created, 100000u);
    EXPECT_EQ(copy.confirmed, 100000u);

    // Asking again uses the same entry.
    EXPECT_EQ(arp_request(0, ip4("192.168.1.1")), e);
    EXPECT_EQ(wire().sent.size(), 2u);
    EXPECT_EQ(console().find("trap"), std::string::npos) << console();
}

TEST_F(Arp, RequestsAreNotSentWhereTheyCannotGo)
{
    nets[0].link_state = IF_DOWN;
    EXPECT_EQ(arp_request(0, ip4("192.168.1.1")), nullptr);
    nets[0].link_state = IF_UP;
    nets[0].send = nullptr;
    EXPECT_EQ(arp_request(0, ip4("192.168.1.1")), nullptr);
    EXPECT_NE(console().find("warning: trap at file"), std::string::npos);
    nets[0].send = fake_send;
    wire().rc = -1;
    EXPECT_EQ(arp_request(0, ip4("192.168.1.1")), nullptr);
    EXPECT_EQ(wire().sent.size(), 1u);
}

TEST_F(Arp, ARequestTeachesTheTableAtOnce)
{
    EXPECT_EQ(input(arp_frame(1, MAC_A, "192.168.1.20", NO_MAC, "192.168.1.5")), 0);
    ArpEntry e;
    ASSERT_TRUE(entry(0, "192.168.1.20", &e));
    EXPECT_EQ(mac_at(e.mac), MAC_A);
    EXPECT_EQ(e.iface, &nets[0]);
    // The same address on the other interface is another entry.
    EXPECT_FALSE(entry(1, "192.168.1.20", &e));
    EXPECT_TRUE(wire().sent.empty());
}

TEST_F(Arp, OnlyTheReplyResolvesAndReleasesTheParkedFrame)
{
    ASSERT_NE(arp_request(0, ip4("192.168.1.1")), nullptr);
    // A frame for the unresolved address waits; nothing goes to the all-zero MAC.
    EXPECT_EQ(arp_send(datagram(0x5A), ip4("192.168.1.1")), 0);
    ASSERT_EQ(wire().sent.size(), 2u);  // the first request and the one the send asked
    EXPECT_EQ(target_of(wire().sent[1]), ip4("192.168.1.1"));

    ticks = 100036;
    EXPECT_EQ(input(arp_frame(1, MAC_A, "192.168.1.1", NO_MAC, "192.168.1.77")), 0);
    ArpEntry e;
    ASSERT_TRUE(entry(0, "192.168.1.1", &e));
    EXPECT_TRUE(unresolved(e));
    EXPECT_NE(e.pending, nullptr);
    EXPECT_EQ(e.confirmed, 100036u);
    EXPECT_EQ(wire().sent.size(), 2u);

    EXPECT_EQ(input(arp_frame(2, MAC_A, "192.168.1.1", OWN_MAC0, "192.168.1.5")), 0);
    ASSERT_TRUE(entry(0, "192.168.1.1", &e));
    EXPECT_EQ(mac_at(e.mac), MAC_A);
    EXPECT_EQ(e.pending, nullptr);
    ASSERT_EQ(wire().sent.size(), 3u);
    Frame want = hexbytes("00 11 22 33 44 55 02 00 00 00 00 01 08 00");
    want.insert(want.end(), 40, 0x5A);
    EXPECT_EQ(wire().sent[2], want);
}

TEST_F(Arp, ABorrowedFrameIsParkedAsItsOwnCopy)
{
    // A frame lent by the capture library: its bytes change once the callback is over.
    Frame lent(16 + 40, 0x3C);
    pktbuf* p = pk_alloc(0);
    ASSERT_NE(p, nullptr);
    pk_borrow(p, lent.data());
    p->buflen = (uint32_t)lent.size();
    p->data = p->buffer + 16;
    p->datalen = 40;
    p->iface = &nets[0];
    EXPECT_EQ(arp_send(p, ip4("192.168.1.30")), 0);
    EXPECT_EQ(pk_borrowed_here(), 0);  // the lent header went back at once
    memset(lent.data(), 0xEE, lent.size());
    EXPECT_EQ(input(arp_frame(2, MAC_A, "192.168.1.30", OWN_MAC0, "192.168.1.5")), 0);
    ASSERT_EQ(wire().sent.size(), 2u);
    Frame want = hexbytes("00 11 22 33 44 55 02 00 00 00 00 01 08 00");
    want.insert(want.end(), 40, 0x3C);
    EXPECT_EQ(wire().sent[1], want);
}

TEST_F(Arp, SendGoesStraightOutOnceResolved)
{
    input(arp_frame(2, MAC_B, "192.168.1.9", OWN_MAC0, "192.168.1.5"));
    EXPECT_EQ(arp_send(datagram(0x11, 20), ip4("192.168.1.9")), 0);
    ASSERT_EQ(wire().sent.size(), 1u);
    Frame want = hexbytes("00 66 77 88 99 aa 02 00 00 00 00 01 08 00");
    want.insert(want.end(), 20, 0x11);
    EXPECT_EQ(wire().sent[0], want);

    // The transmit routine's answer is the result.
    wire().rc = -1;
    EXPECT_EQ(arp_send(datagram(0x11, 20), ip4("192.168.1.9")), -1);
}

TEST_F(Arp, ASecondParkedFrameReplacesTheFirst)
{
    EXPECT_EQ(arp_send(datagram(0x01), ip4("192.168.1.30")), 0);
    EXPECT_EQ(arp_send(datagram(0x02), ip4("192.168.1.30")), 0);
    EXPECT_NE(console().find("dropping old pending ARP packet\n"), std::string::npos) << console();
    input(arp_frame(2, MAC_A, "192.168.1.30", OWN_MAC0, "192.168.1.5"));
    ASSERT_EQ(wire().sent.size(), 3u);  // two requests, then the second frame only
    EXPECT_EQ(wire().sent[2][14], 0x02);
}

TEST_F(Arp, AFrameWithNoWayToAskIsFreed)
{
    nets[0].link_state = IF_DOWN;
    EXPECT_EQ(arp_send(datagram(0x01), ip4("192.168.1.30")), -1);
    EXPECT_NE(console().find("Can't make ARP entry"), std::string::npos) << console();
    EXPECT_NE(console().find("warning: trap at file"), std::string::npos);
    ArpEntry e;
    EXPECT_FALSE(entry(0, "192.168.1.30", &e));

    pktbuf* orphan = datagram(0x01);
    orphan->iface = nullptr;
    EXPECT_EQ(arp_send(orphan, ip4("192.168.1.30")), -1);
    EXPECT_TRUE(wire().sent.empty());
}

TEST_F(Arp, AMovedAddressKeepsItsMacAndItsIpHostGoesToTheNewHost)
{
    MacHost* a = machost_new(0, MAC_A.b, ip4("192.168.1.20"), KIND_ARP, -1);
    MacHost* b = machost_new(0, MAC_B.b, ip4("192.168.1.21"), KIND_ARP, -1);
    ASSERT_TRUE(a && b);
    IpHost* ip20 = iphost_find(0, ip4("192.168.1.20"));
    ASSERT_NE(ip20, nullptr);
    ASSERT_NE(b->iphost.load(), ip20);

    input(arp_frame(2, MAC_A, "192.168.1.20", OWN_MAC0, "192.168.1.5"));
    OutputCapture::console().clear();
    ticks = 100090;
    EXPECT_EQ(input(arp_frame(2, MAC_B, "192.168.1.20", OWN_MAC0, "192.168.1.5")), 0);
    EXPECT_NE(console().find("ARP: IP 192.168.1.20 on net ndis_0 on new MAC adress.\n"), std::string::npos)
        << console();
    ArpEntry e;
    ASSERT_TRUE(entry(0, "192.168.1.20", &e));
    EXPECT_EQ(mac_at(e.mac), MAC_A);
    EXPECT_EQ(e.confirmed, 100090u);
    EXPECT_EQ(b->iphost.load(), ip20);

    tables_clear();
}

TEST_F(Arp, AnAddressMovedToAMacNoHostHereHasIsCounted)
{
    input(arp_frame(2, MAC_A, "192.168.1.20", OWN_MAC0, "192.168.1.5"));
    // MAC_B has a host, but on the other interface.
    MacHost* b = machost_new(1, MAC_B.b, ip4("10.1.2.30"), KIND_ARP, -1);
    ASSERT_NE(b, nullptr);
    const Mac stranger = {{0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00}};
    struct {
        const char* what;
        const Mac* mac;
        int rc;
    } t[] = {{"a MAC no host has", &stranger, -4}, {"a MAC of the other interface", &MAC_B, 0}};
    for (auto& c : t) {
        rx_anomalies_clear();
        trace_rates_reset();
        OutputCapture::console().clear();
        EXPECT_EQ(input(arp_frame(1, *c.mac, "192.168.1.20", NO_MAC, "192.168.1.5")), c.rc) << c.what;
        EXPECT_EQ(rx_anomaly_count(RXA_ARP_MOVED_UNKNOWN), 1u) << c.what;
        EXPECT_NE(console().find("on new MAC adress.\n"), std::string::npos) << c.what;
        EXPECT_EQ(console().find("trap at"), std::string::npos) << c.what << ": " << console();
        // The entry keeps its MAC, and the other interface's host its address.
        ArpEntry e;
        ASSERT_TRUE(entry(0, "192.168.1.20", &e));
        EXPECT_EQ(mac_at(e.mac), MAC_A) << c.what;
        EXPECT_EQ(b->iphost.load()->addr, ip4("10.1.2.30")) << c.what;
    }
    tables_clear();
}

TEST_F(Arp, WhatIsNotEthernetArpTeachesNothing)
{
    Frame token_ring = arp_frame(2, MAC_A, "192.168.1.20", OWN_MAC0, "192.168.1.5", 6);
    EXPECT_EQ(input(token_ring), -6);
    Frame cut = arp_frame(2, MAC_A, "192.168.1.20", OWN_MAC0, "192.168.1.5");
    cut.resize(14 + 17);  // ends inside the sender's address
    EXPECT_EQ(input(cut), -6);
    ArpEntry e;
    EXPECT_FALSE(entry(0, "192.168.1.20", &e));
}

TEST_F(Arp, SweepProbesTheWholeSlash24SixAtATimeAndEnds)
{
    // 10.1.2.99/8 still sweeps 10.1.2.0/24.
    std::vector<uint32_t> probed;
    int steps = 0;
    do {
        size_t before = wire().sent.size();
        ASSERT_EQ(arp_scanstep(1), 0);
        steps++;
        EXPECT_LE(wire().sent.size() - before, 6u);
        ASSERT_LT(steps, 100);
    } while (arp_scanpos(1) != 0);
    for (auto& f : wire().sent)
        probed.push_back(target_of(f));
    EXPECT_EQ(steps, 43);  // 42 steps of six, then 253 and 254
    ASSERT_EQ(probed.size(), 254u);
    for (int n = 1; n <= 254; n++)
        EXPECT_EQ(probed[n - 1], ip4(("10.1.2." + std::to_string(n)).c_str()));
    EXPECT_EQ(memcmp(wire().sent[0].data() + 28, "\x0a\x01\x02\x63", 4), 0);  // from our own address
    EXPECT_EQ(arp_scanpos(0), 0);
}

TEST_F(Arp, AFailedSweepStepKeepsItsPosition)
{
    ASSERT_EQ(arp_scanstep(0), 0);
    EXPECT_EQ(arp_scanpos(0), 6);
    wire().rc = -1;
    EXPECT_EQ(arp_scanstep(0), -8);
    EXPECT_EQ(arp_scanpos(0), 6);
    wire().rc = 0;
    ASSERT_EQ(arp_scanstep(0), 0);
    EXPECT_EQ(arp_scanpos(0), 12);
    EXPECT_EQ(target_of(wire().sent.back()), ip4("192.168.1.12"));
}

TEST_F(Arp, AgeingRemovesOneStaleEntryPerBucketAndPass)
{
    // 192.168.1.1 and 192.168.1.33 share a bucket (sums 362 and 394, both 10 mod 32).
    input(arp_frame(1, MAC_A, "192.168.1.1", NO_MAC, "192.168.1.5"));
    input(arp_frame(1, MAC_B, "192.168.1.33", NO_MAC, "192.168.1.5"));
    ticks = 100000 + 5400;
    input(arp_frame(1, MAC_A, "192.168.1.2", NO_MAC, "192.168.1.5"));
    EXPECT_EQ(arp_send(datagram(0x01), ip4("192.168.1.40")), 0);  // parked, unresolved

    arp_age();  // 300 seconds exactly: nothing is stale yet
    ArpEntry e;
    EXPECT_TRUE(entry(0, "192.168.1.1", &e));
    EXPECT_TRUE(entry(0, "192.168.1.33", &e));

    ticks = 100000 + 5418;  // 301 seconds
    arp_age();
    // The newer entry is first in the bucket and goes first.
    EXPECT_TRUE(entry(0, "192.168.1.1", &e));
    EXPECT_FALSE(entry(0, "192.168.1.33", &e));
    EXPECT_TRUE(entry(0, "192.168.1.2", &e));
    arp_age();
    EXPECT_FALSE(entry(0, "192.168.1.1", &e));
    EXPECT_TRUE(entry(0, "192.168.1.40", &e));

    // An entry that goes takes its parked frame with it (the pools balance in TearDown).
    ticks = 100000 + 5400 + 5401;
    arp_age();
    EXPECT_FALSE(entry(0, "192.168.1.40", &e));
    EXPECT_FALSE(entry(0, "192.168.1.2", &e));
}

TEST_F(Arp, ConsoleCommands)
{
    console_set_prompt("Orvagent");
    console_dispatch("dumparp");
    EXPECT_EQ(console(), "No entries in table yet\nOrvagent> ");

    struct {
        const char* line;
        const char* out;
    } cases[] = {
        {"sendarp 192.168.1.1", "ARP sent OK, get result with dumparp\n"},
        {"sendarp 192.168.1.x", "IP addr format error: "},
        {"sendarp", "IP addr format error: "},
        {"scanarp", "Scanning net 0, use \"dumparp\" for results .\n"},
    };
    for (auto& c : cases) {
        OutputCapture::console().clear();
        console_dispatch(c.line);
        EXPECT_EQ(console().rfind(c.out, 0), 0u) << c.line << ": " << console();
    }
    EXPECT_EQ(arp_scanpos(0), 6);
    EXPECT_EQ(target_of(wire().sent[0]), ip4("192.168.1.1"));

    // Unresolved entries are left out; an answered one shows with its ages.
    ticks = 100000 + 18 * 40;
    input(arp_frame(2, MAC_A, "192.168.1.1", OWN_MAC0, "192.168.1.5"));
    ticks = 100000 + 18 * 45 + 5;
    OutputCapture::console().clear();
    console_dispatch("dumparp");
    EXPECT_EQ(console(),
              "  IP            MAC              pending  age  idle\n"
              "192.168.1.1   00 11 22 - 33 44 55    n   45 sec.   5 sec.\n"
              "Orvagent> ");

    nets[0].link_state = IF_DOWN;
    OutputCapture::console().clear();
    console_dispatch("sendarp 192.168.1.1");
    EXPECT_EQ(console(), "Error sending ARP request\nOrvagent> ");
    arp_flush();
    OutputCapture::console().clear();
    console_dispatch("scanarp");
    EXPECT_EQ(console(), "Error -8 starting scan.\nOrvagent> ");
    EXPECT_EQ(arp_scanpos(0), 0);
}
