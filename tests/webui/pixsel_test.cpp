// The picture chooser: the names and bytes a picture upload takes, where it
// lands, and the list that then offers it.
#include "../tempdir.h"
#include "../textfile.h"
#include "pagerun.h"
#include "pages.h"
#include "rorez/body.h"
#include "webui/hostname.h"
#include "webui/pictures.h"
#include "webui/pixsel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {
const std::string GIF = "GIF89a\x01\x00\x01\x00\x80\x00\x00"s;
const std::string PNG = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"s;
const std::string JPEG = "\xff\xd8\xff\xe0\x00\x10JFIF"s;

// What imgload.cgi answers for a multipart form with one file; "" when it
// took the file (and showed pixsel.htm).
std::string upload(const std::string& filename, const std::string& data, const char* field = "filename")
{
    std::string body = "--zz\r\nContent-Disposition: form-data; name=\"" + std::string(field) + "\"; filename=\"" +
                       filename + "\"\r\nContent-Type: image/gif\r\n\r\n" + data + "\r\n--zz--\r\n";
    WebSession* s = wi_newsess();
    s->body_type = "multipart/form-data; boundary=zz";
    std::string out;
    if (wi_body_take(s, body.data(), body.size()) != 0) {
        out = "<body refused>";
    } else {
        const char* err = imgload_cgi(s);
        out = err ? err : "";
        if (!err && std::string(s->target) != "pixsel.htm")
            out = std::string("result page ") + s->target;
    }
    wi_delsess(s);
    return out;
}

class Pixsel : public testing::Test {
protected:
    void SetUp() override { warm_result_page("pixsel.htm"); }
    TempDir dir_{"pixsel_test", TempDir::Enter};
    RegisteredPages pages_;
};
}  // namespace

TEST(Pictures, NamesAndBytes)
{
    struct Name {
        const char* name;
        bool ok;
    } names[] = {
        {"printer.gif", true}, {"NAS-2_b.PNG", true}, {"cam.jpeg", true}, {"cam.JPG", true},
        {"../tarvik.log", false}, {"sub/a.gif", false}, {"a\\b.gif", false}, {".hidden.gif", false},
        {"a..gif", false}, {"notes.txt", false}, {"a.gif.htm", false}, {"gif", false}, {"my pic.gif", false},
        {"a\"b.gif", false}, {"<b>.gif", false}, {"a'.png", false}, {"", false},
        {"a.svg", false},
    };
    for (const Name& n : names)
        EXPECT_EQ(picture_name_ok(n.name), n.ok) << n.name;
    // "custom/" and the name fill a host's 63-character picture field at most.
    EXPECT_TRUE(picture_name_ok((std::string(52, 'a') + ".gif").c_str()));
    EXPECT_FALSE(picture_name_ok((std::string(53, 'a') + ".gif").c_str()));

    struct Bytes {
        const char* name;
        std::string data;
        bool ok;
    } bytes[] = {
        {"a.gif", GIF, true},   {"a.gif", "GIF87a", true},  {"a.GIF", GIF, true},   {"a.png", PNG, true},
        {"a.jpg", JPEG, true},  {"a.jpeg", JPEG, true},     {"a.gif", PNG, false},  {"a.png", GIF, false},
        {"a.jpg", GIF, false},  {"a.gif", "GIF8", false},   {"a.gif", "", false},   {"a.gif", "<html>", false},
        {"a.txt", GIF, false},
    };
    for (const Bytes& b : bytes)
        EXPECT_EQ(picture_bytes_match(b.name, (const unsigned char*)b.data.data(), b.data.size()), b.ok)
            << b.name << " " << b.data;
}

TEST_F(Pixsel, UploadsRefusedChangeNothing)
{
    struct Case {
        const char* what;
        std::string filename, data;
        const char* field;
        const char* starts;
    } cases[] = {
        {"no file chosen", "", "", "filename", "No upload file specified"},
        {"another field", "a.gif", GIF, "picture", "No upload file specified"},
        {"a folder in the name", "../a.gif", GIF, "filename", "Bad picture name"},
        {"a Windows path", "C:\\\\pics\\\\a.gif", GIF, "filename", "Bad picture name"},
        {"a leading dot", ".a.gif", GIF, "filename", "Bad picture name"},
        {"not a picture name", "a.htm", GIF, "filename", "Bad picture name"},
        {"not a picture", "a.gif", "<script>alert(1)</script>", "filename", "Not a picture"},
        {"another type than named", "a.png", GIF, "filename", "Not a picture"},
    };
    for (const Case& c : cases) {
        std::string err = upload(c.filename, c.data, c.field);
        EXPECT_EQ(err.rfind(c.starts, 0), 0u) << c.what << ": " << err;
    }
    EXPECT_FALSE(fs::exists("custom") && !fs::is_empty("custom"));
    EXPECT_FALSE(fs::exists("a.gif"));
}

TEST_F(Pixsel, UploadedPicturesAreListedAndCanBeChosen)
{
    ASSERT_EQ(upload("printer.gif", GIF), "");
    ASSERT_EQ(upload("nas.png", PNG), "");
    EXPECT_EQ(slurp("custom/printer.gif"), GIF);
    // The same name again replaces the picture.
    ASSERT_EQ(upload("printer.gif", GIF + "more"), "");
    EXPECT_EQ(slurp("custom/printer.gif"), GIF + "more");
    // Files that are no choosable picture are not offered.
    spit("custom/notes.txt", "text");
    spit("custom/.hidden.gif", GIF);
    fs::create_symlink("../orva.cfg", "custom/link.gif");

    std::string list = page_include(imglist_ssi);
    EXPECT_EQ(list.rfind("\n<tr>\n<td><img src=\"pc.gif\" height=50 width=70 border=0 ><br>\n"
                         " <input type=radio name=\"imgfile\" value=\"pc.gif\" "
                         "onClick=\"document.forms.pixlist.imgfile.value ='pc.gif'\">\n pc.gif</td>\n",
                         0),
              0u)
        << list;
    // Ten built-in pictures, then the custom ones by name, five to a row.
    size_t cells = 0, rows = 0;
    for (size_t p = 0; (p = list.find("<td>", p)) != std::string::npos; p++)
        cells++;
    for (size_t p = 0; (p = list.find("</tr><tr>\n", p)) != std::string::npos; p++)
        rows++;
    EXPECT_EQ(cells, 12u);
    EXPECT_EQ(rows, 2u);
    size_t unknown = list.find("value=\"unknown.gif\""), nas = list.find("value=\"custom/nas.png\""),
           printer = list.find("value=\"custom/printer.gif\"");
    EXPECT_TRUE(unknown < nas && nas < printer && printer != std::string::npos) << list;
    EXPECT_NE(list.find(" custom/printer.gif</td>\n</tr>\n"), std::string::npos);
    for (const char* absent : {"notes.txt", "hidden", "link.gif"})
        EXPECT_EQ(list.find(absent), std::string::npos) << absent;

    // hostname.cgi takes a custom picture that is there, and nothing else of the folder.
    EXPECT_TRUE(known_picture("custom/printer.gif"));
    EXPECT_TRUE(known_picture("laptop.gif"));
    for (const char* name : {"custom/nosuch.gif", "custom/link.gif", "custom/.hidden.gif", "custom/notes.txt",
                             "custom/../custom/printer.gif", "custom//printer.gif", "printer.gif", "nas.png"})
        EXPECT_FALSE(known_picture(name)) << name;
}

TEST_F(Pixsel, TheFolderHoldsABoundedNumber)
{
    fs::create_directory("custom");
    for (int i = 0; i < CUSTOM_PICTURES_MAX; i++)
        spit("custom/p" + std::to_string(i) + ".gif", GIF);
    EXPECT_EQ(upload("one-more.gif", GIF).rfind("The custom folder already holds 100 pictures", 0), 0u);
    EXPECT_FALSE(fs::exists("custom/one-more.gif"));
    EXPECT_EQ(upload("p7.gif", GIF + "x"), "");  // replacing one is still taken
    EXPECT_EQ(slurp("custom/p7.gif"), GIF + "x");
}

TEST_F(Pixsel, ALinkedFolderIsRefused)
{
    TempDir elsewhere("pixsel_elsewhere");
    fs::create_directory_symlink(elsewhere.path(), "custom");
    EXPECT_EQ(upload("a.gif", GIF).rfind("The picture could not be saved", 0), 0u);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // Nor is its content listed.
    spit(elsewhere.path() / "b.gif", GIF);
    EXPECT_EQ(page_include(imglist_ssi).find("b.gif"), std::string::npos);
}
