// The forms answer only once their change is on disk, and the block-list
// pages say when the community file is not what the lists are.
#include "../policy/fixture.h"
#include "../rorez/websess.h"
#include "../runtime/capture.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "pagerun.h"
#include "config/params.h"
#include "policy/cdbfile.h"
#include "rorez/forms.h"
#include "webui/blockpages.h"
#include "webui/listsave.h"
#include "webui/wordpages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {
class ListSave : public PolicyTest {
protected:
    void SetUp() override
    {
        PolicyTest::SetUp();
        point_at(file_);
    }
    void point_at(const std::string& file) { snprintf(local()->file, sizeof local()->file, "%s", file.c_str()); }
    TempDir dir_{"listsave"};
    std::string file_ = dir_.file("local.cdb");
    OutputCapture out_;
};
}  // namespace

TEST_F(ListSave, ABlockListFormAnswersOnlyOnceTheFileHoldsItsChange)
{
    const std::string unsaved = "The change was made but could not be saved: unable to write ";
    struct Case {
        const char* what;
        bool writable;
        const char* args;
        std::string error;   // the form's answer
        bool file_has_it;    // "pattern: *ads*" in the file afterwards
    } cases[] = {
        {"saved", true, "name=*ads*", "", true},
        {"the handler's own error passes, nothing written", true, "reason=Ads", "bad name", false},
        {"not writable", false, "name=*ads*", unsaved + dir_.file("gone/local.cdb"), false},
    };
    for (const Case& c : cases) {
        blocklists_clear();
        unlink(file_.c_str());
        point_at(c.writable ? file_ : dir_.file("gone/local.cdb"));
        EXPECT_EQ(form_error(saving_lists<editft_cgi>, c.args), c.error) << c.what;
        EXPECT_EQ(slurp(file_).find("pattern: *ads*\r\n") != std::string::npos, c.file_has_it) << c.what;
        EXPECT_EQ(community_save_failing(), !c.writable) << c.what;
    }
    // A form that changed nothing has nothing to report, even while saves fail.
    EXPECT_EQ(form_error(saving_lists<editft_cgi>, "reason=Ads"), "bad name");
}

TEST_F(ListSave, ThePagesSayWhatBecameOfTheFile)
{
    EXPECT_EQ(page_include(cmntyinfo_ssi), "");

    std::string bad = "revision: 0\r\nrecords: 1\r\n\r\ntype: DomainName\r\ndomain_name: a<b>.example\r\n\n";
    spit(file_, bad);
    community_load();
    std::string kept = community_kept_file();
    ASSERT_NE(kept, "");
    std::string note = page_include(cmntyinfo_ssi);
    EXPECT_NE(note.find("kept as " + kept), std::string::npos) << note;
    EXPECT_EQ(note.find("could not be saved"), std::string::npos) << note;

    point_at(dir_.file("gone/local.cdb"));
    tv_newname("a.example", local());
    EXPECT_NE(community_save_now(), 0);
    note = page_include(cmntyinfo_ssi);
    EXPECT_NE(note.find("The last change to the block lists could not be saved to " + dir_.file("gone/local.cdb")),
              std::string::npos)
        << note;
    unlink(kept.c_str());
}

TEST_F(ListSave, ASettingsFormSaysWhenTheParametersFileCouldNotBeWritten)
{
    TempDir install("listsave_cfg", TempDir::Enter);
    uint32_t flags = params.config_flags;
    ASSERT_EQ(form_error(editword_cgi, "cc_toggle=1"), "");
    EXPECT_TRUE(std::filesystem::exists(PARAMS_FILE));
    // Files may not grow past a few bytes, as on a full disk: the save cannot be made.
    rlimit old_lim{}, lim{16, 16};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::string answer = form_error(editword_cgi, "cc_toggle=1");
    setrlimit(RLIMIT_FSIZE, &old_lim);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(answer, "The setting was changed but could not be saved: unable to write " + std::string(PARAMS_FILE));
    params.config_flags = flags;
}
