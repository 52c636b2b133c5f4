#include "config/users.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// The digest text spelled out from a digest's usual hexadecimal form.
std::string letters_of(const char* hex)
{
    std::string out;
    for (int i = 0; i < 16; i++) {
        unsigned b;
        sscanf(hex + 2 * i, "%2x", &b);
        out += (char)('A' + (b & 0x0F));
        out += (char)('K' + (b >> 4));
    }
    return out;
}

TEST(Users, DigestTextOfKnownDigests)
{
    char out[33];
    md5_text("", 0, out);
    EXPECT_EQ(std::string(out), letters_of("d41d8cd98f00b204e9800998ecf8427e"));
    md5_text("abc", 3, out);
    EXPECT_EQ(std::string(out), letters_of("900150983cd24fb0d6963f7d28e17f72"));
    for (char c : std::string(out))
        EXPECT_TRUE(c >= 'A' && c <= 'Z');
}

TEST(Users, PasswordDigestCoversThePermissions)
{
    char a[33], b[33], raw[33];
    password_digest("secret", 0x0007, a);
    const char bytes[] = "secret\x07\x00\x00\x00";
    md5_text(bytes, 10, raw);
    EXPECT_STREQ(a, raw);
    password_digest("secret", 0x0107, b);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(strlen(a), 32u);
}

TEST(Users, SixteenSlots)
{
    users_clear();
    for (int i = 0; i < MAX_USERS; i++)
        EXPECT_EQ(user_add(("u" + std::to_string(i)).c_str(), "D", (uint32_t)i), 0);
    EXPECT_EQ(user_add("one more", "D", 1), -4);
    users[3].name[0] = '\0';
    EXPECT_EQ(user_add("reuse", "D", 9), 0);
    EXPECT_STREQ(users[3].name, "reuse");
    EXPECT_EQ(users[3].perms, 9u);
    users_clear();
}
}  // namespace
