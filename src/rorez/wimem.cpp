#include "rorez/wimem.h"

#include "runtime/heap.h"
#include "runtime/panic.h"

#include <cstdint>
#include <cstring>

namespace {
const char GUARD[4] = {'M', 'M', 'E', 'M'};

// size, padding, guard: 16 bytes keep the caller's data aligned.
struct WiHead {
    uint64_t size;
    char pad[4];
    char guard[4];
};
static_assert(sizeof(WiHead) == 16, "header keeps data aligned");
}  // namespace

void* wi_alloc(size_t n)
{
    if (n > (size_t)1 << 30)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(heap_alloc(sizeof(WiHead) + n + sizeof GUARD));
    if (!raw)
        return nullptr;
    WiHead* h = reinterpret_cast<WiHead*>(raw);
    h->size = n;
    memcpy(h->guard, GUARD, sizeof GUARD);
    memcpy(raw + sizeof(WiHead) + n, GUARD, sizeof GUARD);
    return raw + sizeof(WiHead);
}

void wi_free(void* p)
{
    if (!p)
        return;
    uint8_t* raw = static_cast<uint8_t*>(p) - sizeof(WiHead);
    WiHead* h = reinterpret_cast<WiHead*>(raw);
    if (memcmp(h->guard, GUARD, sizeof GUARD) != 0)
        panic("wi_free: pre");
    if (memcmp(raw + sizeof(WiHead) + h->size, GUARD, sizeof GUARD) != 0)
        panic("wi_free: post");
    heap_free(raw);
}
