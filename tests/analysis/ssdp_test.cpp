// The SERVER header of SSDP messages, and the device text it sets on the
// host that sent it.
#include "analysis/ssdp.h"
#include "lan.h"

#include <memory>

namespace {
struct Found {
    bool ok;
    std::string text;
};
// Read from a block of exactly the message's size: a read past it faults under the sanitizer.
Found server_of(const std::string& msg, size_t cap = HOST_DEVICE_LEN)
{
    std::unique_ptr<uint8_t[]> b(new uint8_t[msg.size() ? msg.size() : 1]);
    memcpy(b.get(), msg.data(), msg.size());
    std::vector<char> out(cap, 'x');
    bool ok = ssdp_server({b.get(), (uint32_t)msg.size()}, out.data(), cap);
    return {ok, out.data()};
}
}  // namespace

TEST(Ssdp, ServerHeaderOfNotifiesAndResponses)
{
    const std::string notify = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNTS: ssdp:alive\r\n";
    struct Case {
        const char* what;
        std::string msg;
        bool ok;
        std::string text;
    } cases[] = {
        {"notify", notify + "SERVER: Linux/5.4 UPnP/1.0 MiniDLNA/1.3\r\n\r\n", true, "Linux/5.4 UPnP/1.0 MiniDLNA/1.3"},
        {"response", "HTTP/1.1 200 OK\r\nserver:\tRouterOS/7 UPnP/1.0  \r\n\r\n", true, "RouterOS/7 UPnP/1.0"},
        {"search request", "M-SEARCH * HTTP/1.1\r\nSERVER: Nope\r\n\r\n", false, ""},
        {"after the headers", notify + "\r\nSERVER: body\r\n", false, ""},
        {"no header", notify + "\r\n", false, ""},
        {"empty value", notify + "SERVER:   \r\n", false, ""},
        {"cut in the value", notify + "SERVER: Cut", true, "Cut"},
        {"cut in the name", notify + "SERV", false, ""},
        {"bare LF lines", "NOTIFY * HTTP/1.1\nSERVER: lf\n\n", true, "lf"},
        {"control bytes", notify + "SERVER: a\x01<b>\x7f" "c\r\n", true, "a<b>c"},
        {"overlong", notify + "SERVER: " + std::string(500, 'z') + "\r\n", true, std::string(HOST_DEVICE_LEN - 1, 'z')},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        Found f = server_of(c.msg);
        EXPECT_EQ(f.ok, c.ok) << c.what;
        EXPECT_EQ(f.text, c.text) << c.what;
    }
}

TEST_F(DecoderLan, SsdpNotifySetsTheSendersDeviceText)
{
    const Mac m = mac_n(50);
    const Mac group = {{0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA}};
    auto notify = [&](const char* src, const std::string& server) {
        std::string t = "NOTIFY * HTTP/1.1\r\nSERVER: " + server + "\r\n\r\n";
        rx(eth(group, m, 0x0800, ipv4(src, "239.255.255.250", 17, udp(1900, 1900, Bytes8(t.begin(), t.end())))));
    };
    notify("192.168.1.50", "TV/1.0 UPnP/1.0");
    MacHost* h = machost_find(m.b, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->device, "TV/1.0 UPnP/1.0");
    EXPECT_STREQ(h->name, "");
    notify("192.168.1.50", "TV/2.0 UPnP/1.0");
    EXPECT_STREQ(h->device, "TV/2.0 UPnP/1.0");
}
