// One whois query (the query text and CR LF sent, the answer read until the
// server closes) asked of every configured server of its kind at once, with
// one "Whois Server:" referral followed. It runs on the caller, which it holds
// for up to the time limit: the pages start it on a task of its own (lookup.h).
#pragma once
#include "whois/servers.h"

#include <cstddef>
#include <cstdint>

constexpr int WHOIS_ANSWER_MAX = 5000;   // bytes of an answer kept; the rest is cut
constexpr int WHOIS_LIMIT_MS = 5000;     // the whole query
constexpr int WHOIS_PASS_MS = 1000 / 18; // a pause between passes over the servers
constexpr unsigned WHOIS_PORT = 43;      // a referred server's port

enum WhoisState { WQ_IDLE = 0, WQ_CONNECTING = 1, WQ_CONNECTED = 2, WQ_WAITING = 3, WQ_DONE = 4, WQ_FAILED = 5 };

struct WhoisSlot {
    char name[256];
    uint16_t port;
    uint32_t kind;                      // the query's kind when selected, else 0
    char answer[WHOIS_ANSWER_MAX + 1];  // terminated once complete
    int count;
    int state;
    uint32_t ip;
    int sock;
};

// A query and its own copy of the servers: a referral lives here only, never
// among the configured servers.
struct WhoisRun {
    WhoisSlot slot[MAX_WHOIS];
    char text[260];         // the query text without its CR LF
    uint32_t kind;          // WHOIS_NAME or WHOIS_IP
    int preferred;          // the slot whose answer is wanted first
    int referral;           // a free slot for a referral, -1 when none
    unsigned referral_port; // WHOIS_PORT
};

// The query text and kind for addr: the last two labels of a known name with a
// '.', unless force asks for the address. CR and LF never reach the text.
void whois_query_text(uint32_t addr, const char* name, bool force, char* out, size_t outlen, uint32_t* kind);

// Copies the configured servers of the query's kind into run: null, or the
// message why nothing can be asked.
const char* whois_prepare(WhoisRun* run, const char* text, uint32_t kind);

// The connect step of one slot: WQ_CONNECTED, WQ_CONNECTING or WQ_FAILED.
int whois_connect_step(WhoisSlot* w);

// Asks the prepared servers for up to limit_ms: the slot whose answer is to be
// shown, or -1 with *msg set.
int whois_run(WhoisRun* run, int limit_ms, const char** msg);
