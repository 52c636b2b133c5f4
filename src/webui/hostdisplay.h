// The pieces the map pages share: activity levels and classes, age classes
// and texts, display names, host pictures, connection colours, the host box,
// and the reading of a page's host argument.
//
// Every routine that takes a record expects the caller to be a reader of the
// tables (readers_enter) for as long as it uses the record.
#pragma once
#include <cstddef>
#include <cstdint>

struct WebSession;
struct MacHost;
struct IpHost;

int activity_level(uint32_t count);
const char* level_class(int level);
// The class of a count over period ticks; bytes counts are scaled down by 32.
const char* activity_class(uint32_t count, uint32_t period, bool bytes);
const char* age_class(uint32_t t);
// The number and unit word of an age in ticks ("seconds", "minutes", ...).
uint32_t age_text(uint32_t t, const char** unit);

const char* machost_display_name(const MacHost* h);
const char* iphost_display_name(const IpHost* h);
// Picture file names; out holds at least 66 bytes.
const char* machost_picture(const MacHost* h, char* out, size_t outlen);
const char* iphost_picture(const IpHost* h);
// "purple", "yellow", ... for a server-side port; pages add "cn" or "vc".
const char* port_colour(uint16_t port);

// Packets of a MAC host in the last hour (the minute slots).
uint32_t machost_hour_frames(const MacHost* h);

// The host boxes. group_* describe the remote end of a connection group
// without an IP host.
void host_box_mac(WebSession* s, MacHost* h);
void host_box_ip(WebSession* s, IpHost* h);
void host_box_group(WebSession* s, uint32_t addr, uint32_t conns, uint32_t lastpkt);

// A MAC address as a form value writes it ("00-0C-29-1A-2B-3C"): true and the
// six bytes, false when it is not one.
bool parse_mac_arg(const char* text, uint8_t mac[6]);
// The host argument (form field host): the MAC host and IP host it names on
// the viewed interface. False when no MAC host results; *ih may still be set.
bool host_arg(WebSession* s, MacHost** mh, IpHost** ih);
