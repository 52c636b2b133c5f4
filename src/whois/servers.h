// The whois servers that the host pages ask, as configured.
#pragma once
#include <cstdint>

constexpr int MAX_WHOIS = 5;
constexpr uint32_t WHOIS_IP = 0x01;    // answers address queries
constexpr uint32_t WHOIS_NAME = 0x02;  // answers name queries

struct WhoisServer {
    char name[256];  // host name or dotted address; empty: a free slot
    uint16_t port;
    uint32_t kind;
};

extern WhoisServer whois_servers[MAX_WHOIS];

void whois_clear();

// The "Whois server", "Whois port" and "Whois type" lines of the parameters file.
void whois_params_register();
