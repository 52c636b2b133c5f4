#include "runtime/pkqueue.h"

#include <atomic>

namespace {
// The counts change under the queue's lock; readers that must not take it
// (the metrics page) read them through atomic_ref, so they are stored the
// same way. A relaxed store is a plain store: no cost on the capture path.
void set(uint32_t& field, uint32_t v) { std::atomic_ref<uint32_t>(field).store(v, std::memory_order_relaxed); }
}  // namespace

void queue_put(PkQueue* q, QNode* node)
{
    lock_enter(*q->lock);
    node->next = nullptr;
    if (q->tail)
        q->tail->next = node;
    else
        q->head = node;
    q->tail = node;
    set(q->count, q->count + 1);
    if (q->count > q->max)
        set(q->max, q->count);
    lock_leave(*q->lock);
}

QNode* queue_get(PkQueue* q) { return queue_get_above(q, 0); }

QNode* queue_get_above(PkQueue* q, uint32_t keep)
{
    lock_enter(*q->lock);
    QNode* n = q->count > keep ? q->head : nullptr;
    if (n) {
        q->head = n->next;
        if (!q->head)
            q->tail = nullptr;
        n->next = nullptr;
        set(q->count, q->count - 1);
        if (q->count < q->min)
            set(q->min, q->count);
    }
    lock_leave(*q->lock);
    return n;
}
