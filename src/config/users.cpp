#include "config/users.h"

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>

User users[MAX_USERS];

void users_clear() { memset(users, 0, sizeof users); }

int user_add(const char* name, const char* digest, uint32_t perms)
{
    for (User& u : users) {
        if (u.name[0] != '\0')
            continue;
        snprintf(u.name, sizeof u.name, "%s", name);
        snprintf(u.digest, sizeof u.digest, "%s", digest);
        u.perms = perms;
        return 0;
    }
    return -4;
}

void digest_text(const uint8_t md5[16], char out[DIGEST_TEXT_LEN + 1])
{
    for (int i = 0; i < 16; i++) {
        out[2 * i] = (char)('A' + (md5[i] & 0x0F));
        out[2 * i + 1] = (char)('K' + (md5[i] >> 4));
    }
    out[DIGEST_TEXT_LEN] = '\0';
}

static void md5_parts(const void* a, size_t na, const void* b, size_t nb, char out[DIGEST_TEXT_LEN + 1])
{
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, a, na) == 1 &&
              (nb == 0 || EVP_DigestUpdate(ctx, b, nb) == 1) && EVP_DigestFinal_ex(ctx, md, &mdlen) == 1 &&
              mdlen == 16;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        memset(md, 0, 16);  // no MD5 in this library: no digest matches a real password
    digest_text(md, out);
}

void md5_text(const void* data, size_t n, char out[DIGEST_TEXT_LEN + 1]) { md5_parts(data, n, nullptr, 0, out); }

void password_digest(const char* password, uint32_t perms, char out[DIGEST_TEXT_LEN + 1])
{
    uint8_t p[4] = {(uint8_t)perms, (uint8_t)(perms >> 8), (uint8_t)(perms >> 16), (uint8_t)(perms >> 24)};
    md5_parts(password, strlen(password), p, sizeof p, out);
}
