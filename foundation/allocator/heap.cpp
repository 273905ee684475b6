/*
 * Implements the C library's allocation calls and operator new on the default pool. An allocation
 * first tries the calling thread's cache: small classes, then a proven variable head or a kept
 * large page. Failing that, TryDefault goes to the pool, creating the default pool on first use.
 * When that also fails, a registered handler may be called and the attempt repeated. A free goes
 * to KeepSmall, which sorts the pointer by its page kind; whatever no cache keeps reaches
 * TarrockFree with the caller's errno preserved. The handler and new mode are process-wide, read
 * and written without a lock.
 */
#include "foundation/allocator/heap.h"

#include <cerrno>
#include <cstdint>

#include "foundation/allocator/pool_layout.h"
#include "foundation/allocator/thread_cache.h"

namespace tessaro::allocator {

namespace {

// Serves malloc and calloc only while g_newMode is non-zero, and operator new always; a non-zero
// return asks for another attempt, zero gives up.
TarrockNewHandler g_newHandler = nullptr;
int g_newMode = 0;

unsigned DefaultZeroFlag(const PoolRecord* pool) {
    return (pool->flags & TARROCK_ZERO_INIT_DEFAULT) ? TARROCK_ZERO_INIT : 0;
}

bool PowerOfTwo(std::size_t n) {
    return n && (n & (n - 1)) == 0;
}

void* Fail() {
    errno = ENOMEM;
    return nullptr;
}

// One attempt on the default pool; sizes beyond any region never reach the pool,
// so no size arithmetic can wrap.
void* TryDefault(std::size_t n, unsigned flags) {
    // Returns null without touching errno; callers that must report ENOMEM do so through Fail.
    if (n > kMaxRequest) return nullptr;
    PoolRecord* pool = DefaultPool();
    if (!pool) return nullptr;
    // A zero-byte request is served as one byte, so that a distinct non-null pointer comes back.
    return TarrockAlloc(AsPool(pool), n ? n : 1, flags | DefaultZeroFlag(pool));
}

// SmallFromThreadCache's counterpart for a variable request (a proven head only) and for a
// large one (the thread's kept pages, as TarrockAlloc takes them).
[[gnu::always_inline]] inline void* VariableFromThreadCache(std::size_t n) {
    cache::ThreadCache& c = cache::t_cache;
    PoolRecord* pool = c.pool;
    // Requests below kSmallLimit are left to the small road. Those up to the pool's large
    // threshold go to the variable cache, and larger ones up to kMaxRequest to the thread's kept
    // large pages.
    if (n < kSmallLimit || !pool || !DefaultPoolSignatureValid(pool)) return nullptr;
    if (n <= LargeThresholdOf(pool)) return cache::TakeProvenVariable(c, n, kDefaultZeroFlag);
    return n <= kMaxRequest ? TakeCachedLarge(pool, n, kDefaultZeroFlag) : nullptr;
}

void* TryDefaultAligned(std::size_t alignment, std::size_t n) {
    // Every block is at least 16-aligned, so a small alignment needs no aligned allocation.
    if (alignment <= kAlign) return TryDefault(n, 0);
    if (alignment > kMaxAlignment || n > kMaxRequest) return nullptr;
    PoolRecord* pool = DefaultPool();
    if (!pool) return nullptr;
    return AllocateAligned(pool, alignment, n ? n : 1);
}

[[gnu::noinline]] void* MallocRetrying(std::size_t n) {
    for (;;) {
        if (void* p = TryDefault(n, 0)) return p;
        // Retries only while new mode is set and the handler returns non-zero; otherwise errno
        // becomes ENOMEM.
        if (!(g_newMode && g_newHandler && g_newHandler(n))) return Fail();
    }
}

[[gnu::noinline]] void FreeKeepingErrno(void* p) {
    // TarrockFree may report a fault; the caller's errno survives the free whatever it does.
    int saved = errno;
    TarrockFree(p);
    errno = saved;
}

// A block of a variable page of the default pool, out of line so that HeapFree's small road
// keeps no frame.
[[gnu::noinline]] void FreeFromVariablePage(void* p) {
    char* b = static_cast<char*>(p);
    if (!cache::KeepVariable(cache::t_cache, HeaderOf(PageBase(b)), b)) FreeKeepingErrno(p);
}

}  // namespace

void* HeapMalloc(std::size_t n) {
    if (void* p = SmallFromThreadCache(n)) return p;
    if (void* p = VariableFromThreadCache(n)) return p;
    return MallocRetrying(n);
}

void* HeapMallocRest(std::size_t n) noexcept {
    if (void* p = VariableFromThreadCache(n)) return p;
    return MallocRetrying(n);
}

void HeapFreeFromVariablePage(void* p) noexcept {
    FreeFromVariablePage(p);
}

void HeapFreeRefused(void* p) noexcept {
    FreeKeepingErrno(p);
}

// Unlike HeapFreeInline, a block of a large page goes straight to TarrockFree here, not to the
// thread's kept large pages.
void HeapFree(void* p) {
    if (!p) return;
    switch (cache::KeepSmall(static_cast<char*>(p))) {
        case cache::KeepResult::kKept:
            return;
        case cache::KeepResult::kVariablePage:
            return FreeFromVariablePage(p);
        case cache::KeepResult::kLargePage:
        case cache::KeepResult::kRefused:
            return FreeKeepingErrno(p);
    }
}

// The page's pool is the thread cache's, the default pool: TarrockFree's road from here.
void HeapFreeFromLargePage(void* p) noexcept {
    char* b = static_cast<char*>(p);
    if (!KeepCachedLarge(cache::t_cache.pool, HeaderOf(PageBase(b)), b)) FreeKeepingErrno(p);
}

void* HeapCalloc(std::size_t count, std::size_t size) {
    std::size_t n;
    // A product that wraps, such as count 2^33 times size 2^32, fails with ENOMEM before any
    // attempt.
    if (__builtin_mul_overflow(count, size, &n)) return Fail();
    for (;;) {
        if (void* p = TryDefault(n, TARROCK_ZERO_INIT)) return p;
        if (!(g_newMode && g_newHandler && g_newHandler(n))) return Fail();
    }
}

void* HeapRealloc(void* p, std::size_t n) {
    if (!p) return HeapMalloc(n);
    // Size zero frees the block and returns null, as this realloc defines it.
    if (n == 0) {
        HeapFree(p);
        return nullptr;
    }
    if (n > kMaxRequest) return Fail();
    // The default pool's cached resize is tried first; TarrockRealloc handles whatever it
    // declines.
    if (PoolRecord* pool = DefaultPoolIfExists(); pool && DefaultPoolSignatureValid(pool))
        if (void* resized = ResizeCached(pool, p, n)) return resized;
    void* moved = TarrockRealloc(p, n, 0);
    return moved ? moved : Fail();
}

void* HeapReallocArray(void* p, std::size_t count, std::size_t size) {
    std::size_t n;
    if (__builtin_mul_overflow(count, size, &n)) return Fail();
    return HeapRealloc(p, n);
}

void* HeapAligned(std::size_t alignment, std::size_t n) {
    void* p = TryDefaultAligned(alignment, n);
    return p ? p : Fail();
}

int HeapPosixMemalign(void** out, std::size_t alignment, std::size_t n) {
    // EINVAL for 24 (no power of two) or for 4 on a 64-bit target (not a multiple of the pointer
    // size). errno is restored, since this call reports only through its return value.
    if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    int saved = errno;
    void* p = TryDefaultAligned(alignment, n);
    errno = saved;
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void* HeapAlignedAlloc(std::size_t alignment, std::size_t n) {
    if (!PowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return HeapAligned(alignment, n);
}

void* HeapMemalign(std::size_t alignment, std::size_t n) {
    std::size_t power = 1;
    while (power < alignment && power <= kMaxAlignment) power <<= 1;
    return HeapAligned(power, n);
}

void* HeapValloc(std::size_t n) {
    return HeapAligned(kSysPage, n);
}

void* HeapPvalloc(std::size_t n) {
    if (n > kMaxRequest) return Fail();
    // The size is rounded up to whole system pages: 5000 becomes 8192, and 0 becomes 4096.
    return HeapAligned(kSysPage, RoundUp(n ? n : 1, kSysPage));
}

std::size_t HeapUsableSize(void* p) {
    if (!p) return 0;
    std::ptrdiff_t size = TarrockSizeOf(p);
    // A negative size from TarrockSizeOf, meaning no block, gives 0.
    return size < 0 ? 0 : static_cast<std::size_t>(size);
}

std::size_t HeapMsize(void* p) {
    std::ptrdiff_t size = p ? TarrockSizeOf(p) : -1;
    // The low two bits are cleared; a null or unknown pointer gives ~3, the largest such value.
    if (size < 0) return ~std::size_t(3);
    return static_cast<std::size_t>(size) & ~std::size_t(3);
}

void* HeapExpand(void* p, std::size_t n) {
    if (!p || n > kMaxRequest) return nullptr;
    return TarrockRealloc(p, n ? n : 1, TARROCK_RESIZE_IN_PLACE);
}

namespace {

// The pool's own handler takes precedence and decides alone. Without it, the standard new handler
// runs; in the nothrow form an exception from it becomes a null result, otherwise it propagates.
[[gnu::noinline]] void* NewRetrying(std::size_t n, bool nothrow) {
    for (;;) {
        if (void* p = TryDefault(n, 0)) return p;
        if (g_newHandler) {
            if (g_newHandler(n)) continue;
            break;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) break;
        if (!nothrow) {
            handler();
            continue;
        }
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
    if (nothrow) return nullptr;
    throw CTarrockMemoryException();
}

}  // namespace

void* HeapNew(std::size_t n, bool nothrow) {
    if (void* p = SmallFromThreadCache(n)) return p;
    if (void* p = VariableFromThreadCache(n)) return p;
    return NewRetrying(n, nothrow);
}

void* HeapNewRest(std::size_t n) {
    if (void* p = VariableFromThreadCache(n)) return p;
    return NewRetrying(n, false);
}

// Only the standard new handler takes part here; the handler set by TarrockSetNewHandler is not
// consulted.
void* HeapNewAligned(std::size_t n, std::size_t alignment, bool nothrow) {
    for (;;) {
        if (void* p = TryDefaultAligned(alignment, n)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) break;
        if (!nothrow) {
            handler();
            continue;
        }
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
    if (nothrow) return nullptr;
    throw CTarrockMemoryException();
}

}  // namespace tessaro::allocator

using namespace tessaro::allocator;

TarrockNewHandler TarrockSetNewHandler(TarrockNewHandler handler) {
    TarrockNewHandler previous = g_newHandler;
    g_newHandler = handler;
    return previous;
}

int TarrockSetNewMode(int mode) {
    int previous = g_newMode;
    g_newMode = mode;
    return previous;
}

// Lets a caller make TarrockSetNewHandler's handler throw as operator new does; the return is
// never reached.
int TarrockThrowingNewHandler(std::size_t) {
    throw CTarrockMemoryException();
    return 0;
}

void* TarrockMalloc(std::size_t size) {
    return HeapMalloc(size);
}

void TarrockMallocFree(void* block) {
    HeapFree(block);
}
