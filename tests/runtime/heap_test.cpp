#include "runtime/heap.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KEEP_OUT_OF_LEAK_REPORT(p) __lsan_ignore_object(p)
#else
#define KEEP_OUT_OF_LEAK_REPORT(p) (void)(p)
#endif

TEST(Heap, ZeroFilledAndAligned)
{
    for (size_t n : {1u, 7u, 100u, 4096u}) {
        unsigned char* p = static_cast<unsigned char*>(heap_alloc(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % alignof(std::max_align_t), 0u);
        for (size_t i = 0; i < n; i++)
            ASSERT_EQ(p[i], 0) << i;
        heap_free(p);
    }
}

TEST(Heap, DoubleFreeIsTrappedAndCountsStay)
{
    OutputCapture out;
    void* p = heap_alloc(40);
    heap_free(p);
    HeapStats before = heap_stats();
    OutputCapture::console().clear();
    heap_free(p);
    HeapStats after = heap_stats();
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
    EXPECT_EQ(after.frees, before.frees);
    EXPECT_EQ(after.free_bytes, before.free_bytes);
}

TEST(Heap, OneByteOverrunIsTrappedAtRelease)
{
    OutputCapture out;
    char* p = static_cast<char*>(heap_alloc(33));
    HeapStats before = heap_stats();
    p[33] = 'x';  // the guard byte
    heap_free(p);
    HeapStats after = heap_stats();
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
    EXPECT_EQ(after.frees, before.frees);  // kept out of circulation
    KEEP_OUT_OF_LEAK_REPORT(p - 16);       // by design it is never returned
}

TEST(Heap, ForeignPointerIsTrapped)
{
    OutputCapture out;
    void* p = heap_alloc(64);
    HeapStats before = heap_stats();
    heap_free(static_cast<char*>(p) + 8);  // into the middle of a block
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
    EXPECT_EQ(heap_stats().frees, before.frees);
    heap_free(p);
    EXPECT_EQ(heap_stats().frees, before.frees + 1);
}

TEST(Heap, MemoryReportListsSizes)
{
    OutputCapture out;
    if (heap_stats().nsizes >= 29)
        GTEST_SKIP() << "size table already full in this process";
    void* a = heap_alloc(123);
    void* b = heap_alloc(123);
    void* c = heap_alloc(123);
    heap_free(b);
    memory_report();
    const std::string& r = OutputCapture::console();
    EXPECT_EQ(r.rfind("wrappers: allocs: ", 0), 0u) << r;
    EXPECT_NE(r.find("\nalloced: current bytes: "), std::string::npos);
    EXPECT_NE(r.find("\nbiggest block: "), std::string::npos);
    EXPECT_NE(r.find("Block sizes, in size[alloc - free = cur] format:\n"), std::string::npos);
    EXPECT_NE(r.find("  123[3-1=2]" + std::string(14, ' ')), std::string::npos) << r;
    EXPECT_EQ(r.back(), '\n');
    heap_free(a);
    heap_free(c);
}
