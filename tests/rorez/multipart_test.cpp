#include "rorez/multipart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
std::string text(const char* p, size_t n) { return p ? std::string(p, n) : "<none>"; }

// Each part as name[filename]=data.
std::string parts_of(const std::string& body, const char* boundary)
{
    MpPart parts[MP_PARTS_MAX];
    int n = mp_parse(body.data(), body.size(), boundary, strlen(boundary), parts);
    if (n < 0)
        return "malformed";
    std::string out;
    for (int i = 0; i < n; i++) {
        out += (i ? " " : "") + text(parts[i].name, parts[i].name_len);
        if (parts[i].filename)
            out += "[" + text(parts[i].filename, parts[i].filename_len) + "]";
        out += "=" + text(parts[i].data, parts[i].len);
    }
    return out;
}

std::string part(const std::string& disposition, const std::string& data, const std::string& extra = "")
{
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + data + "\r\n";
}
}  // namespace

TEST(Multipart, BoundaryFromContentType)
{
    struct Case {
        const char* value;
        const char* boundary;  // "" when refused
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryAbC123", "----WebKitFormBoundaryAbC123"},
        {"Multipart/Form-Data;boundary=\"quoted b\"", "quoted b"},
        {"multipart/form-data; charset=utf-8; boundary=x1", "x1"},
        {"multipart/form-data; boundary=x1; charset=utf-8", "x1"},
        {"multipart/mixed; boundary=x1", ""},
        {"application/x-www-form-urlencoded", ""},
        {"multipart/form-datax; boundary=x1", ""},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=\"ends in blank \"", ""},
        {"multipart/form-data; boundary=a<b", ""},
        {"multipart/form-data; boundary=\"unterminated", ""},
        {"multipart/form-data; boundary=12345678901234567890123456789012345678901234567890123456789012345678901",
         ""},  // 71 characters
    };
    for (const Case& c : cases) {
        char out[MP_BOUNDARY_MAX + 1];
        size_t n = mp_boundary(c.value, out);
        EXPECT_EQ(std::string(out), c.boundary) << c.value;
        EXPECT_EQ(n, strlen(c.boundary)) << c.value;
    }
    char out[MP_BOUNDARY_MAX + 1];
    EXPECT_EQ(mp_boundary(nullptr, out), 0u);
}

TEST(Multipart, PartsOfABody)
{
    const std::string tok = part("form-data; name=\"guitok\"", "0123abcd");
    const std::string file = part("form-data; name=\"filename\"; filename=\"pic.gif\"", "GIF89a\r\n--Xy\r\nZ",
                                  "Content-Type: image/gif\r\n");
    struct Case {
        const char* what;
        std::string body;
        const char* parts;
    } cases[] = {
        {"a field and a file", tok + file + "--XyZ--\r\n", "guitok=0123abcd filename[pic.gif]=GIF89a\r\n--Xy\r\nZ"},
        {"preamble and epilogue", "ignored\r\n" + tok + "--XyZ--\r\nafter", "guitok=0123abcd"},
        {"blanks after a boundary", "--XyZ  \r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--",
         "a=1"},
        {"empty file input", part("form-data; name=\"filename\"; filename=\"\"", "") + "--XyZ--", "filename[]="},
        {"semicolon inside a quoted name", part("form-data; name=\"a;b\"", "v") + "--XyZ--", "a;b=v"},
        {"header names in any case", "--XyZ\r\ncontent-disposition: Form-Data; NAME=\"k\"\r\n\r\nv\r\n--XyZ--",
         "k=v"},
        {"no parts", "--XyZ--", ""},
        {"no closing boundary", tok, "malformed"},
        {"a preamble alone", "Content-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--", ""},
        {"no boundary at all", "a=1&b=2", "malformed"},
        {"a part without its blank line", "--XyZ\r\nContent-Disposition: form-data; name=a\r\n--XyZ--",
         "malformed"},
        {"a part without a name", part("form-data; filename=\"x.gif\"", "x") + "--XyZ--", "malformed"},
        {"a part of another disposition", part("attachment; name=\"a\"", "x") + "--XyZ--", "malformed"},
        {"a part without headers", "--XyZ\r\n\r\nv\r\n--XyZ--", "malformed"},
        {"a boundary without its line end", "--XyZx\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--",
         "malformed"},
        {"cut inside the data", tok.substr(0, tok.size() - 4), "malformed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parts_of(c.body, "XyZ"), c.parts) << c.what;

    std::string many;
    for (int i = 0; i <= MP_PARTS_MAX; i++)
        many += part("form-data; name=\"f" + std::to_string(i) + "\"", "v");
    EXPECT_EQ(parts_of(many + "--XyZ--", "XyZ"), "malformed");
    std::string most = many.substr(many.find("--XyZ", 1));
    EXPECT_NE(parts_of(most + "--XyZ--", "XyZ"), "malformed");
}
