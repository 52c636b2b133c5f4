#include "runtime/md5.h"

#include <cstring>
#include <openssl/evp.h>

bool md5_parts(const void* a, size_t na, const void* b, size_t nb, uint8_t out[16])
{
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, a, na) == 1 &&
              (nb == 0 || EVP_DigestUpdate(ctx, b, nb) == 1) && EVP_DigestFinal_ex(ctx, md, &mdlen) == 1 &&
              mdlen == 16;
    EVP_MD_CTX_free(ctx);
    if (ok)
        memcpy(out, md, 16);
    else
        memset(out, 0, 16);
    return ok;
}
