// The maker table read from a list in Debian's ieee-data form: quoted names,
// other registries, duplicates and overlong lines; lookups for known,
// unknown, random and group addresses; a missing list.
#include "netdb/oui.h"

#include "../tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
struct Oui : testing::Test {
    TempDir dir{"oui_test"};
    void TearDown() override { oui_clear(); }
    std::string write(const std::string& text)
    {
        std::string path = dir.file("oui.csv");
        FILE* f = fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        return path;
    }
};

const char* label(std::initializer_list<uint8_t> b)
{
    uint8_t mac[6] = {0, 0, 0, 0x11, 0x22, 0x33};
    int i = 0;
    for (uint8_t x : b)
        mac[i++] = x;
    return oui_label(mac);
}

std::string str(const char* s) { return s ? s : "(null)"; }
}  // namespace

TEST_F(Oui, ListReadsIntoLabels)
{
    std::string longname(300, 'L');
    std::string text = "Registry,Assignment,Organization Name,Organization Address\n"
                       "MA-L,F0D4E2,Dell Inc.,One Dell Way Round Rock TX US 78682 \n"
                       "MA-L,00000C,\"Cisco Systems, Inc\",80 West Tasman Drive San Jose CA US 95134 \n"
                       "MA-L,001122,\"Say \"\"hi\"\"\",x\r\n"
                       "MA-M,AABBCC1,Medium Block,x\n"
                       "MA-L,F0D4E2,Second Maker,x\n"
                       "MA-L,0011,Short Prefix,x\n"
                       "MA-L,00G011,Bad Hex,x\n"
                       "MA-L,ACDEF0,Ctl\tName,x\n"
                       "MA-L,080B0C," + longname + ",x\n" +
                       "MA-L,112233," + std::string(1011, 'W') + "MA-L,778899,Tail Of A Line,x\n" +
                       "MA-L,445566,After Overlong,x\n";
    EXPECT_EQ(oui_load(write(text).c_str()), 7);
    EXPECT_EQ(oui_count(), 7u);
    struct Case {
        std::initializer_list<uint8_t> mac;
        std::string want;
    } cases[] = {
        {{0xF0, 0xD4, 0xE2}, "(Dell Inc.)"},            // the first of a prefix listed twice
        {{0x00, 0x00, 0x0C}, "(Cisco Systems, Inc)"},
        {{0x00, 0x11, 0x22}, "(Say \"hi\")"},
        {{0xAC, 0xDE, 0xF0}, "(CtlName)"},
        {{0x08, 0x0B, 0x0C}, "(" + std::string(OUI_LABEL_LEN - 3, 'L') + ")"},
        {{0x44, 0x55, 0x66}, "(After Overlong)"},
        {{0x00, 0x00, 0x0D}, "(null)"},                  // not listed
        {{0x77, 0x88, 0x99}, "(null)"},                  // the rest of an overlong line
        {{0xAA, 0xBB, 0xCC}, "(random MAC)"},            // locally administered
        {{0x02, 0x00, 0x00}, "(random MAC)"},
        {{0x01, 0x00, 0x5E}, "(null)"},                  // a group address
        {{0xFF, 0xFF, 0xFF}, "(null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(label(c.mac)), c.want);
}

TEST_F(Oui, MissingListLeavesNoMakers)
{
    ASSERT_GT(oui_load(write("MA-L,F0D4E2,Dell Inc.,x\n").c_str()), 0);
    EXPECT_EQ(oui_load(dir.file("absent.csv").c_str()), -1);
    EXPECT_EQ(oui_count(), 0u);
    EXPECT_EQ(label({0xF0, 0xD4, 0xE2}), nullptr);
    EXPECT_EQ(str(label({0x06, 0xD4, 0xE2})), "(random MAC)");
}
