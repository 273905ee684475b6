// Which 64 KB granules start a page or a pool record of this allocator (each region's first
// bytes, a page header or a pool record, tell which). Lookups take no lock, so free() can tell
// a foreign pointer, and a pool operation a handle that is no pool, before it reads a byte of
// the address; they are inline, since every free and every block taken from a thread's cache
// asks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tessaro::allocator {

// False when the registry cannot grow (the page or pool must then not be used). A region
// stays registered while the region cache keeps it (it is still mapped, and its header tells
// that it is no page); it is unregistered before it is unmapped.
bool RegisterPageBase(const void* base);
void UnregisterPageBase(const void* base);

namespace registry {

// A two-level map over the 47-bit user address space: the top level has one slot per 4 GB,
// each leaf one byte per 64 KB granule of its 4 GB (64 KB, of which a process touches the
// pages its regions fall in). A byte a granule is read with one load and written without
// disturbing its neighbours.
constexpr unsigned kGranuleBits = 16;
constexpr unsigned kLeafBits = 16;
constexpr unsigned kTopBits = 47 - kGranuleBits - kLeafBits;
constexpr std::size_t kLeafBytes = std::size_t(1) << kLeafBits;

using Leaf = std::atomic<std::uint8_t>;
// Read by every free; written only when a leaf is first needed.
alignas(64) extern std::atomic<Leaf*> g_top[std::size_t(1) << kTopBits];

struct Position {
    std::size_t top;
    std::size_t inLeaf;
    bool valid;
};

inline Position Locate(const void* base) {
    std::uintptr_t granule = reinterpret_cast<std::uintptr_t>(base) >> kGranuleBits;
    Position at{};
    at.top = granule >> kLeafBits;
    at.valid = at.top < (std::size_t(1) << kTopBits);
    at.inLeaf = granule & (kLeafBytes - 1);
    return at;
}

}  // namespace registry

inline bool IsPageBase(const void* base) {
    registry::Position at = registry::Locate(base);
    if (!at.valid) return false;
    registry::Leaf* leaf = registry::g_top[at.top].load(std::memory_order_acquire);
    return leaf && leaf[at.inLeaf].load(std::memory_order_acquire) != 0;
}

}  // namespace tessaro::allocator
