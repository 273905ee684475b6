// Small blocks handed from one thread's cache to another's: a full list leaves half of its
// blocks in the default pool as a chain, the next thread whose list runs empty takes the
// chain whole; the blocks stay cached meanwhile, the diagnostics see each of them, damage
// to a chain is reported and not followed, and a thread that ends gives the chains back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/allocator/heap.h"
#include "foundation/allocator/pool_layout.h"
#include "tests/allocator/allocator_fixture.h"

namespace allocator_test {
namespace {

using tessaro::allocator::AsRecord;
using tessaro::allocator::kSmallCached;
using tessaro::allocator::kSmallFree;
using tessaro::allocator::LoadState;
using tessaro::allocator::SmallClass;

constexpr std::size_t kSize = 40;  // a class whose full list hands on chains of 32

class CacheHandoverTest : public DefaultPoolTest {
protected:
    void SetUp() override {
        DefaultPoolTest::SetUp();
        // A thread that ends gives every waiting chain back: the pool starts with none.
        std::thread([] {}).join();
    }
    static std::uint8_t Tag(void* p) { return LoadState(static_cast<char*>(p)) & 0xE0; }
    std::vector<void*> AllocatedByAnotherThread(int count) {
        std::vector<void*> blocks;
        std::thread([&] {
            for (int i = 0; i < count; ++i) blocks.push_back(Alloc(kSize));
        }).join();
        return blocks;
    }
    unsigned WaitingChains() {
        unsigned chains = 0;
        for (char* chain : AsRecord(pool_)->smallChains[SmallClass(kSize)]) chains += chain != nullptr;
        return chains;
    }
    // The chain the next thread whose list runs empty takes.
    char* NextChain(unsigned k) {
        for (char* chain : AsRecord(pool_)->smallChains[k])
            if (chain) return chain;
        return nullptr;
    }
};

TEST_F(CacheHandoverTest, ChainsGoFromTheThreadThatFreesToTheThreadThatAllocates) {
    std::vector<void*> blocks = AllocatedByAnotherThread(200);
    std::set<void*> theirs(blocks.begin(), blocks.end());
    std::latch freed(1), taken(1);
    std::thread consumer([&] {
        for (void* p : blocks) EXPECT_EQ(TarrockFree(p), 1);
        freed.count_down();
        taken.wait();
    });
    freed.wait();
    EXPECT_GE(WaitingChains(), 4u);
    // Cached, in the consumer's list or a chain: free to every diagnostic, refused a second free.
    EXPECT_EQ(TarrockCheckPool(pool_), 1);
    EXPECT_EQ(TarrockHeapCheck(), TARROCK_HEAP_OK);
    std::map<void*, int> walked;
    TarrockHeapEntry entry{};
    while (TarrockHeapWalk(&entry) == TARROCK_HEAP_OK) walked[entry.pointer] = entry.inUse;
    for (void* p : blocks) {
        EXPECT_EQ(Tag(p), kSmallCached);
        ASSERT_EQ(walked.count(p), 1u);
        EXPECT_EQ(walked[p], 0);
        EXPECT_EQ(TarrockCheckPointer(pool_, p), -1);
    }
    Reports::Clear();
    EXPECT_EQ(TarrockFree(blocks[0]), 0);
    EXPECT_EQ(TarrockFree(blocks[150]), 0);
    EXPECT_EQ(Reports::count, 2);
    EXPECT_EQ(Reports::lastCode, MEM_BAD_POINTER);

    std::vector<void*> again;
    std::thread([&] {
        for (int i = 0; i < 128; ++i) again.push_back(Alloc(kSize));
        for (void* p : again) EXPECT_EQ(TarrockCheckPointer(pool_, p), 1);
        for (void* p : again) EXPECT_EQ(TarrockFree(p), 1);
    }).join();
    std::size_t reused = 0;
    for (void* p : again) reused += theirs.count(p);
    EXPECT_EQ(reused, 128u);  // four chains, taken whole
    taken.count_down();
    consumer.join();
    // Both threads ended: every block is back on the pool's lists.
    for (void* p : blocks) EXPECT_EQ(Tag(p), kSmallFree) << p;
    EXPECT_EQ(WaitingChains(), 0u);
    EXPECT_EQ(TarrockCheckPool(pool_), 1);
}

// A write after free over the link inside a waiting chain: the pool check reports it, and the
// thread that takes the chain reports it when it reaches the link and hands out good blocks.
TEST_F(CacheHandoverTest, ADamagedChainIsReportedAndNotFollowed) {
    std::vector<void*> blocks = AllocatedByAnotherThread(100);
    std::latch freed(1), done(1);
    std::thread consumer([&] {
        for (void* p : blocks) TarrockFree(p);
        freed.count_down();
        done.wait();
    });
    freed.wait();
    unsigned k = SmallClass(kSize);
    char* head = NextChain(k);
    ASSERT_NE(head, nullptr);
    char* second = *reinterpret_cast<char**>(head);
    const std::uintptr_t garbage = 0x4141414141414141;
    std::memcpy(second, &garbage, sizeof garbage);
    Reports::Clear();
    EXPECT_EQ(TarrockCheckPool(pool_), 0);
    EXPECT_EQ(Reports::lastCode, MEM_BAD_FREE_BLOCK);

    Reports::Clear();
    std::vector<void*> taken;
    std::thread([&] {
        for (int i = 0; i < 40; ++i) taken.push_back(Alloc(kSize));
        for (void* p : taken) EXPECT_EQ(TarrockCheckPointer(pool_, p), 1) << p;
        for (void* p : taken) EXPECT_EQ(TarrockFree(p), 1);
    }).join();
    EXPECT_EQ(Reports::lastCode, MEM_BAD_FREE_BLOCK);
    EXPECT_EQ(taken[0], head);
    EXPECT_EQ(taken[1], second);
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
    done.count_down();
    consumer.join();
    EXPECT_EQ(TarrockCheckPool(pool_), 1);  // the rest of the damaged chain stays lent out
}

// The common roads of a thread's cache take no pool lock: with the lock held by another thread
// the whole time, a thread takes chains another handed on, hands its own on, and resizes small
// blocks in their class and across classes (moved through its lists), variable blocks to the
// size they have.
TEST_F(CacheHandoverTest, HandOversAndResizesTakeNoPoolLock) {
    std::vector<void*> blocks = AllocatedByAnotherThread(200);
    std::thread([&] {
        for (void* p : blocks) TarrockFree(p);
    }).join();
    // The chains wait again (the thread's end gave them back to the pool's lists): a thread
    // that frees them without ending puts them in the slots.
    std::latch handedOn(1), finish(1);
    constexpr std::size_t kMovedSize = 100;  // another class, whose chains wait too
    std::thread holder([&] {
        std::vector<void*> own;
        for (int i = 0; i < 200; ++i) own.push_back(Alloc(kSize));
        for (int i = 0; i < 200; ++i) own.push_back(Alloc(kMovedSize));
        for (void* p : own) TarrockFree(p);
        handedOn.count_down();
        finish.wait();
    });
    handedOn.wait();
    ASSERT_GE(WaitingChains(), 2u);
    std::atomic<bool> done{false};
    TarrockLockPool(pool_);
    std::thread worker([&] {
        std::vector<void*> taken;
        for (int i = 0; i < 64; ++i) taken.push_back(tessaro::allocator::HeapMalloc(kSize));
        for (void*& p : taken) {
            std::memset(p, 'x', kSize);
            p = tessaro::allocator::HeapRealloc(p, kSize + 3);  // the same class: in place
        }
        void* grown = tessaro::allocator::HeapRealloc(taken.back(), kMovedSize);  // another class: moved
        EXPECT_EQ(std::memcmp(grown, std::string(kSize, 'x').data(), kSize), 0);
        taken.back() = grown;
        for (void* p : taken) tessaro::allocator::HeapFree(p);
        done = true;
    });
    for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool withoutTheLock = done;
    TarrockUnlockPool(pool_);
    worker.join();
    EXPECT_TRUE(withoutTheLock) << "a cached road waited for the pool lock";
    finish.count_down();
    holder.join();
    EXPECT_EQ(TarrockCheckPool(pool_), 1);
}

}  // namespace
}  // namespace allocator_test
