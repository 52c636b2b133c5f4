// The peer announcements between agents: the message, the socket table, the
// list of peers, the answers and the mode arbitration. Answers are real
// datagrams to loopback addresses that a test socket receives; broadcasts
// leave by the loopback adapter.
#include "../netdb/fixture.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "alerts/logfile.h"
#include "config/params.h"
#include "netdb/hosts.h"
#include "peers/announce.h"
#include "peers/message.h"
#include "peers/peer_cmds.h"
#include "peers/peerlist.h"
#include "peers/udpsock.h"
#include "runtime/agentinfo.h"
#include "runtime/pkbuf.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {
const uint8_t OWN_MAC[6] = {0x02, 0xAA, 0, 0, 0, 0x10};
const uint8_t PEER_MAC[6] = {0x02, 0xBB, 0, 0, 0, 0x20};
constexpr uint32_t OWN_INSTANCE = 0x61000000;

// Receives what the agent sends to one loopback address's peer port.
struct Listener {
    int fd = -1;
    explicit Listener(uint32_t addr)
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = addr;
        at.sin_port = htons(PEER_PORT);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << strerror(errno);
    }
    ~Listener() { close(fd); }
    // Loopback delivers during the send: whatever was sent is already here.
    std::vector<std::vector<uint8_t>> take()
    {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buf[256];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) >= 0)
            got.emplace_back(buf, buf + n);
        return got;
    }
};

class Peers : public NetDb {
protected:
    void SetUp() override
    {
        NetDb::SetUp();
        log_name_ = dir_.file("tarvik.log");
        backup_name_ = dir_.file("tarvikbk.log");
        saved_log_ = log_files;
        log_files.name = log_name_.c_str();
        log_files.backup = backup_name_.c_str();
        peers_clear();
        peers_reset(OWN_INSTANCE);
        udp_slots_reset();
        saved_count_ = nets_count.load();
        saved_view_ = viewed_iface.load();
        snprintf(saved_adapter_, sizeof saved_adapter_, "%s", netdevs[0].adapter);
        nets_count.store(1);
        viewed_iface.store(0);
        nets[0].ipaddr.store(ip4(127, 0, 0, 1));
        nets[0].mac = OWN_MAC;
        snprintf(netdevs[0].adapter, sizeof netdevs[0].adapter, "lo");
        web_port = 8088;
        log();
    }
    void TearDown() override
    {
        udp_slots_reset();
        peers_clear();
        peers_reset(0);
        nets[0].ipaddr.store(0);
        snprintf(netdevs[0].adapter, sizeof netdevs[0].adapter, "%s", saved_adapter_);
        nets_count.store(saved_count_);
        viewed_iface.store(saved_view_);
        alerts_run_pending();
        log_files = saved_log_;
        NetDb::TearDown();
    }
    // The log file's lines since the last call.
    std::string log()
    {
        alerts_run_pending();
        std::string all = slurp(log_name_);
        std::string s = all.size() > log_seen_ ? all.substr(log_seen_) : "";
        log_seen_ = all.size();
        return s;
    }
    static std::vector<uint8_t> message(uint32_t instance, int mode, uint32_t addr, const char* key = PEER_KEY_DEFAULT,
                                        uint16_t webport = 8089)
    {
        PeerMsg m = {};
        m.version = 0x02000006;
        m.instance = instance;
        m.protocol = 1;
        m.addr = addr;
        m.webport = webport;
        m.mode = (uint32_t)mode;
        std::vector<uint8_t> out(PEER_MSG_LEN);
        peer_msg_build(m, key, out.data());
        return out;
    }
    // The frame as capture hands it on: Ethernet header, then the datagram's payload.
    void receive(const std::vector<uint8_t>& msg, uint32_t src, const uint8_t* mac = PEER_MAC)
    {
        uint8_t frame[14 + 64] = {};
        memcpy(frame + 6, mac, 6);
        memcpy(frame + 14, msg.data(), msg.size());
        pktbuf p = {};
        p.buffer = frame;
        p.buflen = sizeof frame;
        p.data = frame + 14;
        p.datalen = (uint32_t)msg.size();
        p.iface = &nets[0];
        peer_input(&p, src);
    }
    int peer_count()
    {
        Peer list[PEER_MAX];
        return peers_snapshot(list, PEER_MAX);
    }
    TempDir dir_{"peers"};
    std::string log_name_, backup_name_;
    LogFiles saved_log_ = {};
    size_t log_seen_ = 0;
    int saved_count_ = 0, saved_view_ = 0;
    char saved_adapter_[200] = {};
};

// The texts of the log lines, without their time stamps.
std::string lines(const std::string& log)
{
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? log.size() : end + 1;
        for (const char* text : {"Mode set to", "Bad digest", "Tarvik detected", "Orvagent shutting"}) {
            size_t k = line.find(text);
            if (k != std::string::npos)
                out += line.substr(k);
        }
    }
    return out;
}

uint32_t be32(const std::vector<uint8_t>& m, size_t off)
{
    return (uint32_t)m[off] << 24 | (uint32_t)m[off + 1] << 16 | (uint32_t)m[off + 2] << 8 | m[off + 3];
}
}  // namespace

TEST_F(Peers, MessageIsByteExactAndItsDigestCoversMessageAndKey)
{
    std::vector<uint8_t> m = message(0x5F5E1000, MODE_ASSERTING, ip4(10, 77, 0, 10), "0123456789", 8080);
    ASSERT_EQ(m.size(), 48u);
    EXPECT_EQ(be32(m, 0), 0x02000006u);
    EXPECT_EQ(be32(m, 4), 0x5F5E1000u);
    EXPECT_EQ(be32(m, 8), 1u);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 28, m.begin() + 36), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 36, m.begin() + 40), (std::vector<uint8_t>{10, 77, 0, 10}));
    EXPECT_EQ(m[40] << 8 | m[41], 8080);
    EXPECT_EQ(m[42] | m[43], 0);
    EXPECT_EQ(be32(m, 44), (uint32_t)MODE_ASSERTING);

    // The digest as anyone computes it: MD5 over the message with a zero
    // digest field, then the key's ten bytes.
    std::vector<uint8_t> zeroed = m;
    std::fill(zeroed.begin() + 12, zeroed.begin() + 28, 0);
    zeroed.insert(zeroed.end(), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    uint8_t want[16];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest(zeroed.data(), zeroed.size(), want, &len, EVP_md5(), nullptr), 1);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 12, m.begin() + 28), std::vector<uint8_t>(want, want + 16));
    EXPECT_TRUE(peer_msg_verify(m.data(), "0123456789"));
    EXPECT_FALSE(peer_msg_verify(m.data(), "0123456788"));
    m[47] ^= 1;
    EXPECT_FALSE(peer_msg_verify(m.data(), "0123456789"));
}

TEST_F(Peers, NewPeerIsLoggedLinkedAndAnsweredOnceAMinute)
{
    uint32_t addr = ip4(127, 0, 0, 21);
    Listener at(addr);
    IpHost* ih = iphost_new(0, addr);
    MacHost* mh = host(0, mac_at(PEER_MAC), addr);
    ASSERT_TRUE(ih && mh);

    receive(message(0x62000000, MODE_HOSTONLY, addr), addr);
    EXPECT_NE(log().find("Tarvik detected: IP:127.0.0.21.\n"), std::string::npos);
    auto got = at.take();
    ASSERT_EQ(got.size(), 1u);  // one unicast answer, in this agent's mode
    ASSERT_EQ(got[0].size(), 48u);
    EXPECT_TRUE(peer_msg_verify(got[0].data(), PEER_KEY_DEFAULT));
    EXPECT_EQ(be32(got[0], 4), OWN_INSTANCE);
    EXPECT_EQ(be32(got[0], 44), (uint32_t)MODE_HOSTONLY);
    EXPECT_EQ(got[0][40] << 8 | got[0][41], 8088);
    uint32_t link_addr = 0;
    uint16_t link_port = 0;
    ASSERT_TRUE(peer_link(ih, &link_addr, &link_port));
    EXPECT_EQ(link_addr, addr);
    EXPECT_EQ(link_port, 8089);
    EXPECT_TRUE(mh->flags.load() & MH_PEER);

    // Heard again within the minute: no answer; after more than a minute: one.
    ticks.fetch_add(600);
    receive(message(0x62000000, MODE_HOSTONLY, addr), addr);
    EXPECT_TRUE(at.take().empty());
    ticks.fetch_add(PEER_SILENT_TICKS + 1);
    receive(message(0x62000000, MODE_HOSTONLY, addr), addr);
    EXPECT_EQ(at.take().size(), 1u);
    EXPECT_EQ(peer_count(), 1);
    EXPECT_EQ(log().find("Tarvik detected"), std::string::npos);

    OutputCapture::console().clear();
    cmd_blist(nullptr, "");
    EXPECT_EQ(OutputCapture::console(), "MAC:02bb00-000020....Inst: 0x62000000....Ver: 2.0.0.6.\n");
}

TEST_F(Peers, WhatIsNotAPeerAnnouncementIsDropped)
{
    uint32_t addr = ip4(127, 0, 0, 22);
    Listener at(addr);
    std::vector<uint8_t> short_msg = message(0x62000000, MODE_ACTIVE, addr);
    short_msg.pop_back();
    struct {
        const char* what;
        std::vector<uint8_t> msg;
        const uint8_t* mac;
    } cases[] = {
        {"47 bytes", short_msg, PEER_MAC},
        {"mode 200", message(0x62000000, 200, addr), PEER_MAC},
        {"another key", message(0x62000000, MODE_ACTIVE, addr, "otherkey00"), PEER_MAC},
        {"our own", message(OWN_INSTANCE, MODE_ACTIVE, addr), OWN_MAC},
    };
    peer_set_mode(MODE_ASSERTING);
    log();
    for (auto& c : cases) {
        receive(c.msg, addr, c.mac);
        EXPECT_EQ(peer_count(), 0) << c.what;
        EXPECT_TRUE(at.take().empty()) << c.what;
        EXPECT_EQ(peer_mode(), MODE_ASSERTING) << c.what;  // an ACTIVE peer would have stopped the assert
    }
    EXPECT_EQ(peer_counters.short_msgs.load(), 1u);
    EXPECT_EQ(peer_counters.bad_mode.load(), 1u);
    EXPECT_EQ(peer_counters.own.load(), 1u);
    EXPECT_EQ(lines(log()), "Bad digest in Tarvik message from 02BB00-000020\n");

    // The same sender again within the minute: counted, not logged; later, logged.
    receive(message(0x62000000, MODE_ACTIVE, addr, "otherkey00"), addr);
    EXPECT_EQ(lines(log()), "");
    ticks.fetch_add(PEER_SILENT_TICKS + 1);
    receive(message(0x62000000, MODE_ACTIVE, addr, "otherkey00"), addr);
    EXPECT_EQ(lines(log()), "Bad digest in Tarvik message from 02BB00-000020\n");
    EXPECT_EQ(peer_counters.bad_digest.load(), 3u);
}

TEST_F(Peers, AssertingAgentTakesOverUnlessAnActivePeerAnswers)
{
    // Only an agent that starts in standby asserts; the default start mode stays.
    peer_start();
    EXPECT_EQ(peer_mode(), MODE_HOSTONLY);
    for (int i = 0; i < 10; i++)
        peer_timer();
    EXPECT_EQ(peer_mode(), MODE_HOSTONLY);
    log();

    peer_store_mode(MODE_STANDBY);
    peer_start();
    EXPECT_EQ(peer_mode(), MODE_ASSERTING);
    EXPECT_EQ(lines(log()), "Mode set to ASSERTING\n");
    for (int i = 1; i < PEER_ASSERT_STEPS; i++) {
        peer_timer();
        EXPECT_EQ(peer_mode(), MODE_ASSERTING) << "step " << i;
    }
    peer_timer();
    EXPECT_EQ(peer_mode(), MODE_ACTIVE);
    EXPECT_EQ(lines(log()), "Mode set to ACTIVE\n");

    // Another agent asserting meanwhile changes nothing here.
    uint32_t addr = ip4(127, 0, 0, 23);
    Listener at(addr);
    receive(message(0x62000000, MODE_ASSERTING, addr), addr);
    EXPECT_EQ(peer_mode(), MODE_ACTIVE);
}

TEST_F(Peers, StandbyFallsBackAndAssertsAgainWhenTheActivePeerLeaves)
{
    uint32_t addr = ip4(127, 0, 0, 24);
    Listener at(addr);
    peer_store_mode(MODE_STANDBY);
    peer_start();
    peer_timer();
    receive(message(0x62000000, MODE_ACTIVE, addr), addr);
    EXPECT_EQ(peer_mode(), MODE_STANDBY);  // silently, without a line
    EXPECT_EQ(log().find("Mode set to STANDBY"), std::string::npos);
    for (int i = 0; i < 10; i++)
        peer_timer();
    EXPECT_EQ(peer_mode(), MODE_STANDBY);

    // A replay of an earlier run's ACTIVE announcement does not keep us down:
    // the active peer's OFFLINE (shutdown) makes this one assert again.
    ticks.fetch_add(18);
    receive(message(0x62000000, MODE_OFFLINE, addr), addr);
    EXPECT_EQ(peer_mode(), MODE_ASSERTING);
    EXPECT_NE(log().find("Mode set to ASSERTING\n"), std::string::npos);
    receive(message(0x61FFFFFF, MODE_ACTIVE, addr), addr);
    EXPECT_EQ(peer_mode(), MODE_ASSERTING);
    EXPECT_EQ(peer_counters.replayed.load(), 1u);
    for (int i = 0; i < PEER_ASSERT_STEPS; i++)
        peer_timer();
    EXPECT_EQ(peer_mode(), MODE_ACTIVE);
}

TEST_F(Peers, RestartedActivePeerThatComesBackNotActiveLetsStandbyAssert)
{
    uint32_t addr = ip4(127, 0, 0, 25);
    Listener at(addr);
    peer_store_mode(MODE_ASSERTING);
    receive(message(0x62000000, MODE_ACTIVE, addr), addr);
    ASSERT_EQ(peer_mode(), MODE_STANDBY);
    // It crashed (no OFFLINE) and came back in standby: a new run, same address.
    receive(message(0x62000100, MODE_STANDBY, addr), addr);
    EXPECT_EQ(peer_mode(), MODE_ASSERTING);
    EXPECT_EQ(peer_count(), 1);
}

TEST_F(Peers, StandbyAnnouncesOfflineAndResumeTheModeBefore)
{
    uint32_t addr = ip4(127, 0, 0, 26);
    Listener at(addr);
    receive(message(0x62000000, MODE_HOSTONLY, addr), addr);  // a peer, to hear our answers
    at.take();
    log();
    peer_standby();
    EXPECT_EQ(peer_mode(), MODE_OFFLINE);
    EXPECT_NE(peer_standby_time(), 0);
    EXPECT_EQ(lines(log()), "Mode set to OFFLINE\n");
    peer_resume_mode();
    peer_start();
    EXPECT_EQ(peer_mode(), MODE_HOSTONLY);
    EXPECT_EQ(lines(log()), "Mode set to HOSTONLY\n");
    peer_shutdown();
    EXPECT_EQ(lines(log()), "Orvagent shutting down...\nMode set to OFFLINE\n");
}

TEST_F(Peers, ForgedFloodLeavesTheListBoundedAndTheAnswersLimited)
{
    Listener at(ip4(127, 0, 9, 9));  // one forged sender that is really listening
    IpHost* ih = iphost_new(0, ip4(127, 0, 1, 1));
    ASSERT_TRUE(ih);
    for (int i = 0; i < 10000; i++) {
        // Forged senders stay out of 127.0.0.x, where tests running beside this one listen.
        uint32_t addr = i % 2 ? ip4(127, 0, 9, 9) : ip4(127, 2, (i >> 8) & 0xFF, i & 0xFF);
        receive(message(0x62000000 + (uint32_t)i, MODE_ACTIVE, addr), addr);
        if (i % 100 == 0)
            ticks.fetch_add(1);
    }
    EXPECT_LE(peer_count(), PEER_MAX);
    EXPECT_LE(peer_counters.answers.load(), (uint32_t)PEER_ANSWERS_PER_MIN);
    EXPECT_LE(at.take().size(), 1u);  // a sender is answered at most once in the gap
    std::string lines = log();
    EXPECT_LE(count_of(lines, "Tarvik detected"), (size_t)PEER_DETECT_LINES_PER_MIN);
    EXPECT_GT(peer_counters.detect_unlogged.load(), 0u);
    // The records passed on: the host's old link no longer counts.
    uint32_t a = 0;
    uint16_t port = 0;
    EXPECT_FALSE(peer_link(ih, &a, &port));
}

TEST_F(Peers, SocketTableReusesAndRecyclesTheOldest)
{
    Listener at(ip4(127, 0, 0, 30));
    auto send_to = [](uint32_t addr, uint16_t port) {
        pktbuf* p = pk_alloc(48);
        EXPECT_NE(p, nullptr);
        p->data = p->buffer;
        p->datalen = 48;
        memset(p->data, 0x5A, 48);
        return udp_socksend(addr, port, p);
    };
    EXPECT_EQ(send_to(ip4(127, 0, 0, 30), PEER_PORT), 0);
    int fd = udp_slots()[0].fd;
    EXPECT_EQ(send_to(ip4(127, 0, 0, 30), PEER_PORT), 0);
    EXPECT_EQ(udp_slots()[0].fd, fd);
    EXPECT_EQ(at.take().size(), 2u);
    EXPECT_EQ(send_to(0xFFFFFFFF, 9), 0);  // broadcast is allowed on every socket

    for (int i = 2; i < UDP_SLOTS; i++)
        ASSERT_EQ(send_to(ip4(127, 0, 1, i), 9), 0);
    OutputCapture::console().clear();
    ASSERT_EQ(send_to(ip4(127, 0, 2, 1), 9), 0);
    EXPECT_NE(OutputCapture::console().find("udp_getempty: recycling socket 127.0.0.30:628\n"), std::string::npos);
    EXPECT_EQ(udp_slots()[0].addr, ip4(127, 0, 2, 1));
    ticks.fetch_add(1);
    ASSERT_EQ(send_to(ip4(127, 0, 2, 2), 9), 0);
    EXPECT_NE(OutputCapture::console().find("recycling socket 255.255.255.255:9\n"), std::string::npos);
    for (int i = 0; i < 1000; i++)
        pk_free(pk_alloc(48));  // the pool is whole again: every send freed its buffer
}

TEST_F(Peers, KeyIsASettingWrittenOnlyWhenChanged)
{
    TempDir d("peerkey");
    std::string cfg = d.file("orva.cfg");
    ASSERT_EQ(params_save(cfg.c_str()), 0);
    EXPECT_EQ(slurp(cfg).find("Peer key"), std::string::npos);  // the default stays out of the file

    spit(cfg, "Peer key: Zq7-site-key\n");
    ASSERT_EQ(params_read(cfg.c_str()), 0);
    EXPECT_STREQ(peer_key, "Zq7-site-key");
    std::vector<uint8_t> m = message(1, MODE_HOSTONLY, ip4(127, 0, 0, 2), "Zq7-site-key");
    EXPECT_TRUE(peer_msg_verify(m.data(), peer_key));
    ASSERT_EQ(params_save(cfg.c_str()), 0);
    EXPECT_NE(slurp(cfg).find("Peer key: Zq7-site-key\n"), std::string::npos);

    spit(cfg, "Peer key: two words\n");
    EXPECT_EQ(params_read(cfg.c_str()), RC_BADVALUE);
    EXPECT_NE(std::string(params_error()).find("printable characters"), std::string::npos) << params_error();
    params_reset();
    EXPECT_STREQ(peer_key, PEER_KEY_DEFAULT);
}
