#include "runtime/pkbuf.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
size_t traps(const std::string& text)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = text.find("warning: trap at file", pos)) != std::string::npos; pos++)
        n++;
    return n;
}

struct Counts {
    uint32_t cur[3];
};

Counts counts()
{
    Counts c;
    for (int i = 0; i < 3; i++)
        c.cur[i] = pk_pool_stats(i).cur;
    return c;
}

void expect_counts(const Counts& want, const char* where)
{
    Counts now = counts();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(now.cur[i], want.cur[i]) << where << ": pool " << i;
}

struct PkBuf : testing::Test {
    OutputCapture out;
    Counts base;
    void SetUp() override { base = counts(); }
};
}  // namespace

TEST_F(PkBuf, FilledOnceWithFixedSizes)
{
    // Every header was home once the pool was complete: its high-water mark.
    const uint32_t size[3] = {PK_EMPTY_COUNT, PK_SMALL_COUNT, PK_LARGE_COUNT};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pk_pool_stats(i).max, size[i]) << i;
        EXPECT_LE(base.cur[i], size[i]) << i;
    }
    // A second start-up neither grows the pools nor fails.
    EXPECT_EQ(pk_init(), 0);
    EXPECT_EQ(traps(OutputCapture::console()), 1u);
    expect_counts(base, "after a second pk_init");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pk_pool_stats(i).max, size[i]) << i;
}

TEST_F(PkBuf, LengthPicksThePool)
{
    struct {
        uint32_t length;
        int pool;  // -1: none
        uint32_t buflen;
        uint32_t flags;
    } cases[] = {
        {1507, -1, 0, 0},
        {65535, -1, 0, 0},
        {1506, PK_POOL_LARGE, PK_LARGE_LEN, 0},
        {128, PK_POOL_LARGE, PK_LARGE_LEN, 0},
        {127, PK_POOL_SMALL, PK_SMALL_LEN, 0},
        {1, PK_POOL_SMALL, PK_SMALL_LEN, 0},
        {0, PK_POOL_EMPTY, 0, PKF_EMPTY},
    };
    for (auto& c : cases) {
        pktbuf* p = pk_alloc(c.length);
        if (c.pool < 0) {
            EXPECT_EQ(p, nullptr) << c.length;
            expect_counts(base, "refused");
            continue;
        }
        ASSERT_NE(p, nullptr) << c.length;
        EXPECT_EQ(p->buflen, c.buflen) << c.length;
        EXPECT_EQ(p->flags, c.flags) << c.length;
        EXPECT_EQ(p->data, p->buffer) << c.length;
        EXPECT_EQ(p->buffer == nullptr, c.pool == PK_POOL_EMPTY) << c.length;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(pk_pool_stats(i).cur, base.cur[i] - (i == c.pool ? 1 : 0)) << c.length << " pool " << i;
        if (p->buffer)
            memset(p->buffer, 0xA5, p->buflen);  // the whole capacity is ours to write
        pk_free(p);
        expect_counts(base, "after release");
    }
    EXPECT_EQ(traps(OutputCapture::console()), 0u);
}

TEST_F(PkBuf, ZeroLengthFallsBackOnSmallThenLarge)
{
    std::vector<pktbuf*> held;
    for (uint32_t i = 0; i < base.cur[PK_POOL_EMPTY]; i++) {
        pktbuf* p = pk_alloc(0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->flags, PKF_EMPTY);
        held.push_back(p);
    }
    EXPECT_EQ(pk_pool_stats(PK_POOL_EMPTY).min, 0u);
    pktbuf* s = pk_alloc(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buflen, PK_SMALL_LEN);
    EXPECT_EQ(s->flags & PKF_EMPTY, 0u);
    held.push_back(s);
    while (pk_pool_stats(PK_POOL_SMALL).cur > 0)
        held.push_back(pk_alloc(1));
    pktbuf* l = pk_alloc(0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->buflen, PK_LARGE_LEN);
    held.push_back(l);
    while (pk_pool_stats(PK_POOL_LARGE).cur > 0)
        held.push_back(pk_alloc(PK_LARGE_LEN));
    EXPECT_EQ(pk_alloc(0), nullptr);
    EXPECT_EQ(pk_alloc(1), nullptr);
    EXPECT_EQ(pk_alloc(PK_LARGE_LEN), nullptr);
    for (pktbuf* p : held)
        pk_free(p);
    expect_counts(base, "all released");
    EXPECT_EQ(traps(OutputCapture::console()), 0u);
    // The high-water marks stay at the pool sizes; the low ones show the drought.
    const uint32_t size[3] = {PK_EMPTY_COUNT, PK_SMALL_COUNT, PK_LARGE_COUNT};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pk_pool_stats(i).max, size[i]);
        EXPECT_EQ(pk_pool_stats(i).min, 0u);
    }
}

TEST_F(PkBuf, DoubleReleaseTrapsOnceAndChangesNoCount)
{
    for (uint32_t len : {0u, 100u, 1000u}) {
        OutputCapture::console().clear();
        pktbuf* p = pk_alloc(len);
        ASSERT_NE(p, nullptr);
        pk_free(p);
        pk_free(p);
        EXPECT_EQ(traps(OutputCapture::console()), 1u) << len;
        expect_counts(base, "after the double release");  // it went back once
    }
    pk_free(nullptr);
    expect_counts(base, "after releasing none");
}

TEST_F(PkBuf, ReleaseClearsTheFrameFields)
{
    pktbuf* p = pk_alloc(0);
    ASSERT_NE(p, nullptr);
    static uint8_t rx[1550];
    p->buffer = rx;
    p->buflen = sizeof rx;
    p->data = rx + 14;
    p->datalen = 60;
    p->stamp = 1234;
    p->iface = reinterpret_cast<NetIface*>(rx);
    pk_free(p);
    // The empty pool is FIFO: drain it to meet this header again.
    std::vector<pktbuf*> held;
    pktbuf* again = nullptr;
    while (!again) {
        pktbuf* q = pk_alloc(0);
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(q->flags & PKF_EMPTY);
        held.push_back(q);
        if (q == p)
            again = q;
    }
    EXPECT_EQ(again->buffer, nullptr);
    EXPECT_EQ(again->buflen, 0u);
    EXPECT_EQ(again->stamp, 0u);
    EXPECT_EQ(again->iface, nullptr);
    for (pktbuf* q : held)
        pk_free(q);
    expect_counts(base, "after the round trip");
}

// A receive buffer attached to a small header (the empty pool ran dry) gives
// it a length no pool takes back: trapped and lost. Run apart, so the pools of
// this program stay whole.
TEST_F(PkBuf, ForeignBufferLengthLeavesCirculation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<pktbuf*> held;
            while (pk_pool_stats(PK_POOL_EMPTY).cur > 0)
                held.push_back(pk_alloc(0));
            pktbuf* p = pk_alloc(0);
            if (!p)
                std::_Exit(2);
            static uint8_t rx[1550];
            bool small = p->buflen == PK_SMALL_LEN;
            p->buffer = rx;
            p->buflen = sizeof rx;
            OutputCapture::console().clear();
            pk_free(p);
            bool trapped = traps(OutputCapture::console()) == 1;
            for (pktbuf* q : held)
                pk_free(q);
            bool lost = pk_pool_stats(PK_POOL_SMALL).cur == (uint32_t)PK_SMALL_COUNT - 1 &&
                        pk_pool_stats(PK_POOL_EMPTY).cur == (uint32_t)PK_EMPTY_COUNT &&
                        pk_pool_stats(PK_POOL_LARGE).cur == (uint32_t)PK_LARGE_COUNT;
            std::_Exit(small && trapped && lost ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PkBuf, BurstsFromSeveralThreadsReturnToBaseline)
{
    constexpr int THREADS = 6;
    constexpr int ROUNDS = 3000;
    std::atomic<int> errors{0};
    std::vector<std::thread> th;
    for (int t = 0; t < THREADS; t++) {
        th.emplace_back([t, &errors] {
            const uint32_t sizes[] = {0, 1, 127, 128, 600, 1506};
            std::vector<pktbuf*> held;
            for (int i = 0; i < ROUNDS; i++) {
                pktbuf* p = pk_alloc(sizes[(i + t) % 6]);
                if (p) {
                    // Mark it ours; a header handed out twice would lose the mark.
                    p->stamp = (uint32_t)(t << 16 | i);
                    if (p->buffer)
                        p->buffer[p->buflen - 1] = (uint8_t)t;
                    held.push_back(p);
                }
                if (held.size() > (size_t)(i % 17) || i == ROUNDS - 1) {
                    for (pktbuf* q : held) {
                        if ((q->stamp >> 16) != (uint32_t)t || (q->buffer && q->buffer[q->buflen - 1] != t))
                            errors++;
                        pk_free(q);
                    }
                    held.clear();
                }
            }
        });
    }
    for (auto& x : th)
        x.join();
    EXPECT_EQ(errors.load(), 0);
    expect_counts(base, "after the bursts");
    EXPECT_EQ(traps(OutputCapture::console()), 0u);
    for (int i = 0; i < 3; i++)
        EXPECT_LE(pk_pool_stats(i).max, base.cur[i]);
}

TEST_F(PkBuf, QueuesReportShowsEachPool)
{
    pktbuf* held = pk_alloc(200);
    ASSERT_NE(held, nullptr);
    OutputCapture::console().clear();
    pk_queues_report();
    std::string want;
    const char* names[] = {"Empty", "Small", "Large"};
    for (int i = 0; i < 3; i++) {
        PkPoolStats s = pk_pool_stats(i);
        want += std::string(names[i]) + " pkts; cur:" + std::to_string(s.cur) + ", max:" + std::to_string(s.max) +
                ", min:" + std::to_string(s.min) + "\n";
    }
    EXPECT_EQ(OutputCapture::console(), want);
    EXPECT_NE(OutputCapture::console().find("Large pkts; cur:" + std::to_string(base.cur[2] - 1) + ", "),
              std::string::npos);
    EXPECT_EQ(OutputCapture::log(), "");  // console output, never logged
    pk_free(held);
}

TEST_F(PkBuf, ABorrowedFrameIsKeptOnlyAsACopy)
{
    uint8_t frame[60];
    for (int i = 0; i < 60; i++)
        frame[i] = (uint8_t)i;
    pktbuf* p = pk_alloc(0);
    ASSERT_NE(p, nullptr);
    pk_borrow(p, frame);
    p->data = p->buffer + 14;
    p->datalen = 46;
    p->stamp = 77;
    EXPECT_TRUE(p->flags & PKF_BORROWED);
    EXPECT_EQ(pk_borrowed_here(), 1);
    pktbuf* q = pk_own(p);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(pk_borrowed_here(), 0);  // the lent header is released
    EXPECT_FALSE(q->flags & PKF_BORROWED);
    EXPECT_NE(q->buffer, frame);
    memset(frame, 0xFF, sizeof frame);  // the library reuses its buffer
    EXPECT_EQ(q->data - q->buffer, 14);
    EXPECT_EQ(q->datalen, 46u);
    EXPECT_EQ(q->stamp, 77u);
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(q->buffer[i], (uint8_t)i) << i;
    // A buffer of its own is kept as it is.
    EXPECT_EQ(pk_own(q), q);
    pk_free(q);
    expect_counts(base, "after the copy");

    // A borrowed header released as it is balances the count too.
    p = pk_alloc(0);
    pk_borrow(p, frame);
    pk_free(p);
    EXPECT_EQ(pk_borrowed_here(), 0);
    expect_counts(base, "after a plain release");
}

TEST_F(PkBuf, ABorrowedFrameWithNoBufferForItsCopyIsReleased)
{
    std::vector<pktbuf*> held;
    while (pktbuf* b = pk_alloc(PK_LARGE_LEN))
        held.push_back(b);
    uint8_t frame[200] = {};
    pktbuf* p = pk_alloc(0);
    ASSERT_NE(p, nullptr);
    pk_borrow(p, frame);
    p->data = p->buffer + 14;
    p->datalen = 186;
    EXPECT_EQ(pk_own(p), nullptr);
    EXPECT_EQ(pk_borrowed_here(), 0);
    for (pktbuf* b : held)
        pk_free(b);
    expect_counts(base, "after the refused copy");
}

TEST_F(PkBuf, EachThreadReusesItsOwnFrameHeaderWithoutThePool)
{
    uint8_t frame[60] = {1, 2, 3};
    pktbuf* first = pk_frame_header();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->flags & PKF_RESIDENT);
    EXPECT_TRUE(first->flags & PKF_EMPTY);
    ASSERT_TRUE(pk_borrow(first, frame));
    // Held, as by a frame not yet released: the next comes from the pool.
    pktbuf* second = pk_frame_header();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->flags & PKF_RESIDENT);
    pk_free(second);
    pk_free(first);
    EXPECT_EQ(pk_borrowed_here(), 0);
    expect_counts(base, "after the two");
    EXPECT_EQ(first->buffer, nullptr);
    // Released: the same header again, the pools untouched meanwhile.
    for (int i = 0; i < 3; i++) {
        pktbuf* again = pk_frame_header();
        EXPECT_EQ(again, first) << i;
        expect_counts(base, "while it is out");
        // A keeper gets a copy, and the thread keeps its header.
        pk_borrow(again, frame);
        again->data = again->buffer + 14;
        again->datalen = 46;
        pktbuf* kept = pk_own(again);
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(kept, first);
        EXPECT_EQ(kept->buffer[2], 3);
        pk_free(kept);
    }
    // Another thread has a header of its own.
    pktbuf* other = nullptr;
    std::thread([&] {
        other = pk_frame_header();
        pk_free(other);
    }).join();
    EXPECT_NE(other, first);
    expect_counts(base, "at the end");
}
