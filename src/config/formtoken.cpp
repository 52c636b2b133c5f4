#include "config/formtoken.h"

#include "config/users.h"
#include "runtime/result.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace {
unsigned char g_secret[32];
bool g_ready = false;
}  // namespace

int form_token_init()
{
    g_ready = RAND_bytes(g_secret, sizeof g_secret) == 1;
    return g_ready ? 0 : RC_FAILED;
}

void form_token(const User* u, char out[FORM_TOKEN_LEN + 1])
{
    out[0] = '\0';
    if (!g_ready || !u)
        return;
    // Name and digest with a zero byte between, so no two pairs give the same bytes.
    unsigned char msg[USER_NAME_MAX + 1 + DIGEST_TEXT_LEN + 1];
    size_t nl = strnlen(u->name, USER_NAME_MAX), dl = strnlen(u->digest, DIGEST_TEXT_LEN);
    memcpy(msg, u->name, nl);
    msg[nl] = 0;
    memcpy(msg + nl + 1, u->digest, dl);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int maclen = 0;
    if (!HMAC(EVP_sha256(), g_secret, sizeof g_secret, msg, nl + 1 + dl, mac, &maclen) ||
        maclen < FORM_TOKEN_LEN / 2)
        return;
    static const char HEX[] = "0123456789abcdef";
    for (size_t i = 0; i < FORM_TOKEN_LEN / 2; i++) {
        out[2 * i] = HEX[mac[i] >> 4];
        out[2 * i + 1] = HEX[mac[i] & 15];
    }
    out[FORM_TOKEN_LEN] = '\0';
}

bool form_token_valid(const User* u, const char* text)
{
    if (!text || strlen(text) != FORM_TOKEN_LEN)
        return false;
    char want[FORM_TOKEN_LEN + 1];
    form_token(u, want);
    return want[0] && CRYPTO_memcmp(want, text, FORM_TOKEN_LEN) == 0;
}
