#include "runtime/pkqueue.h"

void queue_put(PkQueue* q, QNode* node)
{
    lock_enter(*q->lock);
    node->next = nullptr;
    if (q->tail)
        q->tail->next = node;
    else
        q->head = node;
    q->tail = node;
    q->count++;
    if (q->count > q->max)
        q->max = q->count;
    lock_leave(*q->lock);
}

QNode* queue_get(PkQueue* q)
{
    lock_enter(*q->lock);
    QNode* n = q->head;
    if (n) {
        q->head = n->next;
        if (!q->head)
            q->tail = nullptr;
        n->next = nullptr;
        q->count--;
        if (q->count < q->min)
            q->min = q->count;
    }
    lock_leave(*q->lock);
    return n;
}
