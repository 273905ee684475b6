// Pool settings: page size, fixed size, floor and ceiling, pre-allocation and shrink.
#include "foundation/allocator/pool_layout.h"

namespace tessaro::allocator {
std::size_t Shrink(PoolRecord* pool);

namespace {

// Runs `op` under the pool's lock when the pool is valid; `bad` otherwise (code 10).
template <class Result, class Op>
Result WithPool(TarrockPool handle, Result bad, Op op) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return bad;
    }
    // The guard holds the pool lock until `op` returns.
    PoolGuard guard(pool);
    return op(pool);
}

// The default size is kept as it is. Any other size is clamped to between 4096 and kMaxPageSize
// and rounded up to a power of two, so 5000 becomes 8192.
unsigned NormalizePageSize(unsigned size) {
    if (size == kDefaultPageSize) return size;
    if (size >= kMaxPageSize) return kMaxPageSize;
    if (size <= 4096) return 4096;
    unsigned power = 4096;
    while (power < size) power *= 2;
    return power > kMaxPageSize ? kMaxPageSize : power;
}

std::size_t NormalizeLimit(std::size_t bytes) {
    // Passing the all-ones value means no limit.
    return bytes == static_cast<std::size_t>(-1) ? TARROCK_NO_CEILING : bytes;
}

}  // namespace
}  // namespace tessaro::allocator

using namespace tessaro::allocator;

unsigned TarrockSetPageSize(TarrockPool handle, unsigned size) {
    return WithPool(handle, 0u, [&](PoolRecord* pool) {
        unsigned normal = NormalizePageSize(size);
        // Refuses a page that could not hold the header plus one fixed block. That refusal returns
        // 0, the same value as an invalid pool.
        if (normal < FixedStride(pool) + kHeaderBytes) return 0u;
        unsigned previous = pool->pageSize;
        pool->pageSize = normal;
        // The large-block threshold follows the page size at a quarter of it, so 16384 gives 4096.
        StoreShared(pool->largeThreshold, normal / 4);
        return previous;
    });
}

int TarrockSetFixedSize(TarrockPool handle, unsigned size) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return 0;
    }
    // Two words at least: a free block holds its link and a free mark.
    std::size_t rounded = RoundUp(size ? size : 1, kAlign);
    LockPool(pool);
    bool tooBig = rounded > pool->pageSize - kHeaderBytes;
    // The fixed size can only change while the pool has no fixed pages. The too-big report is made
    // after the lock is released.
    bool applied = !tooBig && pool->lists[kFixed] == nullptr;
    if (applied) pool->fixedSize = static_cast<unsigned>(rounded);
    UnlockPool(pool);
    if (tooBig) Report(MEM_BLOCK_TOO_BIG, pool);
    return applied ? 1 : 0;
}

std::size_t TarrockSetFloor(TarrockPool handle, std::size_t bytes) {
    return WithPool(handle, TARROCK_REFUSED, [&](PoolRecord* pool) {
        bytes = NormalizeLimit(bytes);
        // A floor above the ceiling is refused; otherwise the previous floor is returned.
        if (bytes > pool->ceiling) return TARROCK_REFUSED;
        std::size_t previous = pool->floor;
        pool->floor = bytes;
        return previous;
    });
}

std::size_t TarrockSetCeiling(TarrockPool handle, std::size_t bytes) {
    return WithPool(handle, TARROCK_REFUSED, [&](PoolRecord* pool) {
        bytes = NormalizeLimit(bytes);
        // The ceiling may not drop below either the floor or the bytes the pool holds now.
        if (bytes < pool->floor || bytes < TotalOf(pool)) return TARROCK_REFUSED;
        std::size_t previous = pool->ceiling;
        StoreShared(pool->ceiling, bytes);
        return previous;
    });
}

std::size_t TarrockPoolSize(TarrockPool handle) {
    return WithPool(handle, std::size_t(0), [](PoolRecord* pool) { return TotalOf(pool); });
}

std::size_t TarrockShrinkPool(TarrockPool handle) {
    return WithPool(handle, std::size_t(0), [](PoolRecord* pool) { return Shrink(pool); });
}

std::ptrdiff_t TarrockPreAllocate(TarrockPool handle, std::size_t bytes, unsigned kind) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return -1;
    }
    unsigned pageKind;
    // An unknown kind returns -1 without a report.
    switch (kind) {
        case TARROCK_FIXED_PAGES:
            pageKind = kFixed;
            break;
        case TARROCK_VARIABLE_RESERVED_PAGES:
            pageKind = kVariableReserved;
            break;
        case TARROCK_VARIABLE_PAGES:
            pageKind = kVariable;
            break;
        default:
            return -1;
    }
    // Fixed pages cannot be formatted until a fixed size is set.
    if (pageKind == kFixed && !pool->fixedSize) {
        Report(MEM_ALLOC_ZERO, pool);
        return -1;
    }
    std::size_t added = 0;
    unsigned failure = 0;
    LockPool(pool);
    // Whole pages are added until the request is met, so the result can overshoot. For example,
    // 100000 bytes asked of pages committing 65536 each yields 131072. The first failure stops the
    // loop, is reported after unlock, and the bytes added so far are still returned.
    while (added < bytes) {
        PageHeader* h = CreatePage(pool, pageKind, pool->pageSize, &failure);
        if (!h) break;
        added += h->committed;
    }
    UnlockPool(pool);
    if (failure) Report(failure, pool);
    return static_cast<std::ptrdiff_t>(added);
}

// Takes the pool lock for the caller, who must release it with TarrockUnlockPool.
int TarrockLockPool(TarrockPool handle) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return 0;
    }
    LockPool(pool);
    return 1;
}

int TarrockUnlockPool(TarrockPool handle) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return 0;
    }
    UnlockPool(pool);
    return 1;
}
