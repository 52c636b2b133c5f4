// Taking a record out of a bucket list, wherever it stands in it.
#include "netdb/unlink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
struct Rec {
    std::atomic<Rec*> next{nullptr};
    std::atomic<uint32_t> gone{0};
};

// The list head -> r[0] -> r[1] -> r[2], and what a walk from head finds.
struct Bucket {
    Rec r[3];
    Rec stranger;  // in no list
    std::atomic<Rec*> head{&r[0]};
    Bucket()
    {
        r[0].next.store(&r[1]);
        r[1].next.store(&r[2]);
    }
    std::vector<Rec*> walk()
    {
        std::vector<Rec*> v;
        for (Rec* p = head.load(); p; p = p->next.load())
            v.push_back(p);
        return v;
    }
};
}  // namespace

TEST(BucketUnlink, TakesOutTheRecordWhereverItStands)
{
    struct Case {
        int index;                // 3: the stranger
        bool keep;                // going() keeps it
        Unlink want;
        int succ;                 // index of the successor, -1 none
        std::vector<int> left;    // the list afterwards
    };
    const Case cases[] = {
        {0, false, Unlink::done, 1, {1, 2}},     // the head
        {1, false, Unlink::done, 2, {0, 2}},     // the middle
        {2, false, Unlink::done, -1, {0, 1}},    // the last
        {3, false, Unlink::absent, -1, {0, 1, 2}},
        {1, true, Unlink::kept, 2, {0, 1, 2}},
        {2, true, Unlink::kept, -1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " keep " << c.keep);
        Bucket b;
        std::mutex mu;
        Rec* rec = c.index < 3 ? &b.r[c.index] : &b.stranger;
        Rec* next_before = rec->next.load();
        int asked = 0;
        Rec* succ = &b.stranger;
        Unlink u = bucket_unlink(mu, &b.head, rec, &succ, [&](Rec* r) {
            EXPECT_EQ(r, rec);
            EXPECT_EQ(r->gone.load(), 0u);  // asked before it is marked
            asked++;
            return !c.keep;
        });
        EXPECT_EQ(u, c.want);
        EXPECT_EQ(succ, c.succ < 0 ? nullptr : &b.r[c.succ]);
        EXPECT_EQ(asked, c.want == Unlink::absent ? 0 : 1);
        EXPECT_EQ(rec->gone.load(), c.want == Unlink::done ? 1u : 0u);
        // A walker standing on it still goes on.
        EXPECT_EQ(rec->next.load(), next_before);
        std::vector<Rec*> left;
        for (int i : c.left)
            left.push_back(&b.r[i]);
        EXPECT_EQ(b.walk(), left);
        EXPECT_TRUE(mu.try_lock());  // released on every way out
        mu.unlock();
    }
}

TEST(BucketUnlink, EmptiesABucketOfOne)
{
    Rec only;
    std::atomic<Rec*> head{&only};
    std::mutex mu;
    Rec* succ = &only;
    EXPECT_EQ(bucket_unlink(mu, &head, &only, &succ), Unlink::done);
    EXPECT_EQ(succ, nullptr);
    EXPECT_EQ(head.load(), nullptr);
    EXPECT_EQ(only.gone.load(), 1u);
    EXPECT_EQ(bucket_unlink(mu, &head, &only, &succ), Unlink::absent);  // an empty bucket
}
