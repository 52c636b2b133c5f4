// The makers of network cards by the first three bytes of their MAC address,
// read once at start from Debian's ieee-data list. Read-only afterwards, so
// pages and the console look up without a lock.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char OUI_FILE[] = "/usr/share/ieee-data/oui.csv";
constexpr size_t OUI_LABEL_LEN = 36;  // "(maker)" with its terminator, the maker cut to fit

// Reads the list (MA-L lines of "Registry,Assignment,Organization Name,...")
// into the table, replacing what was there: the makers read, or -1 when the
// file cannot be opened (the table is then empty).
int oui_load(const char* path);
// Empties the table.
void oui_clear();
size_t oui_count();

// "(random MAC)" for a locally administered address, "(maker)" for a known
// prefix, null otherwise and for group addresses. No allocation.
const char* oui_label(const uint8_t mac[6]);
