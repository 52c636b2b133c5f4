// Work of subsystems that the network database starts but that is not built
// yet. Each does nothing until its subsystem exists.
#pragma once
#include <cstdint>

struct IpHost;

// Sends a reverse DNS lookup for the host's address; the answer names it.
void dns_reverse_lookup(IpHost* h);
// The "hashload virus" figures of the content signature tables; returns the
// signatures counted (the tables do not exist yet, so none are).
int virus_hashload();
