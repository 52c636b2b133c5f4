// State that the GUI's pages share between requests.
#pragma once
#include <cstddef>
#include <cstdint>

// Where form handlers compose the name of a result page with arguments
// ("machost.htm?host=..."): wi_redirect decodes it in place, so it must live
// until the request ends. The include variable urlbuf shows it.
constexpr size_t URLBUF_SIZE = 256;
extern char urlbuf[URLBUF_SIZE];

// The protocol choices of the connection pages, set by the preferences page
// and not saved.
constexpr uint32_t FP_TCP = 0x1;
constexpr uint32_t FP_UDP = 0x2;
constexpr uint32_t FP_ICMP = 0x4;
constexpr uint32_t FP_ALL = FP_TCP | FP_UDP | FP_ICMP;
extern uint32_t conn_protocols;
