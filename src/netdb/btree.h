// The ordered index: a height-balanced (AVL) binary search tree whose order is
// given by a comparison routine per index. It has no lock of its own: every
// caller holds its owner's lock around each insertion, deletion, lookup and
// walk. Nothing inside allocates; the recursion is bounded by the height.
#pragma once
#include <cstdint>

struct BtNode;

// Every payload record begins with this: the node that holds it. The tree
// keeps it right whenever it moves a payload from one node to another.
struct BtPayload {
    BtNode* node;
};

// balance: 0 both subtrees equally high, 1 the left one is one higher, 2 the
// right one is one higher.
struct BtNode {
    BtNode* left;
    BtNode* right;
    int32_t balance;
    BtPayload* payload;
};

constexpr int32_t BT_EVEN = 0;
constexpr int32_t BT_LEFT = 1;
constexpr int32_t BT_RIGHT = 2;

// Comparison results of compare(node, key).
constexpr int BT_KEY_BEFORE = 2;  // the key sorts before the node's payload
constexpr int BT_KEY_EQUAL = 1;
constexpr int BT_KEY_AFTER = 0;

// Must be a total order over the keys: a lookup then finds the same entry
// whatever the shape of the tree.
using BtCompare = int (*)(const BtNode* node, const void* key);
using BtVisit = void (*)(BtNode* node, void* ctx, int depth);

// Links the caller's node (from the heap, payload set) into the index. 2 when
// the subtree grew in height, 1 when it did not, 0 when the key is already
// present: the node is then not linked and stays the caller's.
int bt_insert(BtNode** index, BtNode* node, const void* key, BtCompare compare);

// The node whose payload equals the key, or none.
BtNode* bt_find(BtNode* root, const void* key, BtCompare compare);

// Takes the key out and frees one node (not necessarily the one that held the
// key: a neighbour's payload may move into it). 2 when the subtree shrank,
// 1 when it did not, 0 when the key is not present (nothing changes).
int bt_delete(BtNode** index, const void* key, BtCompare compare);

// In order: visit(node, ctx, depth) between the left and right subtrees,
// children getting depth + 1.
void bt_walk(BtNode* root, BtVisit visit, void* ctx, int depth);

// In order from the first node whose payload does not sort before the key
// (every node when key is null), until visit returns false. False when it
// was stopped.
using BtFromVisit = bool (*)(BtNode* node, void* ctx);
bool bt_walk_from(BtNode* root, const void* key, BtCompare compare, BtFromVisit visit, void* ctx);
