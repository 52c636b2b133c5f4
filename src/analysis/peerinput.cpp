#include "analysis/peerinput.h"

void peer_input(pktbuf*, const Ipv4*) {}
