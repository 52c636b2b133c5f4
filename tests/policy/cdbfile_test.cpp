#include "policy/cdbfile.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../mac.h"
#include "../runtime/capture.h"
#include "alerts/alerts.h"
#include "alerts/logfile.h"
#include "fixture.h"
#include "policy/blockset.h"
#include "policy/cdbrecord.h"

#include <ctime>
#include <openssl/evp.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The digest text worked out here on its own: MD5, then per byte a letter
// from 'A' for the low half and one from 'K' for the high half.
std::string md5_letters(const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr);
    std::string out;
    for (unsigned i = 0; i < n; i++) {
        out += (char)('A' + (md[i] & 15));
        out += (char)('K' + (md[i] >> 4));
    }
    return out;
}

// A file of these records after a header, with its digest record.
std::string make_file(const std::string& header, const std::vector<std::string>& records)
{
    std::string text = header + "\r\n";
    std::string digested = header;
    for (const std::string& r : records) {
        text += r + "\n";
        digested += r;
    }
    return text + "digest: " + md5_letters(digested) + "\r\nEOF\r\n\r\n";
}

std::string head(int records, int revision = 0)
{
    return "revision: " + std::to_string(revision) + "\r\nrecords: " + std::to_string(records) + "\r\n";
}

class Cdb : public PolicyTest {
protected:
    void SetUp() override
    {
        PolicyTest::SetUp();
        file_ = dir_.file("local.cdb");
        snprintf(local()->file, sizeof local()->file, "%s", file_.c_str());
        saved_log_ = log_files;
        log_name_ = dir_.file("tarvik.log");
        backup_name_ = dir_.file("tarvikbk.log");
        log_files.name = log_name_.c_str();
        log_files.backup = backup_name_.c_str();
        saved_mask_ = alerts[ALERT_CMFILE].mask.load();
        alerts[ALERT_CMFILE].mask.store(AD_CONS);
        alerts_run_pending();
        OutputCapture::console().clear();
    }
    void TearDown() override
    {
        alerts_run_pending();
        log_files = saved_log_;
        alerts[ALERT_CMFILE].mask.store(saved_mask_);
        PolicyTest::TearDown();
    }
    // The log lines and the console output since the last call.
    std::string drain()
    {
        alerts_run_pending();
        std::string s = slurp(log_name_) + OutputCapture::console();
        unlink(log_name_.c_str());
        log_files.last_date[0] = '\0';
        OutputCapture::console().clear();
        return s;
    }
    int read_text(const std::string& text)
    {
        spit(file_, text);
        local()->backoff = AlertBackoff{};
        return tv_readcdb(local());
    }
    // Every kind of entry, with states and reasons.
    void fill()
    {
        BlockedName* n = tv_newname("ads.example.com", local());
        tv_setreason(n, reason_byname("Ads"));
        BlockedIp* a = tv_newip(ip4(192, 0, 2, 10), nullptr, BO_RUN, local());
        BlockedIp* b = tv_newip(ip4(192, 0, 2, 9), nullptr, BO_RUN, local());
        tv_linkip(n, a);
        tv_linkip(n, b);
        BlockedIp* lone = tv_newip(ip4(10, 0, 0, 5), nullptr, BO_RUN, local());
        tv_setaccess(lone, -1);
        tv_setreason(lone, reason_byname("Spyware"));
        BlockedIp* learned = tv_newip(ip4(203, 0, 113, 1), &n->bi, BO_DNS, local());
        learned->timeout = 1000;
        tv_newpath("*banner*", local());
        tv_newpath("/exact", local());
        tv_newpath("*.swf", local());
        BlockedPort* p1 = tv_newport(6667, 1, local());
        p1->flags |= BP_LOCAL | BP_REMOTE;
        BlockedPort* p2 = tv_newport(53, 2, local());
        p2->flags |= BP_REMOTE;
        snprintf(p2->image, sizeof p2->image, "dnsd.exe");
        BlockedPort* p3 = tv_newport(8080, 1, local());
        p3->flags |= BP_LOCAL;
        BlockWord* w = new_word("casino", local());
        w->weight = 4;
        BlockWord* no = new_word("Jackpot", local());
        no->weight = WORD_BLOCKS;
        int err;
        const Mac mac = {{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x10}};
        set_addimage(&blocklists, mac.b, 16, "printer.gif", local(), &err);
        local()->entry_count++;
    }
    TempDir dir_{"policy_cdb"};
    std::string file_, log_name_, backup_name_;
    LogFiles saved_log_;
    uint32_t saved_mask_;
    OutputCapture out_;
};
}  // namespace

TEST_F(Cdb, OneNameIsWrittenByteForByte)
{
    BlockedName* n = tv_newname("example.com", local());
    ASSERT_NE(n, nullptr);
    tv_setreason(n, reason_byname("Ads"));
    ASSERT_EQ(tv_writecdb(local()), 0);
    std::string header = "revision: 0\r\nrecords: 1\r\n";
    std::string record = "type: DomainName\r\ndomain_name: example.com\r\nStatus: Blocked\r\nReason: Ads\r\n";
    std::string want = header + "\r\n" + record + "\n" + "digest: " + md5_letters(header + record) + "\r\nEOF\r\n\r\n";
    EXPECT_EQ(slurp(file_), want);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(local()->record_count, 1u);
    // The line names the file and ends, so the next line does not join it.
    EXPECT_NE(drain().find("(re)writing database file for " + file_ + "\n"), std::string::npos);
}

TEST_F(Cdb, EveryKindSurvivesAWriteAndARead)
{
    fill();
    ASSERT_EQ(tv_writecdb(local()), 0);
    std::string first = slurp(file_);
    EXPECT_EQ(first.find("203.0.113.1"), std::string::npos);  // learned from DNS: not kept
    blocklists_clear();
    community_reset();
    snprintf(local()->file, sizeof local()->file, "%s", file_.c_str());
    ASSERT_EQ(tv_readcdb(local()), 0);
    std::string said = drain();
    EXPECT_NE(said.find("Verifying database file " + file_ + "..."), std::string::npos) << said;
    EXPECT_NE(said.find("Done."), std::string::npos);

    BlockedName* n = tv_findname("ADS.example.com");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->bi.reason->name, "Ads");
    ASSERT_NE(n->ips, nullptr);
    EXPECT_EQ(n->ips->addr, ip4(192, 0, 2, 9));
    ASSERT_NE(n->ips->nextip, nullptr);
    EXPECT_EQ(n->ips->nextip->addr, ip4(192, 0, 2, 10));
    BlockedIp* lone = tv_findip(ip4(10, 0, 0, 5));
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(tv_blockstate(&lone->bi), 1);
    EXPECT_STREQ(lone->bi.reason->name, "Spyware");
    EXPECT_EQ(lone->origin, BO_FILE);
    EXPECT_EQ(tv_findip(ip4(203, 0, 113, 1)), nullptr);
    EXPECT_NE(tv_matchurl("/x/banner/y", 11, 11), nullptr);
    EXPECT_NE(tv_matchurl("/exact", 6, 6), nullptr);
    EXPECT_NE(tv_matchurl("/a.swf", 6, 6), nullptr);
    BlockedPort* p1 = tv_findport(6667, 1);
    BlockedPort* p2 = tv_findport(53, 2);
    BlockedPort* p3 = tv_findport(8080, 1);
    ASSERT_TRUE(p1 && p2 && p3);
    EXPECT_EQ(p1->flags, BP_TCP | BP_LOCAL | BP_REMOTE);
    EXPECT_EQ(p2->flags, BP_UDP | BP_REMOTE);
    EXPECT_STREQ(p2->image, "dnsd.exe");
    EXPECT_EQ(p3->flags, BP_TCP | BP_LOCAL);
    BlockWord* found[2];
    ASSERT_EQ(tv_findword("CASINO", 6, found, 2), 1);
    EXPECT_EQ(found[0]->weight, 4);
    EXPECT_STREQ(found[0]->bi.reason->name, "Content");
    ASSERT_EQ(tv_findword("jackpot", 7, found, 2), 1);
    EXPECT_EQ(found[0]->weight, WORD_BLOCKS);
    const Mac mac = {{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x1F}};
    HostImage* h = tv_findimage(mac.b);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->file, "printer.gif");
    EXPECT_EQ(h->count, 16u);

    // Written back, the file is the same to the byte.
    ASSERT_EQ(tv_writecdb(local()), 0);
    EXPECT_EQ(slurp(file_), first);
}

TEST_F(Cdb, OneChangedCharacterIsDetectedAndTheListsStay)
{
    fill();
    ASSERT_EQ(tv_writecdb(local()), 0);
    std::string good = slurp(file_);
    size_t digest_at = good.find("digest: ");
    uint32_t entries = set_count(&blocklists);
    int tried = 0;
    for (size_t i = 0; i < digest_at; i += 5) {
        char c = good[i];
        if ((unsigned char)c <= ' ')
            continue;
        std::string bad = good;
        bad[i] = c == 'x' ? 'y' : 'x';
        ASSERT_EQ(read_text(bad), -6) << "at " << i;
        std::string said = drain();
        ASSERT_NE(said.find("Corrupted CDB file " + file_), std::string::npos) << "at " << i;
        tried++;
    }
    EXPECT_GT(tried, 50);
    EXPECT_EQ(set_count(&blocklists), entries);
    EXPECT_NE(tv_findname("ads.example.com"), nullptr);
    EXPECT_EQ(read_text(good), 0);  // and the good file still reads
}

TEST_F(Cdb, MissingOrTruncatedDigestIsRefused)
{
    BlockedName* keep = tv_newname("keep.example", local());
    ASSERT_NE(keep, nullptr);
    std::string good = make_file(head(1), {"type: DomainName\r\ndomain_name: new.example\r\n"});
    std::string cuts[] = {good.substr(0, good.find("digest:")), good.substr(0, good.size() / 2), ""};
    for (const std::string& cut : cuts) {
        EXPECT_EQ(read_text(cut), -6);
        EXPECT_NE(drain().find("Missing digest line in file " + file_), std::string::npos);
        EXPECT_EQ(tv_findname("keep.example"), keep);
        EXPECT_EQ(tv_findname("new.example"), nullptr);
    }
    unlink(file_.c_str());
    EXPECT_EQ(tv_readcdb(local()), -7);
    EXPECT_NE(drain().find("Error opening community file"), std::string::npos);
}

TEST_F(Cdb, BadRecordsAreReportedAndLoadNothing)
{
    struct Case {
        std::string header;
        std::vector<std::string> records;
        std::string error;
    } cases[] = {
        {head(1), {"type: Bogus\r\n"}, "Unknown type field"},
        {head(1), {"domain_name: a.example\r\n"}, "missing type field"},
        {head(1), {"type: DomainName\r\n"}, "missing \"domain_name:\" field"},
        {head(1), {"type: DomainName\r\ndomain_name: " + std::string(252, 'n') + ".com\r\n"}, "name too long"},
        {head(2), {"type: DomainName\r\ndomain_name: dup.example\r\n", "type: DomainName\r\ndomain_name: DUP.example\r\n"},
         "Duplicate DNS name DUP.example"},
        {head(2), {"type: DomainName\r\ndomain_name: 10.1.1.1\r\n", "type: IPAddress\r\nip_address: 10.1.1.1\r\n"},
         "Duplicate IP address 10.1.1.1"},
        {head(1), {"type: IPAddress\r\n"}, "no ip_address"},
        {head(1), {"type: IPAddress\r\nip_address: 1.2.3.256\r\n"}, "All values must be 0-255"},
        {head(1), {"type: IPAddress\r\nip_address: 1.2.x.4\r\n"}, "All chars must be digits or dots"},
        {head(1), {"type: IPAddress\r\nip_address: 1234\r\n"}, "Must be 1 to 3 dots"},
        {head(1), {"type: FilePath\r\n"}, "no path."},
        {head(1), {"type: FilePath\r\npattern: **\r\n"}, "no path."},
        {head(1), {"type: Port\r\nprotocol: TCP\r\ndirection: both\r\n"}, "no port: field"},
        {head(1), {"type: Port\r\nport: 65536\r\nprotocol: TCP\r\ndirection: both\r\n"}, "bad port number"},
        {head(1), {"type: Port\r\nport: 70000\r\nprotocol: TCP\r\ndirection: both\r\n"}, "bad port number"},
        {head(1), {"type: Port\r\nport: http\r\nprotocol: TCP\r\ndirection: both\r\n"}, "bad port number"},
        {head(1), {"type: Port\r\nport: 80\r\ndirection: both\r\n"}, "no protocol: field"},
        {head(1), {"type: Port\r\nport: 80\r\nprotocol: ICMP\r\ndirection: both\r\n"}, "bad protocol"},
        {head(1), {"type: Port\r\nport: 80\r\nprotocol: TCP\r\n"}, "no direction"},
        {head(1), {"type: Word\r\nweight: 3\r\n"}, "no word field"},
        {head(1), {"type: Word\r\nword: cash\r\n"}, "no weight in input"},
        {head(1), {"type: Word\r\nword: cash\r\nweight: 11\r\n"}, "weight value not 1-10 or 'no'"},
        {head(1), {"type: Word\r\nword: cash\r\nweight: 0\r\n"}, "weight value not 1-10 or 'no'"},
        {head(1), {"type: Word\r\nword: averyveryverylongword\r\nweight: 2\r\n"}, "new_word() failed"},
        {head(1), {"type: Image\r\nfilename: a.gif\r\n"}, "no MAC address"},
        {head(1), {"type: Image\r\nmac_address: 0011223344\r\nfilename: a.gif\r\n"}, "MAC address wrong size"},
        {head(1), {"type: Image\r\nmac_address: 00112233445G\r\nfilename: a.gif\r\n"}, "bad MAC format"},
        {head(1), {"type: Image\r\nmac_address: 001122334455\r\nmac_number: 0\r\nfilename: a.gif\r\n"},
         "bad mac_number"},
        {head(1), {"type: Image\r\nmac_address: 001122334455\r\n"}, "no image file name"},
        {head(1), {"type: Image\r\nmac_address: 001122334455\r\nfilename: " + std::string(65, 'p') + "\r\n"},
         "image file name too long"},
        {"records: 1\r\n", {"type: DomainName\r\ndomain_name: a.example\r\n"}, "Missing DB revision"},
        {"revision: -1\r\nrecords: 1\r\n", {"type: DomainName\r\ndomain_name: a.example\r\n"},
         "Bad DB revision number"},
        {"revision: 1\r\n", {"type: DomainName\r\ndomain_name: a.example\r\n"}, "Missing DB record count"},
        {"revision: 1\r\nrecords: x\r\n", {"type: DomainName\r\ndomain_name: a.example\r\n"},
         "Bad number of records"},
        {head(1) + "update_interval: soon\r\n", {"type: DomainName\r\ndomain_name: a.example\r\n"},
         "Bad Update Interval time"},
        {head(3), {"type: DomainName\r\ndomain_name: a.example\r\n", "type: DomainName\r\ndomain_name: b.example\r\n"},
         "record count mismatch"},
    };
    BlockedName* keep = tv_newname("keep.example", local());
    ASSERT_NE(keep, nullptr);
    drain();
    for (const Case& c : cases) {
        EXPECT_EQ(read_text(make_file(c.header, c.records)), -6) << c.error;
        std::string said = drain();
        EXPECT_NE(said.find("ALERT: DB file error (" + c.error + ") in community No community support in this build"),
                  std::string::npos)
            << c.error << "\n" << said;
        EXPECT_EQ(tv_findname("keep.example"), keep) << c.error;
        EXPECT_EQ(set_count(&blocklists), 1u) << c.error;
        EXPECT_EQ(local()->revision, 0u) << c.error;
    }
    EXPECT_EQ(read_text(make_file(head(3), {"type: DomainName\r\ndomain_name: a.example\r\n",
                                            "type: DomainName\r\ndomain_name: b.example\r\n"})),
              -6);
    EXPECT_NE(drain().find("Record count mismatch, actual: 2, header: 3"), std::string::npos);
}

TEST_F(Cdb, LongestNameReadsAndAFileTooLargeIsNamedSo)
{
    std::string longest = std::string(251, 'n') + ".com";  // 255 characters
    EXPECT_EQ(read_text(make_file(head(1), {"type: DomainName\r\ndomain_name: " + longest + "\r\n"})), 0);
    EXPECT_NE(tv_findname(longest.c_str()), nullptr);
    drain();
    // Past the limit the file is refused whole (a sparse file: nothing is written).
    ASSERT_EQ(truncate(file_.c_str(), 70L << 20), 0);
    EXPECT_EQ(tv_readcdb(local()), -7);
    std::string said = drain();
    EXPECT_NE(said.find("Community file " + file_ + " is too large to read\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("Error opening community file"), std::string::npos) << said;
    EXPECT_NE(tv_findname(longest.c_str()), nullptr) << "the lists are kept";
}

TEST_F(Cdb, RecordsAreReadAsTheirFieldsSay)
{
    std::vector<std::string> records = {
        "type: DomainName\r\ndomain_name: http://www.Example.com/x/y\r\nStatus: whitelist\r\nReason: spam\r\n",
        "type: DomainName\r\ndomain_name: http://10.0.0.7/index.html\r\nReason: Fraud\r\n",
        "type: IPAddress\r\nip_address: 10.5\r\ndomain_name: www.example.com\r\n",
        "type: IPAddress\r\nip_address: 10.6.7\r\ndomain_name: not.listed\r\n",
        "type: Port\r\nport: 0\r\nprotocol: UDP\r\ndirection: In\r\n",
        "type: Port\r\nport: 25\r\nprotocol: Tcp\r\ndirection: Out\r\nimage: " + std::string(70, 'm') + "\r\n",
        "type: Word\r\nword: Cash\r\nweight: no\r\nReason: Ads\r\n",
        "type: FilePath\r\npattern: /ads*\r\nReason: Nonsense\r\n",
        "TYPE: Imag\r\nmac_address: 00a0c9000010\r\nfilename: cam.gif\r\n",
    };
    std::string file = make_file(head(9, 42) + "update_interval: 3600\r\n", records);
    file += "type: DomainName\r\ndomain_name: after.digest\r\n\r\n";  // not digested: ignored
    EXPECT_EQ(read_text(file), 0);
    std::string said = drain();
    EXPECT_NE(said.find("Done."), std::string::npos);
    EXPECT_NE(said.find("warning: trap"), std::string::npos);  // the unknown reason, the long image, the missing name

    BlockedName* n = tv_findname("www.example.com");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name, "www.Example.com");
    EXPECT_EQ(tv_blockstate(&n->bi), 1);
    EXPECT_STREQ(n->bi.reason->name, "Spam");
    ASSERT_NE(n->ips, nullptr);
    EXPECT_EQ(n->ips->addr, ip4(10, 0, 0, 5));
    BlockedIp* seven = tv_findip(ip4(10, 0, 0, 7));
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(seven->bi.reason->name, "Fraud");
    BlockedIp* six = tv_findip(ip4(10, 6, 0, 7));
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->owner, nullptr);
    EXPECT_STREQ(six->bi.reason->name, "Other");
    BlockedPort* zero = tv_findport(0, 2);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->flags, BP_UDP | BP_REMOTE);
    BlockedPort* smtp = tv_findport(25, 1);
    ASSERT_NE(smtp, nullptr);
    EXPECT_EQ(smtp->flags, BP_TCP | BP_LOCAL);
    EXPECT_EQ(strlen(smtp->image), IMAGE_NAME_MAX);
    BlockWord* w[2];
    ASSERT_EQ(tv_findword("cash", 4, w, 2), 1);
    EXPECT_EQ(w[0]->weight, WORD_BLOCKS);
    EXPECT_STREQ(w[0]->bi.reason->name, "Content");
    UrlPattern* p = tv_matchurl("/ads/x", 6, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->bi.reason->name, "Other");
    const Mac mac = {{0x00, 0xA0, 0xC9, 0x00, 0x00, 0x11}};
    ASSERT_NE(tv_findimage(mac.b), nullptr);
    EXPECT_EQ(tv_findname("after.digest"), nullptr);
    EXPECT_EQ(local()->revision, 42u);
    EXPECT_EQ(local()->record_count, 9u);
    EXPECT_EQ(local()->update_interval, 3600u * 18);
    EXPECT_NE(local()->last_update, 0);
}

TEST_F(Cdb, ReadingItsOwnFileAgainIsNotAnError)
{
    std::string file = make_file(head(1, 7), {"type: DomainName\r\ndomain_name: a.example\r\n"});
    ASSERT_EQ(read_text(file), 0);
    tv_newname("b.example", local());
    ASSERT_EQ(tv_writecdb(local()), 0);
    EXPECT_NE(slurp(file_).find("revision: 7\r\nrecords: 2\r\n"), std::string::npos);
    EXPECT_EQ(tv_readcdb(local()), 0);  // the same revision, its own file
    EXPECT_NE(tv_findname("b.example"), nullptr);

    // A re-read replaces what was changed since.
    BlockedName* extra = tv_newname("c.example", local());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(tv_readcdb(local()), 0);
    EXPECT_EQ(tv_findname("c.example"), nullptr);
    EXPECT_EQ(set_count(&blocklists), 2u);

    // A community fed from a server skips a revision it already has.
    snprintf(local()->url, sizeof local()->url, "http://updates.example/");
    EXPECT_EQ(tv_readcdb(local()), -6);
    EXPECT_NE(drain().find("DB file error (Already have the revision)"), std::string::npos);
}

TEST_F(Cdb, NothingIsWrittenWithoutEntriesButAnEmptiedListIsKept)
{
    EXPECT_EQ(tv_writecdb(local()), -6);
    EXPECT_NE(drain().find("Not writing community file " + file_ + " - zero records."), std::string::npos);
    EXPECT_NE(access(file_.c_str(), F_OK), 0);

    BlockedName* n = tv_newname("a.example", local());
    ASSERT_EQ(tv_writecdb(local()), 0);
    tv_delname(n);
    ASSERT_EQ(tv_writecdb(local()), 0);  // the deletion must survive a restart too
    EXPECT_NE(slurp(file_).find("records: 0\r\n"), std::string::npos);
    tv_newname("b.example", local());
    ASSERT_EQ(tv_readcdb(local()), 0);
    EXPECT_EQ(set_count(&blocklists), 0u);
}

TEST_F(Cdb, AChangeIsSavedOnceItHasSettled)
{
    community_settle();
    EXPECT_NE(access(file_.c_str(), F_OK), 0);  // nothing changed
    tv_newname("a.example", local());
    ticks.store(5000 + SETTLE_TICKS - 1);
    community_settle();
    EXPECT_NE(access(file_.c_str(), F_OK), 0);  // still being edited
    ticks.store(5000 + SETTLE_TICKS);
    community_settle();
    ASSERT_EQ(access(file_.c_str(), F_OK), 0);
    unlink(file_.c_str());
    ticks.store(5000 + 10 * SETTLE_TICKS);
    community_settle();
    EXPECT_NE(access(file_.c_str(), F_OK), 0);  // saved already
    community_flush();
    EXPECT_NE(access(file_.c_str(), F_OK), 0);
    tv_setaccess(tv_findname("a.example"), -1);
    community_flush();
    EXPECT_NE(slurp(file_).find("Status: Whitelist"), std::string::npos);
    // A failed write is tried again later, not every second.
    tv_newname("b.example", local());
    std::string bad = dir_.file("no/such/dir/local.cdb");
    snprintf(local()->file, sizeof local()->file, "%s", bad.c_str());
    ticks.store(ticks.load() + SETTLE_TICKS);
    community_settle();
    EXPECT_NE(drain().find("Error opening file " + bad), std::string::npos);
    ticks.store(ticks.load() + SETTLE_TICKS);
    community_settle();
    EXPECT_EQ(drain().find("Error opening file"), std::string::npos);
}

namespace {
// file + ".rejected-" + YYYYMMDD-HHMMSS, and maybe "-N".
bool kept_name_of(const std::string& file, const std::string& kept)
{
    std::string prefix = file + ".rejected-";
    if (kept.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string rest = kept.substr(prefix.size());
    const std::string shape = "dddddddd-dddddd";
    if (rest.size() < shape.size())
        return false;
    for (size_t i = 0; i < rest.size(); i++) {
        bool digit = rest[i] >= '0' && rest[i] <= '9';
        if (i < shape.size() ? (shape[i] == 'd') != digit : !(digit || (i == shape.size() && rest[i] == '-')))
            return false;
    }
    return rest.size() != shape.size() + 1;
}
}  // namespace

TEST_F(Cdb, AFileThatDoesNotLoadIsKeptAsideBeforeAnyWrite)
{
    auto kept_name = [this](const std::string& k) { return kept_name_of(file_, k); };
    std::vector<std::string> dup = {"type: DomainName\r\ndomain_name: a.example\r\n",
                                    "type: DomainName\r\ndomain_name: b.example\r\n",
                                    "type: DomainName\r\ndomain_name: a.example\r\n"};
    std::string good = make_file(head(3), dup);
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {good, "Duplicate DNS name a.example"},
        {make_file(head(1), {"type: DomainName\r\ndomain_name: a.example\r\n"}).replace(40, 1, "X"),
         "Corrupted CDB file"},
        {head(1) + "\r\ntype: DomainName\r\ndomain_name: a.example\r\n\n", "Missing digest line"},
    };
    std::set<std::string> kept_names;
    for (const Case& c : cases) {
        spit(file_, c.text);
        community_load();
        std::string log = drain();
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        std::string kept = community_kept_file();
        EXPECT_TRUE(kept_name(kept)) << kept;
        EXPECT_TRUE(kept_names.insert(kept).second) << "a kept file was replaced: " << kept;
        EXPECT_EQ(slurp(kept), c.text);
        EXPECT_NE(access(file_.c_str(), F_OK), 0);
        EXPECT_NE(log.find("kept as " + kept), std::string::npos) << log;
        EXPECT_EQ(set_count(&blocklists), 0u);

        // The first edit writes a file of its own; the kept one stays as it was.
        tv_newname("new.example", local());
        ASSERT_EQ(community_save_now(), 0);
        EXPECT_NE(slurp(file_).find("records: 1\r\n"), std::string::npos);
        EXPECT_EQ(slurp(kept), c.text);
        blocklists_clear();
        unlink(file_.c_str());
    }
    for (const std::string& k : kept_names)
        unlink(k.c_str());
}

TEST_F(Cdb, AFileThatLoadsStaysWhereItIs)
{
    std::string text = make_file(head(1), {"type: DomainName\r\ndomain_name: a.example\r\n"});
    spit(file_, text);
    community_load();
    EXPECT_STREQ(community_kept_file(), "");
    EXPECT_EQ(slurp(file_), text);
    EXPECT_NE(tv_findname("a.example"), nullptr);
}

TEST_F(Cdb, EditsThatKeepComingAreWrittenWithinTheBound)
{
    // One edit every 2 s: the lists never settle for SETTLE_TICKS. Every
    // edit must be in the file at the latest SAVE_BOUND_TICKS after it (plus
    // the housekeeping's second), however long the edits go on.
    const uint32_t start = ticks.load();
    const uint32_t every = 36, second = 18;
    std::vector<std::pair<uint32_t, std::string>> edits;
    for (uint32_t t = start; t < start + 40 * second; t += second) {
        ticks.store(t);
        if ((t - start) % every == 0) {
            std::string name = "e" + std::to_string(edits.size()) + ".example";
            tv_newname(name.c_str(), local());
            edits.push_back({t, name});
        }
        community_settle();
        std::string file = slurp(file_);
        for (const auto& [at, name] : edits) {
            if (t >= at + SAVE_BOUND_TICKS + second) {
                ASSERT_NE(file.find("domain_name: " + name + "\r\n"), std::string::npos)
                    << name << " edited at " << at - start << " not written by " << t - start;
            }
        }
    }
    // A bound, not a write on every run: one write per bound at most.
    std::string log = drain();
    size_t writes = 0;
    for (size_t at = log.find("(re)writing"); at != std::string::npos; at = log.find("(re)writing", at + 1))
        writes++;
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, 40 * second / SAVE_BOUND_TICKS + 1) << log;
}

TEST_F(Cdb, AFailedSaveIsReportedAndLoggedOnce)
{
    EXPECT_EQ(community_save_now(), 0);  // nothing changed
    EXPECT_EQ(community_save_at_exit(), 0);  // nothing to keep
    EXPECT_FALSE(community_save_failing());

    std::string bad = dir_.file("no/such/dir/local.cdb");
    snprintf(local()->file, sizeof local()->file, "%s", bad.c_str());
    tv_newname("a.example", local());
    EXPECT_EQ(community_save_now(), RC_NOACCESS);
    EXPECT_TRUE(community_save_failing());
    tv_newname("b.example", local());
    EXPECT_EQ(community_save_now(), RC_NOACCESS);
    std::string log = drain();
    // A form's save logs only the first failure of a run, and no other line.
    size_t first = log.find("Error opening file " + bad);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Error opening file", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("(re)writing"), std::string::npos) << log;
    EXPECT_EQ(community_save_at_exit(), RC_NOACCESS);
    EXPECT_EQ(community_flush(), RC_NOACCESS);

    snprintf(local()->file, sizeof local()->file, "%s", file_.c_str());
    EXPECT_EQ(community_save_now(), 0);
    EXPECT_FALSE(community_save_failing());
    EXPECT_NE(slurp(file_).find("domain_name: b.example\r\n"), std::string::npos);
}

TEST_F(Cdb, AFileThatCanBeNeitherLoadedNorMovedIsNeverWrittenOver)
{
    // Every name the move could take, for this second and the next few, is taken.
    std::vector<std::string> taken;
    for (time_t t = time(nullptr), end = t + 3; t < end; t++) {
        struct tm tm {};
        localtime_r(&t, &tm);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        for (int i = 1; i <= 100; i++) {
            taken.push_back(file_ + ".rejected-" + stamp + (i == 1 ? "" : "-" + std::to_string(i)));
            spit(taken.back(), "taken");
        }
    }
    const std::string bad = "revision: 0\r\nrecords: 1\r\n\r\ntype: DomainName\r\ndomain_name: a.example\r\n\n";
    spit(file_, bad);
    community_load();
    EXPECT_TRUE(community_file_held());
    EXPECT_STREQ(community_kept_file(), "");
    EXPECT_NE(drain().find("could not be moved aside"), std::string::npos);

    tv_newname("new.example", local());
    EXPECT_EQ(community_save_now(), RC_NOACCESS);
    EXPECT_EQ(community_save_at_exit(), RC_NOACCESS);
    EXPECT_EQ(tv_writecdb(local()), RC_NOACCESS);
    EXPECT_EQ(slurp(file_), bad);
    for (const std::string& t : taken)
        EXPECT_EQ(slurp(t), "taken");
    for (const std::string& t : taken)
        unlink(t.c_str());
}
