/*
 * Gives the usable size of the block at `b` on page `h`, or 0 when `b` is not a live block there,
 * and release, resize and size queries use this to reject bad pointers. Misaligned addresses and
 * addresses inside the header fail first, and then each page kind applies its own test.
 */
#include "foundation/allocator/block_validation.h"

namespace tessaro::allocator {

std::size_t LiveBlockSize(PageHeader* h, char* b) {
    char* base = reinterpret_cast<char*>(h);
    if ((reinterpret_cast<std::uintptr_t>(b) & (kAlign - 1)) != 0 || b < base + kHeaderBytes) return 0;
    switch (KindOf(h)) {
        case kSmall:
            return LiveSmallSize(h, b);
        case kVariable:
        case kVariableReserved:
            return LiveVariableSize(h, b);
        case kFixed: {
            std::size_t stride = FixedStride(PoolOf(h));
            if (b >= h->word2 || (static_cast<std::size_t>(b - base) - kHeaderBytes) % stride != 0) return 0;
            if (reinterpret_cast<std::uintptr_t*>(b)[1] == FreeFixedMark(b)) return 0;
            return PoolOf(h)->fixedSize;
        }
        case kLarge:
            if (b != base + h->dataOffset) return 0;
            return h->committed - h->dataOffset;
        default:
            return 0;
    }
}

}  // namespace tessaro::allocator
