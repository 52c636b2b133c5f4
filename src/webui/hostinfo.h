// hostinfo.htm's pieces: the "ipstat" exec command, the whois answer, and the
// small include routines that print the page's address and the viewed
// interface's own one.
#pragma once
#include <cstddef>
#include <cstdint>

struct WebSession;
struct OpenFile;

// The exec command "ipstat": one figure of the IP host named by field host on
// the viewed interface, chosen by the first letter of word.
void exec_ipstat(WebSession* s, const char* word);

int whois_ssi(WebSession* s, OpenFile* f);
int gethost_ssi(WebSession* s, OpenFile* f);
int my_ip_ssi(WebSession* s, OpenFile* f);
int show_mac_ssi(WebSession* s, OpenFile* f);

// "%u days, %uh:%um:%us", "%u hours, %um:%us" or "%u minutes, %u sec." for
// secs seconds; returns out.
const char* duration_text(uint32_t secs, char* out, size_t outlen);
