// Locked FIFO queues of nodes that begin with a next link: the packet pools
// and the alert and log events travel in them.
#pragma once
#include <cstdint>

#include "runtime/lock.h"

struct QNode {
    QNode* next;
};

struct PkQueue {
    QNode* head = nullptr;
    QNode* tail = nullptr;
    uint32_t count = 0;
    uint32_t max = 0;
    uint32_t min = 0;     // lowest count since a pool was filled
    Lock** lock = nullptr;  // home variable of the queue's lock
};

void queue_put(PkQueue* q, QNode* node);
QNode* queue_get(PkQueue* q);
// The same, but null while the queue holds keep nodes or fewer: a reserve
// that only plain queue_get may take.
QNode* queue_get_above(PkQueue* q, uint32_t keep);
