#include "peers/peerkey.h"

#include <cstdio>
#include <cstring>

#include "config/params.h"
#include "peers/message.h"
#include "runtime/result.h"

namespace {
int rd_peer_key(const char* v)
{
    size_t n = strlen(v);
    bool ok = n >= 1 && n <= PEER_KEY_MAX;
    for (size_t i = 0; ok && i < n; i++)
        ok = v[i] > ' ' && v[i] < 0x7F;
    if (!ok) {
        params_refuse("the key must be 1 to 64 printable characters without blanks");
        return RC_BADVALUE;
    }
    memcpy(peer_key, v, n + 1);
    return 0;
}

// Only a key of the user's own is written: a file of an agent left as it
// came stays the file every agent writes.
void wr_peer_key(FILE* f)
{
    if (strcmp(peer_key, PEER_KEY_DEFAULT) != 0)
        fprintf(f, "Peer key: %s\n", peer_key);
}

void reset_peer_key() { snprintf(peer_key, sizeof peer_key, "%s", PEER_KEY_DEFAULT); }
}  // namespace

void peers_params_register() { params_register("Peer key", {rd_peer_key, wr_peer_key, reset_peer_key, nullptr}); }
