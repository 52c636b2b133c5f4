#include "netdb/btree.h"

#include "../runtime/capture.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
struct Item : BtPayload {
    int key;
};

int cmp_int(const BtNode* n, const void* key)
{
    int k = *static_cast<const int*>(key);
    int s = static_cast<const Item*>(n->payload)->key;
    return k < s ? BT_KEY_BEFORE : k > s ? BT_KEY_AFTER : BT_KEY_EQUAL;
}

// Items and nodes of one test; the tree frees the nodes it deletes.
struct Tree {
    BtNode* root = nullptr;
    std::vector<Item*> items;

    ~Tree()
    {
        while (root) {
            int k = static_cast<Item*>(root->payload)->key;
            bt_delete(&root, &k, cmp_int);
        }
        for (Item* i : items)
            delete i;
    }
    int insert(int key, Item** out = nullptr)
    {
        Item* it = new Item{};
        it->key = key;
        items.push_back(it);
        BtNode* n = static_cast<BtNode*>(heap_alloc(sizeof(BtNode)));
        n->payload = it;
        int r = bt_insert(&root, n, &key, cmp_int);
        if (r == 0)
            heap_free(n);
        if (out)
            *out = it;
        return r;
    }
    int remove(int key) { return bt_delete(&root, &key, cmp_int); }
};

// Checks heights, balance codes, back pointers and order; returns the height.
int check(const BtNode* n, std::vector<int>* keys, std::string* why)
{
    if (!n)
        return 0;
    int hl = check(n->left, keys, why);
    if (n->payload->node != n)
        *why += "back pointer;";
    keys->push_back(static_cast<const Item*>(n->payload)->key);
    int hr = check(n->right, keys, why);
    int want = hl == hr ? BT_EVEN : hl == hr + 1 ? BT_LEFT : hr == hl + 1 ? BT_RIGHT : -1;
    if (want < 0)
        *why += "unbalanced;";
    else if (n->balance != want)
        *why += "balance code;";
    return 1 + std::max(hl, hr);
}

int height(const BtNode* n) { return n ? 1 + std::max(height(n->left), height(n->right)) : 0; }

std::string shape(const BtNode* n)
{
    if (!n)
        return ".";
    return "(" + shape(n->left) + std::to_string(static_cast<const Item*>(n->payload)->key) + "/" +
           std::to_string(n->balance) + shape(n->right) + ")";
}
}  // namespace

TEST(BtTree, AscendingInsertsRotateOnce)
{
    Tree t;
    EXPECT_EQ(t.insert(1), 2);
    EXPECT_EQ(t.insert(2), 2);
    EXPECT_EQ(t.insert(3), 1);  // the rotation keeps the height
    EXPECT_EQ(shape(t.root), "((.1/0.)2/0(.3/0.))");
}

TEST(BtTree, ZigZagInsertsRotateTwice)
{
    Tree t;
    t.insert(3);
    t.insert(1);
    t.insert(2);
    EXPECT_EQ(shape(t.root), "((.1/0.)2/0(.3/0.))");
}

TEST(BtTree, DuplicateInsertChangesNothing)
{
    Tree t;
    for (int k : {50, 20, 70, 10, 30, 60})
        t.insert(k);
    std::string before = shape(t.root);
    Item* dup = nullptr;
    EXPECT_EQ(t.insert(30, &dup), 0);
    EXPECT_EQ(shape(t.root), before);
    EXPECT_EQ(dup->node, nullptr);  // never linked
    int k = 30;
    EXPECT_NE(static_cast<Item*>(bt_find(t.root, &k, cmp_int)->payload), dup);
}

TEST(BtTree, DeletingTheRootMovesThePredecessorUp)
{
    Tree t;
    Item *two, *one;
    t.insert(2, &two);
    t.insert(1, &one);
    t.insert(3);
    BtNode* root = t.root;
    EXPECT_EQ(t.remove(2), 1);  // 1 takes the root's place; the height stays
    EXPECT_EQ(t.root, root);
    EXPECT_EQ(t.root->payload, one);
    EXPECT_EQ(one->node, root);
    EXPECT_EQ(shape(t.root), "(.1/2(.3/0.))");
    EXPECT_EQ(t.remove(2), 0);
    EXPECT_EQ(shape(t.root), "(.1/2(.3/0.))");
}

TEST(BtTree, FindAndWalkInOrderWithDepths)
{
    Tree t;
    for (int k = 1; k <= 7; k++)
        t.insert(k);
    for (int k = 1; k <= 7; k++) {
        BtNode* n = bt_find(t.root, &k, cmp_int);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(static_cast<Item*>(n->payload)->key, k);
    }
    int missing = 8;
    EXPECT_EQ(bt_find(t.root, &missing, cmp_int), nullptr);
    std::vector<std::pair<int, int>> seen;
    bt_walk(
        t.root,
        [](BtNode* n, void* ctx, int depth) {
            static_cast<std::vector<std::pair<int, int>>*>(ctx)->push_back({static_cast<Item*>(n->payload)->key, depth});
        },
        &seen, 0);
    std::vector<std::pair<int, int>> want = {{1, 2}, {2, 1}, {3, 2}, {4, 0}, {5, 2}, {6, 1}, {7, 2}};
    EXPECT_EQ(seen, want);
}

// A walk from a key starts at the first key not before it (present or not)
// and stops when the visitor says so.
TEST(BtTree, WalkFromAKeyAndStop)
{
    Tree t;
    for (int k = 10; k <= 200; k += 10)
        t.insert(k);
    struct Walk {
        std::vector<int> keys;
        size_t limit;
    };
    auto visit = [](BtNode* n, void* ctx) {
        Walk* w = static_cast<Walk*>(ctx);
        w->keys.push_back(static_cast<Item*>(n->payload)->key);
        return w->keys.size() < w->limit;
    };
    struct Case {
        const int* from;
        size_t limit;
        std::vector<int> want;
        bool finished;
    };
    const int k5 = 5, k70 = 70, k75 = 75, k200 = 200, k999 = 999;
    std::vector<int> all;
    for (int k = 10; k <= 200; k += 10)
        all.push_back(k);
    const Case cases[] = {
        {nullptr, 100, all, true},
        {&k5, 100, all, true},
        {&k70, 3, {70, 80, 90}, false},
        {&k75, 100, std::vector<int>(all.begin() + 7, all.end()), true},
        {&k200, 100, {200}, true},
        {&k999, 100, {}, true},
    };
    for (const Case& c : cases) {
        Walk w{{}, c.limit};
        EXPECT_EQ(bt_walk_from(t.root, c.from, cmp_int, visit, &w), c.finished);
        EXPECT_EQ(w.keys, c.want) << (c.from ? *c.from : -1);
    }
}

// Thousands of random insertions and deletions against a model: after every
// step the tree is an AVL tree with the right balance codes, holds exactly
// the model's keys in order, every payload names its node, and the growth
// and shrink results tell the truth about the height.
TEST(BtTree, RandomInsertsAndDeletesKeepEveryRule)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> keyd(0, 999);
    Tree t;
    std::set<int> model;
    for (int step = 0; step < 6000; step++) {
        int k = keyd(rng);
        int h0 = height(t.root);
        bool ins = rng() % 100 < (step < 3000 ? 65 : 35);
        int r;
        if (ins) {
            r = t.insert(k);
            bool fresh = model.insert(k).second;
            ASSERT_EQ(r == 0, !fresh) << "step " << step;
            if (fresh) {
                ASSERT_EQ(r == 2, height(t.root) > h0) << "step " << step;
            }
        } else {
            r = t.remove(k);
            bool had = model.erase(k) == 1;
            ASSERT_EQ(r == 0, !had) << "step " << step;
            if (had) {
                ASSERT_EQ(r == 2, height(t.root) < h0) << "step " << step;
            }
        }
        std::vector<int> keys;
        std::string why;
        check(t.root, &keys, &why);
        ASSERT_EQ(why, "") << "step " << step;
        ASSERT_EQ(keys, std::vector<int>(model.begin(), model.end())) << "step " << step;
    }
    EXPECT_GT(model.size(), 100u);
    for (int k : model) {
        BtNode* n = bt_find(t.root, &k, cmp_int);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(static_cast<Item*>(n->payload)->node, n);
    }
}

TEST(BtTree, PayloadWithStaleBackPointerIsTrapped)
{
    OutputCapture out;
    Tree t;
    Item* one;
    t.insert(2);
    t.insert(1, &one);
    one->node = nullptr;
    t.remove(2);
    EXPECT_NE(OutputCapture::console().find("warning: trap"), std::string::npos);
    EXPECT_EQ(one->node, t.root);  // moved all the same, and named right again
}
