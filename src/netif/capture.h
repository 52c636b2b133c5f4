// Capture and transmit: one capture thread per adapter, the send routine,
// the interface close, and the IPv4 header writer for frames we build.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/result.h"

struct pktbuf;

// The routine every received frame is handed to (the frame decoder, which
// lies above this folder and owns the buffer from the call on). Set once at
// start-up, before the first capture thread starts; until then each frame is
// released unread.
using FrameHandler = int (*)(int iface, pktbuf* p);
void capture_set_handler(FrameHandler handler);
FrameHandler capture_handler();

// The frames a cut races for, which wake a capture thread at once while a
// busy LAN has it take frames in batches between naps (the block lists,
// above this folder, know them). The source writes them as a capture filter
// into text ("" for no frame) and returns true when they changed since
// *seen, which it moves on; false leaves text as it was. Set once at
// start-up, as the handler; without one a busy LAN is taken in short naps.
constexpr size_t WAKE_FILTER_MAX = 8192;  // the longest filter text
using WakeFilterFn = bool (*)(uint64_t* seen, char* text, size_t cap);
void capture_set_wake_filter(WakeFilterFn fn);

// The capture task's body; arg is the interface index.
void PacketThreadProc(void* arg);

// Sends the complete Ethernet frame at p->data (p->datalen bytes) on
// p->iface. Always releases p. 0, or RC_FAILED when it was not sent.
int nd_send(pktbuf* p);

// Interface close: 0, RC_NOOPEN (the open check's handle is not open),
// RC_NOTFOUND (no such interface) or RC_TIMEOUT (the capture thread did not
// stop in time).
int nd_close(int iface);

// Writes an IPv4 header into the 20 bytes before p->data: version 4, header
// length 20, TOS 0, TTL 64, the given fields, and the header checksum. The
// caller puts the source and destination addresses (header bytes 12 to 19)
// in place first, since the checksum covers them, and moves data back by 20
// afterwards.
void ip_header_write(pktbuf* p, uint16_t id, uint8_t proto, uint16_t frag, uint16_t total_len);
