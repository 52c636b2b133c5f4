// The ordered index: AVL insertion and deletion with the balance rules of the
// block lists, lookup and in-order walk.
#include "netdb/btree.h"

#include "runtime/heap.h"
#include "runtime/trace.h"

namespace {
// Rebalances a subtree whose left side became two higher after an insertion.
void fix_left_insert(BtNode** p)
{
    BtNode* a = *p;
    BtNode* b = a->left;
    if (b->balance == BT_LEFT) {
        a->left = b->right;
        b->right = a;
        a->balance = BT_EVEN;
        b->balance = BT_EVEN;
        *p = b;
        return;
    }
    BtNode* c = b->right;
    b->right = c->left;
    a->left = c->right;
    c->left = b;
    c->right = a;
    a->balance = c->balance == BT_LEFT ? BT_RIGHT : BT_EVEN;
    b->balance = c->balance == BT_RIGHT ? BT_LEFT : BT_EVEN;
    c->balance = BT_EVEN;
    *p = c;
}

void fix_right_insert(BtNode** p)
{
    BtNode* a = *p;
    BtNode* b = a->right;
    if (b->balance == BT_RIGHT) {
        a->right = b->left;
        b->left = a;
        a->balance = BT_EVEN;
        b->balance = BT_EVEN;
        *p = b;
        return;
    }
    BtNode* c = b->left;
    a->right = c->left;
    b->left = c->right;
    c->left = a;
    c->right = b;
    a->balance = c->balance == BT_RIGHT ? BT_LEFT : BT_EVEN;
    b->balance = c->balance == BT_LEFT ? BT_RIGHT : BT_EVEN;
    c->balance = BT_EVEN;
    *p = c;
}

// After the left subtree of *p shrank: 2 when *p shrank too, else 1.
int shrunk_left(BtNode** p)
{
    BtNode* a = *p;
    if (a->balance == BT_LEFT) {
        a->balance = BT_EVEN;
        return 2;
    }
    if (a->balance == BT_EVEN) {
        a->balance = BT_RIGHT;
        return 1;
    }
    BtNode* b = a->right;
    if (b->balance != BT_LEFT) {
        a->right = b->left;
        b->left = a;
        *p = b;
        if (b->balance == BT_RIGHT) {
            a->balance = BT_EVEN;
            b->balance = BT_EVEN;
            return 2;
        }
        a->balance = BT_RIGHT;
        b->balance = BT_LEFT;
        return 1;
    }
    BtNode* c = b->left;
    a->right = c->left;
    b->left = c->right;
    c->left = a;
    c->right = b;
    a->balance = c->balance == BT_RIGHT ? BT_LEFT : BT_EVEN;
    b->balance = c->balance == BT_LEFT ? BT_RIGHT : BT_EVEN;
    c->balance = BT_EVEN;
    *p = c;
    return 2;
}

int shrunk_right(BtNode** p)
{
    BtNode* a = *p;
    if (a->balance == BT_RIGHT) {
        a->balance = BT_EVEN;
        return 2;
    }
    if (a->balance == BT_EVEN) {
        a->balance = BT_LEFT;
        return 1;
    }
    BtNode* b = a->left;
    if (b->balance != BT_RIGHT) {
        a->left = b->right;
        b->right = a;
        *p = b;
        if (b->balance == BT_LEFT) {
            a->balance = BT_EVEN;
            b->balance = BT_EVEN;
            return 2;
        }
        a->balance = BT_LEFT;
        b->balance = BT_RIGHT;
        return 1;
    }
    BtNode* c = b->right;
    b->right = c->left;
    a->left = c->right;
    c->left = b;
    c->right = a;
    a->balance = c->balance == BT_LEFT ? BT_RIGHT : BT_EVEN;
    b->balance = c->balance == BT_RIGHT ? BT_LEFT : BT_EVEN;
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

// The in-order predecessor of target: the rightmost node of this subtree.
int take_rightmost(BtNode** p, BtNode* target)
{
    BtNode* n = *p;
    if (n->right) {
        int r = take_rightmost(&n->right, target);
        return r == 2 ? shrunk_right(p) : 1;
    }
    move_payload(p, target, n->left);
    return 2;
}

// The in-order successor of target: the leftmost node of this subtree.
int take_leftmost(BtNode** p, BtNode* target)
{
    BtNode* n = *p;
    if (n->left) {
        int r = take_leftmost(&n->left, target);
        return r == 2 ? shrunk_left(p) : 1;
    }
    move_payload(p, target, n->right);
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
    if (c == BT_KEY_BEFORE) {
        int r = bt_insert(&n->left, node, key, compare);
        if (r != 2)
            return r;
        if (n->balance == BT_RIGHT) {
            n->balance = BT_EVEN;
            return 1;
        }
        if (n->balance == BT_EVEN) {
            n->balance = BT_LEFT;
            return 2;
        }
        fix_left_insert(index);
        return 1;
    }
    int r = bt_insert(&n->right, node, key, compare);
    if (r != 2)
        return r;
    if (n->balance == BT_LEFT) {
        n->balance = BT_EVEN;
        return 1;
    }
    if (n->balance == BT_EVEN) {
        n->balance = BT_RIGHT;
        return 2;
    }
    fix_right_insert(index);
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
    if (c == BT_KEY_BEFORE) {
        int r = bt_delete(&n->left, key, compare);
        return r == 2 ? shrunk_left(index) : r;
    }
    if (c == BT_KEY_AFTER) {
        int r = bt_delete(&n->right, key, compare);
        return r == 2 ? shrunk_right(index) : r;
    }
    if (n->left) {
        int r = take_rightmost(&n->left, n);
        return r == 2 ? shrunk_left(index) : 1;
    }
    if (n->right) {
        int r = take_leftmost(&n->right, n);
        return r == 2 ? shrunk_right(index) : 1;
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
