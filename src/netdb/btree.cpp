// The ordered index: AVL insertion and deletion with the balance rules of the
// block lists, lookup and in-order walk.
#include "netdb/btree.h"

#include "runtime/heap.h"
#include "runtime/trace.h"

namespace {
// The rotations are the same on both sides: side is BT_LEFT or BT_RIGHT, and
// these name a node's subtree on a side and the side opposite.
BtNode*& child(BtNode* n, int32_t side) { return side == BT_LEFT ? n->left : n->right; }
int32_t opposite(int32_t side) { return side == BT_LEFT ? BT_RIGHT : BT_LEFT; }

// Rebalances a subtree whose side subtree became two higher after an insertion.
void fix_insert(BtNode** p, int32_t side)
{
    int32_t other = opposite(side);
    BtNode* a = *p;
    BtNode* b = child(a, side);
    if (b->balance == side) {
        child(a, side) = child(b, other);
        child(b, other) = a;
        a->balance = BT_EVEN;
        b->balance = BT_EVEN;
        *p = b;
        return;
    }
    BtNode* c = child(b, other);
    child(b, other) = child(c, side);
    child(a, side) = child(c, other);
    child(c, side) = b;
    child(c, other) = a;
    a->balance = c->balance == side ? other : BT_EVEN;
    b->balance = c->balance == other ? side : BT_EVEN;
    c->balance = BT_EVEN;
    *p = c;
}

// After the side subtree of *p shrank: 2 when *p shrank too, else 1.
int shrunk(BtNode** p, int32_t side)
{
    int32_t other = opposite(side);
    BtNode* a = *p;
    if (a->balance == side) {
        a->balance = BT_EVEN;
        return 2;
    }
    if (a->balance == BT_EVEN) {
        a->balance = other;
        return 1;
    }
    BtNode* b = child(a, other);
    if (b->balance != side) {
        child(a, other) = child(b, side);
        child(b, side) = a;
        *p = b;
        if (b->balance == other) {
            a->balance = BT_EVEN;
            b->balance = BT_EVEN;
            return 2;
        }
        a->balance = other;
        b->balance = side;
        return 1;
    }
    BtNode* c = child(b, side);
    child(a, other) = child(c, side);
    child(b, side) = child(c, other);
    child(c, side) = a;
    child(c, other) = b;
    a->balance = c->balance == other ? side : BT_EVEN;
    b->balance = c->balance == side ? other : BT_EVEN;
    c->balance = BT_EVEN;
    *p = c;
    return 2;
}

// Moves the payload of the node at *p into target and frees that node, whose
// other subtree (if any) takes its place.
void move_payload(BtNode** p, BtNode* target, BtNode* rest)
{
    BtNode* n = *p;
    if (n->payload->node != n)
        trap();
    target->payload = n->payload;
    target->payload->node = target;
    *p = rest;
    heap_free(n);
}

// The in-order neighbour of target in this subtree: its outermost node on
// side (rightmost for the predecessor, leftmost for the successor).
int take_outermost(BtNode** p, BtNode* target, int32_t side)
{
    BtNode* n = *p;
    if (child(n, side)) {
        int r = take_outermost(&child(n, side), target, side);
        return r == 2 ? shrunk(p, side) : 1;
    }
    move_payload(p, target, child(n, opposite(side)));
    return 2;
}
}  // namespace

int bt_insert(BtNode** index, BtNode* node, const void* key, BtCompare compare)
{
    BtNode* n = *index;
    if (!n) {
        node->left = nullptr;
        node->right = nullptr;
        node->balance = BT_EVEN;
        node->payload->node = node;
        *index = node;
        return 2;
    }
    int c = compare(n, key);
    if (c == BT_KEY_EQUAL)
        return 0;
    int32_t side = c == BT_KEY_BEFORE ? BT_LEFT : BT_RIGHT;
    int r = bt_insert(&child(n, side), node, key, compare);
    if (r != 2)
        return r;
    if (n->balance == opposite(side)) {
        n->balance = BT_EVEN;
        return 1;
    }
    if (n->balance == BT_EVEN) {
        n->balance = side;
        return 2;
    }
    fix_insert(index, side);
    return 1;
}

BtNode* bt_find(BtNode* root, const void* key, BtCompare compare)
{
    for (BtNode* n = root; n;) {
        int c = compare(n, key);
        if (c == BT_KEY_EQUAL)
            return n;
        n = c == BT_KEY_BEFORE ? n->left : n->right;
    }
    return nullptr;
}

int bt_delete(BtNode** index, const void* key, BtCompare compare)
{
    BtNode* n = *index;
    if (!n)
        return 0;
    int c = compare(n, key);
    if (c != BT_KEY_EQUAL) {
        int32_t side = c == BT_KEY_BEFORE ? BT_LEFT : BT_RIGHT;
        int r = bt_delete(&child(n, side), key, compare);
        return r == 2 ? shrunk(index, side) : r;
    }
    if (n->left) {
        int r = take_outermost(&n->left, n, BT_RIGHT);
        return r == 2 ? shrunk(index, BT_LEFT) : 1;
    }
    if (n->right) {
        int r = take_outermost(&n->right, n, BT_LEFT);
        return r == 2 ? shrunk(index, BT_RIGHT) : 1;
    }
    *index = nullptr;
    heap_free(n);
    return 2;
}

void bt_walk(BtNode* root, BtVisit visit, void* ctx, int depth)
{
    if (!root)
        return;
    bt_walk(root->left, visit, ctx, depth + 1);
    visit(root, ctx, depth);
    bt_walk(root->right, visit, ctx, depth + 1);
}

bool bt_walk_from(BtNode* n, const void* key, BtCompare compare, BtFromVisit visit, void* ctx)
{
    while (n) {
        // The node sorts before the key: so does its left subtree.
        if (key && compare(n, key) == BT_KEY_AFTER) {
            n = n->right;
            continue;
        }
        if (!bt_walk_from(n->left, key, compare, visit, ctx) || !visit(n, ctx))
            return false;
        key = nullptr;  // everything to the right sorts after this node
        n = n->right;
    }
    return true;
}
