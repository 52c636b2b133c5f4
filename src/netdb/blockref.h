// Connections cut by a block-list entry keep a pointer to it for the blocked
// page; the block lists call these before an entry is freed.
#pragma once

struct BlockEntry;

// Clears the connections' references to the entry (a walk of the connection table).
void conns_forget_blockentry(const BlockEntry* e);
// Waits until no frame in the decoder and no page can still hold a record
// unlinked before the call (the network database's grace period). Called with
// no lock held, on a task.
void blockentry_grace();
