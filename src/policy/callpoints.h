// Work of subsystems that the block lists need but that is not built yet.
// Each does nothing until its subsystem exists.
#pragma once
#include <cstddef>

struct BlockEntry;

// Connections cut by an entry keep a reference to it: clears them before the
// entry goes (a walk of the connection table).
void conns_forget_blockentry(const BlockEntry* e);
// Waits until no frame in the decoder and no page can still hold a record
// unlinked before the call (the network database's grace period). Called with
// no lock held, on a task.
void blockentry_grace();
// A saved-LAN host record found in a community file, for the host-record
// reader of the saved LANs.
void lan_host_record(const char* record, size_t len);
