// The C library's allocation semantics on the default pool, under internal names.
// The replacement set (malloc, operator new, ...) forwards here; nothing in this
// header replaces anything by itself.
#pragma once

#include <cstddef>
#include <new>

#include "foundation/allocator/thread_cache.h"

namespace tessaro::allocator {

// What the global throwing operator new throws when the heap is exhausted.
class CTarrockMemoryException : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Out of memory."; }
};

void* HeapMalloc(std::size_t n);
void HeapFree(void* p);
void* HeapCalloc(std::size_t count, std::size_t size);
void* HeapRealloc(void* p, std::size_t n);
void* HeapReallocArray(void* p, std::size_t count, std::size_t size);
// Alignment must be a power of two; up to 32768.
void* HeapAligned(std::size_t alignment, std::size_t n);
int HeapPosixMemalign(void** out, std::size_t alignment, std::size_t n);
void* HeapAlignedAlloc(std::size_t alignment, std::size_t n);
void* HeapMemalign(std::size_t alignment, std::size_t n);
void* HeapValloc(std::size_t n);
void* HeapPvalloc(std::size_t n);
std::size_t HeapUsableSize(void* p);
std::size_t HeapMsize(void* p);
void* HeapExpand(void* p, std::size_t n);
// operator new: throws CTarrockMemoryException unless `nothrow`.
void* HeapNew(std::size_t n, bool nothrow);
void* HeapNewAligned(std::size_t n, std::size_t alignment, bool nothrow);

// The common case of malloc and operator new for a small request: the thread's cache is
// active (so the default pool exists) and the head of its list for the size is the block its
// slot names. It calls nothing, so an entry point that inlines it needs no frame of its own
// when it succeeds; any other case takes the slower road, which checks a head in full. Every
// large threshold is above the small requests (a page is 4 KB at least).
static_assert(4096 / 4 >= kSmallLimit);
[[gnu::always_inline]] inline void* SmallFromThreadCache(std::size_t n) {
    cache::ThreadCache& c = cache::t_cache;
    PoolRecord* pool = c.pool;
    if (n - 1 >= kSmallLimit - 1 || !pool || !DefaultPoolSignatureValid(pool)) return nullptr;
    return cache::TakeProvenSmall(c, SmallClass(n), kDefaultZeroFlag);
}

// The roads of the replacement set behind the inline ones below. A handler that throws ends
// the process here, as it does through the C library's names, which throw nothing.
void* HeapMallocRest(std::size_t n) noexcept;
void* HeapNewRest(std::size_t n);
void HeapFreeFromVariablePage(void* p) noexcept;
void HeapFreeFromLargePage(void* p) noexcept;
void HeapFreeRefused(void* p) noexcept;

// malloc, operator new and free (and delete) as the replacement set inlines them: the common
// road in the entry point itself, the rest one jump away.
[[gnu::always_inline]] inline void* HeapMallocInline(std::size_t n) noexcept {
    if (void* p = SmallFromThreadCache(n)) return p;
    return HeapMallocRest(n);
}
[[gnu::always_inline]] inline void* HeapNewInline(std::size_t n) {
    if (void* p = SmallFromThreadCache(n)) return p;
    return HeapNewRest(n);
}
[[gnu::always_inline]] inline void HeapFreeInline(void* p) noexcept {
    if (!p) return;
    switch (cache::KeepSmall(static_cast<char*>(p))) {
        case cache::KeepResult::kKept:
            return;
        case cache::KeepResult::kVariablePage:
            return HeapFreeFromVariablePage(p);
        case cache::KeepResult::kLargePage:
            return HeapFreeFromLargePage(p);
        case cache::KeepResult::kRefused:
            return HeapFreeRefused(p);
    }
}

}  // namespace tessaro::allocator
