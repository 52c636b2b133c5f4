#include "peers/message.h"

#include <cstring>
#include <openssl/crypto.h>

#include "runtime/md5.h"

const char PEER_KEY_DEFAULT[] = "Tv8kP2qMx4";
char peer_key[PEER_KEY_MAX + 1] = "Tv8kP2qMx4";

namespace {
void put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

uint32_t get32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// MD5 of the message with its digest field zero, then the key (no terminator).
void digest_of(const uint8_t* msg, const char* key, uint8_t out[16])
{
    uint8_t copy[PEER_MSG_LEN];
    memcpy(copy, msg, PEER_MSG_LEN);
    memset(copy + PM_DIGEST, 0, 16);
    md5_parts(copy, sizeof copy, key, strlen(key), out);
}
}  // namespace

void peer_msg_build(const PeerMsg& m, const char* key, uint8_t out[PEER_MSG_LEN])
{
    memset(out, 0, PEER_MSG_LEN);
    put32(out + PM_VERSION, m.version);
    put32(out + PM_INSTANCE, m.instance);
    put32(out + PM_PROTOCOL, m.protocol);
    memcpy(out + PM_ID, m.id, PM_ID_LEN);
    memcpy(out + PM_ADDR, &m.addr, 4);
    out[PM_WEBPORT] = (uint8_t)(m.webport >> 8);
    out[PM_WEBPORT + 1] = (uint8_t)m.webport;
    put32(out + PM_MODE, m.mode);
    uint8_t d[16];
    digest_of(out, key, d);
    memcpy(out + PM_DIGEST, d, 16);
}

PeerMsg peer_msg_read(const uint8_t* msg)
{
    PeerMsg m = {};
    m.version = get32(msg + PM_VERSION);
    m.instance = get32(msg + PM_INSTANCE);
    m.protocol = get32(msg + PM_PROTOCOL);
    memcpy(m.id, msg + PM_ID, PM_ID_LEN);
    memcpy(&m.addr, msg + PM_ADDR, 4);
    m.webport = (uint16_t)(msg[PM_WEBPORT] << 8 | msg[PM_WEBPORT + 1]);
    m.mode = get32(msg + PM_MODE);
    return m;
}

bool peer_msg_verify(const uint8_t* msg, const char* key)
{
    uint8_t d[16];
    digest_of(msg, key, d);
    return CRYPTO_memcmp(d, msg + PM_DIGEST, 16) == 0;
}
