// The other agents heard on the LAN: a bounded list, fed by the announcements
// that capture hands over, linked to the IP host of each peer's address.
#pragma once
#include <atomic>
#include <cstdint>

#include "peers/message.h"

struct pktbuf;
struct IpHost;

constexpr int PEER_MAX = 64;                 // the oldest silent peer gives way
constexpr uint32_t PEER_ANSWER_GAP = 5 * 18;  // ticks between two answers to one peer
constexpr int PEER_ANSWERS_PER_MIN = 20;      // unicast answers, all peers together
constexpr int PEER_DETECT_LINES_PER_MIN = 10;
constexpr int PEER_DIGEST_SENDERS = 32;       // senders whose bad digests are remembered

struct Peer {
    bool used;
    uint32_t seq;          // order of arrival: the listing shows the newest first
    uint32_t addr;         // network order, from the IP header
    int iface;
    uint8_t mac[6];        // the frame's source
    uint32_t lastheard;
    uint32_t version, instance, protocol;
    int mode, prevmode;
    uint8_t id[PM_ID_LEN];
    uint16_t webport;
    bool answered;         // this agent has answered it
    uint32_t last_answer;  // tick of that answer
};

// What the announcements brought that was not taken; for the console and tests.
struct PeerCounters {
    std::atomic<uint32_t> received, short_msgs, own, bad_digest, bad_mode, replayed;
    std::atomic<uint32_t> no_iphost, answers, answers_limited, detect_unlogged, digest_unlogged;
};
extern PeerCounters peer_counters;

// One announcement: data at the UDP payload (datalen bytes, as captured),
// buffer at the Ethernet header, iface where it came in; src from the IP
// header. Neither keeps nor frees the buffer.
void peer_input(pktbuf* p, uint32_t src);

// Up to max peers, newest first; the count.
int peers_snapshot(Peer* out, int max);
// The peer an IP host's address belongs to: its address and GUI port.
bool peer_link(const IpHost* ih, uint32_t* addr, uint16_t* webport);
void peers_clear();  // forgets every peer and the limits' history
