// The frame decoder: every received frame goes through tv_rx.
#pragma once
#include <cstdint>

#include "alerts/alerts.h"

struct pktbuf;

// Decodes one frame received on interface iface. The frame starts at
// p->buffer; p->data is the byte after its Ethernet II header and p->datalen
// the captured bytes from there. The decoder owns p from the call on and
// releases it on every path; whatever must outlive the call copies what it
// keeps (pk_own). Returns 0.
int tv_rx(int iface, pktbuf* p);

// Repeat suppression of the "dhcp" alert, one for the whole agent.
extern AlertBackoff dhcp_backoff;
