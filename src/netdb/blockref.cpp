#include "netdb/blockref.h"
#include "netdb/conns.h"
#include "netdb/guard.h"

void conns_forget_blockentry(const BlockEntry* e)
{
    TablesReader r;
    for (auto& head : conn_heads()) {
        for (Conn* c = head.load(); c; c = c->next.load()) {
            void* want = const_cast<BlockEntry*>(e);
            c->blockentry.compare_exchange_strong(want, nullptr);
        }
    }
}

void blockentry_grace() { netdb_grace(); }
