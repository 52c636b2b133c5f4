// The peer announcement: 48 bytes on UDP port 628, numbers in network order,
// authenticated by an MD5 digest over the message and a shared key.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t PEER_PORT = 628;
constexpr size_t PEER_MSG_LEN = 48;
constexpr uint32_t PEER_PROTOCOL = 1;

// Offsets in the message.
constexpr size_t PM_VERSION = 0;
constexpr size_t PM_INSTANCE = 4;
constexpr size_t PM_PROTOCOL = 8;
constexpr size_t PM_DIGEST = 12;
constexpr size_t PM_ID = 28;      // 6 bytes that take part in telling peers apart; sent zero
constexpr size_t PM_ID_LEN = 6;
constexpr size_t PM_ADDR = 36;
constexpr size_t PM_WEBPORT = 40;
constexpr size_t PM_MODE = 44;

// The shared key: every agent that must recognise another has the same one.
// A setting ("Peer key"), with this default so unchanged agents still talk.
constexpr size_t PEER_KEY_MAX = 64;
extern const char PEER_KEY_DEFAULT[];
extern char peer_key[PEER_KEY_MAX + 1];

struct PeerMsg {
    uint32_t version, instance, protocol;
    uint8_t id[PM_ID_LEN];
    uint32_t addr;      // network order
    uint16_t webport;
    uint32_t mode;      // as sent; may be outside the table
};

// Fills out with the message and its digest under key.
void peer_msg_build(const PeerMsg& m, const char* key, uint8_t out[PEER_MSG_LEN]);
// Reads the fields of a message of at least 48 bytes.
PeerMsg peer_msg_read(const uint8_t* msg);
// True when the digest in the message is the one key gives (compared in
// constant time).
bool peer_msg_verify(const uint8_t* msg, const char* key);
