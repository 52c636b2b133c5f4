#include "webui/metrics.h"
#include "pagerun.h"

#include "alerts/alerts.h"
#include "analysis/tcpcut.h"
#include "netif/nets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {
class MetricsPage : public testing::Test {
protected:
    void SetUp() override
    {
        saved_count_ = nets_count.load();
        memcpy(saved_name_, nets[0].name, sizeof saved_name_);
        memcpy(saved_adapter_, netdevs[0].adapter, sizeof saved_adapter_);
        saved_rx_ = nets[0].rx_total;
        nets_count = 1;
        snprintf(nets[0].name, sizeof nets[0].name, "ndis_0");
        // An adapter name as odd as the system allows: the label stays one label.
        snprintf(netdevs[0].adapter, sizeof netdevs[0].adapter, "we\"ird\\name\nx");
        nets[0].rx_total = 4000000123u;
        netdevs[0].kernel_drops.store(7);
    }
    void TearDown() override
    {
        nets_count = saved_count_;
        memcpy(nets[0].name, saved_name_, sizeof saved_name_);
        memcpy(netdevs[0].adapter, saved_adapter_, sizeof saved_adapter_);
        nets[0].rx_total = saved_rx_;
        netdevs[0].kernel_drops.store(0);
        metrics_on.store(true);
    }
    std::string page(const char** content_type = nullptr)
    {
        WebSession* s = wi_newsess();
        EXPECT_EQ(metrics_page(s), nullptr);
        if (content_type)
            *content_type = s->content_type;
        std::string out = page_queued(s);
        wi_delsess(s);
        return out;
    }
    int saved_count_;
    char saved_name_[sizeof nets[0].name];
    char saved_adapter_[sizeof netdevs[0].adapter];
    uint32_t saved_rx_;
};

TEST_F(MetricsPage, EveryFamilyIsDeclaredOnceBeforeItsSamples)
{
    const char* type = nullptr;
    std::string text = page(&type);
    EXPECT_STREQ(type, "text/plain; version=0.0.4; charset=utf-8");
    std::istringstream in(text);
    std::string line, current;
    std::set<std::string> declared;
    std::map<std::string, std::string> types;
    int samples = 0;
    while (std::getline(in, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(declared.insert(name).second) << name << " declared twice";
            current = name;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::string rest = line.substr(7);
            std::string name = rest.substr(0, rest.find(' '));
            EXPECT_EQ(name, current);
            types[name] = rest.substr(rest.find(' ') + 1);
            continue;
        }
        // Samples follow the declaration of their own family, without a gap.
        std::string name = line.substr(0, line.find_first_of("{ "));
        EXPECT_EQ(name, current) << line;
        EXPECT_EQ(name.rfind("tarvik_", 0), 0u) << line;
        if (types[name] == "counter") {
            EXPECT_EQ(name.substr(name.size() - 6), "_total") << line;
        }
        samples++;
    }
    EXPECT_GT(samples, 60);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(MetricsPage, FiguresAndLabelsAsTheAgentKeepsThem)
{
    uint64_t scans = alerts_raised[ALERT_SCAN].load();
    alerts_raised[ALERT_SCAN].store(scans + 2);
    uint64_t cuts = cuts_done[CUT_URL].load();
    cuts_done[CUT_URL].store(cuts + 3);
    std::string text = page();
    alerts_raised[ALERT_SCAN].store(scans);
    cuts_done[CUT_URL].store(cuts);
    const std::string labels = "iface=\"ndis_0\",adapter=\"we\\\"ird\\\\name\\nx\"";
    EXPECT_NE(text.find("\ntarvik_frames_received_total{" + labels + "} 4000000123\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntarvik_frames_dropped_kernel_total{" + labels + "} 7\n"), std::string::npos);
    EXPECT_NE(text.find("\ntarvik_alerts_total{alert=\"scan\",entry=\"7\"} " + std::to_string(scans + 2) + "\n"),
              std::string::npos);
    // Entries 14 and 15 share their short name; the entry number tells them apart.
    EXPECT_NE(text.find("\ntarvik_alerts_total{alert=\"interface\",entry=\"14\"} "), std::string::npos);
    EXPECT_NE(text.find("\ntarvik_alerts_total{alert=\"interface\",entry=\"15\"} "), std::string::npos);
    EXPECT_NE(text.find("\ntarvik_connections_cut_total{list=\"url\"} " + std::to_string(cuts + 3) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ntarvik_packet_pool_size{pool=\"large\"} "), std::string::npos);
    EXPECT_NE(text.find("\ntarvik_build_info{version=\"2.0.0.6\",banner=\""), std::string::npos);
}
}  // namespace
