#include "../tempdir.h"
#include "../textfile.h"
#include "config/access.h"

#include "../runtime/capture.h"
#include "alerts/alerts.h"
#include "alerts/logfile.h"
#include "config/params.h"
#include "config/users.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// Each test runs in a directory of its own, where the user operations save
// "orva.cfg" and the refusals are logged.
class Access : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = log_files;
        log_files.name = "tarvik.log";
        log_files.backup = "tarvikbk.log";
        log_files.last_date[0] = '\0';
        log_files.last_stamp = -1;
        alerts_run_pending();
        params_reset();
    }
    void TearDown() override
    {
        alerts_run_pending();
        log_files = saved_;
        users_clear();
    }
    std::string log()
    {
        alerts_run_pending();
        return slurp("tarvik.log");
    }
    void add(const char* name, const char* password, uint32_t perms)
    {
        ASSERT_EQ(user_change(name, perms, password), nullptr) << name;
    }

    TempDir dir_{"access_test", TempDir::Enter};
    LogFiles saved_;
    OutputCapture capture_;
};

TEST_F(Access, TypicalUserOpensItsPagesAndTheRefusalNamesTheUser)
{
    add("typical", "pw", PERM_TYPICAL);
    EXPECT_NE(page_access("urls.htm", "typical", "pw"), 0);
    EXPECT_NE(page_access("netmap.htm", "typical", "pw"), 0);
    EXPECT_NE(page_access("menus.htm", "typical", "pw"), 0);  // mask 0: any valid user
    const User* who = nullptr;
    EXPECT_EQ(page_access("config.htm", "typical", "pw", &who), 0);
    ASSERT_NE(who, nullptr);
    EXPECT_STREQ(who->name, "typical");
    who = nullptr;
    EXPECT_NE(page_access("urls.htm", "typical", "pw", &who), 0);
    EXPECT_EQ(who, nullptr);
}

TEST_F(Access, MasksShareAnyBit)
{
    struct Case {
        uint32_t perms;
        const char* file;
        bool allowed;
    } cases[] = {
        {0x0002, "connlist.htm", true},   // viewself alone
        {0x0008, "connlist.htm", true},   // viewhost alone
        {0x0001, "connlist.htm", false},
        {0x0000, "menus.htm", true},
        {0x0000, "netmap.htm", false},
        {0x8000, "usercfg.cgi", true},
        {0x7FFF, "deluser.cgi", false},
        {0x0004, "config.cgi", false},    // editing the preferences needs editpref
        {0x0040, "config.cgi", true},
        {0x0100, "unblock.cgi", true},
        {0x0004, "blklog.htm", true},     // a row without a page: the server answers 404 first
        {0xFFFF, "metrics", false},       // every bit of the user page's profiles is not the metrics bit
        {0x10000, "metrics", true},
        {0x10000, "index.htm", false},    // nor does the metrics bit open any page of the GUI
        {0x0020, "sendbug.cgi", false},   // the report sends the logs away: editpref
        {0x0040, "sendbug.cgi", true},
        {0x0040, "bugreport.htm", true},
        {0x0020, "myserv.cgi", false},    // the ZuVedera switch is saved: editpref
        {0x0040, "myserv.cgi", true},
        {0x0020, "srcserver.htm", true},
        {0x00FF, "lanmap.htm", false},    // the LAN page's router page: editblock
        {0x0100, "lanmap.htm", true},
        {0x0020, "imgload.cgi", false},   // the upload writes a file: editpref, as its page
        {0x0040, "imgload.cgi", true},
    };
    for (const Case& c : cases) {
        users_clear();
        add("u", "p", c.perms);
        EXPECT_EQ(page_access(c.file, "u", "p") != 0, c.allowed) << c.file << " with " << std::hex << c.perms;
    }
}

TEST_F(Access, CredentialsMustMatchExactly)
{
    add("admin", "secret", PERM_ADMIN);
    add("Admin", "other", PERM_TYPICAL);
    const User* who = nullptr;
    EXPECT_NE(page_access("config.htm", "admin", "secret", &who), 0);
    EXPECT_EQ(page_access("config.htm", "Admin", "other", &who), 0);  // another user, fewer rights
    ASSERT_NE(who, nullptr);
    EXPECT_STREQ(who->name, "Admin");
    EXPECT_NE(page_access("urls.htm", "Admin", "other"), 0);
    // Wrong credentials name nobody: only a valid user without the bit is refused by name.
    who = nullptr;
    EXPECT_EQ(page_access("urls.htm", "Admin", "secret", &who), 0);
    EXPECT_EQ(page_access("urls.htm", "admin", "Secret", &who), 0);
    EXPECT_EQ(page_access("urls.htm", "ADMIN", "secret", &who), 0);
    EXPECT_EQ(page_access("index.htm", "", "", &who), 0);
    EXPECT_EQ(page_access("index.htm", "nobody", "", &who), 0);
    EXPECT_EQ(who, nullptr);
}

TEST_F(Access, NamesWithoutRows)
{
    add("admin", "secret", PERM_ADMIN);
    // Pictures, style sheets, scripts and the pages of a cut connection need no login.
    for (const char* name : {"logo_lt.gif", "rte.jpg", "favicon.ico", "velmora-style-main.css", "menu_com.js",
                             "blankpage.htm", "iframebk.htm", "blockpage.cgi"}) {
        EXPECT_NE(page_access(name, "", ""), 0) << name;
        EXPECT_NE(page_access(name, "admin", "wrong"), 0) << name;
        EXPECT_TRUE(page_public(name)) << name;
    }
    // Everything else without a row is refused, to every user.
    for (const char* name : {"netfilt.htm", "hostlist.ssi", "tcptmo", "pushconn.htm",
                             "blkopen.htm", "ssitest.htm"}) {
        OutputCapture::console().clear();
        EXPECT_EQ(page_access(name, "admin", "secret"), 0) << name;
        EXPECT_EQ(page_access(name, "", ""), 0) << name;
        EXPECT_FALSE(page_public(name)) << name;
        EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos) << name;
    }
    // A row wins over the extension rule.
    EXPECT_FALSE(page_public("index.htm"));
    // The menu's items carry the LAN list: any valid user, nobody else.
    EXPECT_FALSE(page_public("velmora_menu_var.js"));
    EXPECT_EQ(page_access("velmora_menu_var.js", "", ""), 0);
    users_clear();
    add("nobits", "pw", 0);
    EXPECT_NE(page_access("velmora_menu_var.js", "nobits", "pw"), 0);
}

TEST_F(Access, PageMaskTable)
{
    uint32_t mask = 99;
    EXPECT_EQ(page_mask("netmap.htm", &mask), 0);
    EXPECT_EQ(mask, 0x0001u);
    EXPECT_EQ(page_mask("killcn.cgi", &mask), 0);
    EXPECT_EQ(mask, 0x2000u);
    EXPECT_EQ(page_mask("helpmain.htm", &mask), 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(page_mask("connmap.htm", &mask), 0);
    EXPECT_EQ(mask, 0x000Au);
    EXPECT_EQ(page_mask("netmap", &mask), -6);      // the whole name counts
    EXPECT_EQ(page_mask("netmap.htmx", &mask), -6);
    EXPECT_EQ(page_mask("", &mask), -6);
}

TEST_F(Access, ChangingPermissionsNeedsThePassword)
{
    add("ann", "old", PERM_TYPICAL);
    EXPECT_EQ(user_change("ann", PERM_TRUSTEE, "new"), nullptr);
    EXPECT_NE(page_access("alertcfg.htm", "ann", "new"), 0);
    EXPECT_EQ(page_access("urls.htm", "ann", "old"), 0);
    ASSERT_NE(user_find("ann"), nullptr);
    EXPECT_EQ(user_find("ann")->perms, PERM_TRUSTEE);

    // The digest covers the permissions: without the password they cannot
    // change, and an empty password field never empties the password.
    EXPECT_STREQ(user_change("ann", PERM_ADMIN, ""), "Enter the password again to change this user's permissions");
    EXPECT_STREQ(user_change("ann", PERM_ADMIN, nullptr), "Enter the password again to change this user's permissions");
    EXPECT_EQ(user_find("ann")->perms, PERM_TRUSTEE);
    EXPECT_EQ(user_change("ann", PERM_TRUSTEE, ""), nullptr);  // nothing to change
    EXPECT_NE(page_access("alertcfg.htm", "ann", "new"), 0);
    EXPECT_EQ(page_access("alertcfg.htm", "ann", ""), 0);
}

TEST_F(Access, AddingDeletingAndTheSlots)
{
    EXPECT_STREQ(user_change("nopass", PERM_TYPICAL, ""), "bad new_password");
    EXPECT_STREQ(user_change("nopass", PERM_TYPICAL, nullptr), "bad new_password");
    EXPECT_STREQ(user_change("toolong", PERM_TYPICAL, std::string(33, 'p').c_str()), "bad new_password");
    for (const std::string& bad : {std::string(""), std::string("a:b"), std::string("x\ny"), std::string(" lead"),
                                   std::string("trail "), std::string(33, 'n'), std::string("tab\tname")})
        EXPECT_STREQ(user_change(bad.c_str(), PERM_TYPICAL, "pw"), "bad new_user") << bad;
    EXPECT_EQ(user_change(std::string(32, 'n').c_str(), PERM_TYPICAL, std::string(32, 'p').c_str()), nullptr);
    EXPECT_EQ(user_count(), 1);

    users_clear();
    add("first", "1", PERM_TYPICAL);
    add("second", "2", PERM_TYPICAL);
    EXPECT_EQ(user_delete("first"), nullptr);
    EXPECT_STREQ(user_delete("first"), "Unable to find user name in database");
    EXPECT_STREQ(user_delete("Second"), "Unable to find user name in database");
    EXPECT_EQ(page_access("urls.htm", "first", "1"), 0);
    add("third", "3", PERM_TYPICAL);
    EXPECT_STREQ(users[0].name, "third");
    EXPECT_STREQ(users[1].name, "second");

    for (int i = user_count(); i < MAX_USERS; i++)
        add(("u" + std::to_string(i)).c_str(), "p", PERM_TYPICAL);
    EXPECT_EQ(user_count(), MAX_USERS);
    EXPECT_STREQ(user_change("seventeen", PERM_TYPICAL, "p"),
                 "Sorry, can't add user. <br>System alreay has maximum number of users.");
}

TEST_F(Access, ChangesAreSavedToTheParametersFile)
{
    add("keeper", "kept", PERM_TRUSTEE);
    std::string file = slurp(PARAMS_FILE);
    char digest[DIGEST_TEXT_LEN + 1];
    password_digest("kept", PERM_TRUSTEE, digest);
    EXPECT_NE(file.find("Username: keeper\nUserpass: " + std::string(digest) + "\nPermissions: 3fffh\n"),
              std::string::npos) << file;
    EXPECT_EQ(file.find("kept\n"), std::string::npos);
    users_clear();
    ASSERT_EQ(params_read(PARAMS_FILE), 0);
    EXPECT_NE(page_access("alertcfg.htm", "keeper", "kept"), 0);
    EXPECT_EQ(user_delete("keeper"), nullptr);
    EXPECT_EQ(slurp(PARAMS_FILE).find("keeper"), std::string::npos);
}

TEST_F(Access, FirstStartMakesAdminFromTheEnvironment)
{
    setenv("TARVIK_ADMIN_PASSWORD", "from the environment", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(users_first_start(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TARVIK_ADMIN_PASSWORD");
    EXPECT_EQ(err, "");  // a password the user chose is not shown
    ASSERT_EQ(user_count(), 1);
    EXPECT_STREQ(users[0].name, "admin");
    EXPECT_EQ(users[0].perms, 0x1FFFFu);  // every bit of the user page, and the metrics page's
    EXPECT_NE(page_access("usercfg.cgi", "admin", "from the environment"), 0);
    EXPECT_NE(page_access("metrics", "admin", "from the environment"), 0);
    EXPECT_NE(slurp(PARAMS_FILE).find("Username: admin\n"), std::string::npos);

    // With an account present nothing more happens.
    testing::internal::CaptureStderr();
    EXPECT_EQ(users_first_start(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(user_count(), 1);
}

TEST_F(Access, FirstStartShowsARandomPasswordOnceAndNeverLogsIt)
{
    unsetenv("TARVIK_ADMIN_PASSWORD");
    testing::internal::CaptureStderr();
    EXPECT_EQ(users_first_start(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string before = "has the password ";
    size_t at = err.find(before);
    ASSERT_NE(at, std::string::npos) << err;
    std::string password = err.substr(at + before.size(), 16);
    EXPECT_EQ(err.substr(at + before.size() + 16, 1), " ");
    EXPECT_NE(page_access("config.htm", "admin", password.c_str()), 0);
    std::string logged = OutputCapture::log() + OutputCapture::console() + log() + slurp(PARAMS_FILE);
    EXPECT_EQ(logged.find(password), std::string::npos);
    EXPECT_NE(logged.find("made the user admin with every permission"), std::string::npos) << logged;

    // Another first start makes another password.
    users_clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(users_first_start(), 0);
    std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.find(password), std::string::npos);
}

TEST_F(Access, FirstStartWithAnOverlongPasswordMakesARandomOne)
{
    setenv("TARVIK_ADMIN_PASSWORD", std::string(33, 'x').c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(users_first_start(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TARVIK_ADMIN_PASSWORD");
    EXPECT_NE(err.find("has the password "), std::string::npos);
    EXPECT_EQ(page_access("config.htm", "admin", std::string(33, 'x').c_str()), 0);
    EXPECT_EQ(page_access("config.htm", "admin", std::string(32, 'x').c_str()), 0);
}
}  // namespace

TEST_F(Access, TheLastUserEditorStays)
{
    add("boss", "b", PERM_ADMIN);
    add("clerk", "c", PERM_TYPICAL);
    EXPECT_STREQ(user_change("boss", PERM_TRUSTEE, "b"), "The last user who may change users must keep that permission");
    EXPECT_STREQ(user_delete("boss"), "The last user who may change users cannot be deleted");
    EXPECT_EQ(user_find("boss")->perms, PERM_ADMIN);
    // With a second editor either may go.
    EXPECT_EQ(user_change("clerk", PERM_ADMIN, "c"), nullptr);
    EXPECT_EQ(user_change("boss", PERM_TRUSTEE, "b"), nullptr);
    EXPECT_STREQ(user_delete("clerk"), "The last user who may change users cannot be deleted");
    EXPECT_EQ(user_delete("boss"), nullptr);
    EXPECT_EQ(user_delete("nobody"), std::string("Unable to find user name in database"));
}
