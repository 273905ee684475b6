// The words of the allocator's memory that a thread reads without the pool lock while another
// thread may write them: a page header's signature and pool, a small page's carving cursor, a
// small block's state byte, a variable block's header and mark words, the chain slots, the
// pool's total and the lock's owner. Each is only ever read and written whole, through these,
// wherever the access is (under the lock too): no reader can see half a write, the compiler
// keeps every access where the code puts it, and ThreadSanitizer sees them for what they are.
//
// Relaxed unless the caller names an order: every reader checks what it reads (a page's
// signature and pool, a block's state or check bits) and falls to the locked road when it does
// not fit, and what a block's owner must see first was published to it by the pool lock, a
// chain slot's exchange or a page's signature. On x86-64 a relaxed load or store is the plain
// move it replaces.
#pragma once

#include <atomic>

namespace tessaro::allocator {

template <class T>
inline T LoadShared(const T& at, std::memory_order order = std::memory_order_relaxed) {
    // A load writes nothing: atomic_ref of C++20 takes no const object.
    return std::atomic_ref<T>(const_cast<T&>(at)).load(order);
}

template <class T>
inline void StoreShared(T& at, T value, std::memory_order order = std::memory_order_relaxed) {
    std::atomic_ref<T>(at).store(value, order);
}

template <class T>
inline T ExchangeShared(T& at, T value, std::memory_order order) {
    return std::atomic_ref<T>(at).exchange(value, order);
}

// Replaces `expected` by `desired` when it is what `at` holds; false (nothing written) otherwise.
template <class T>
inline bool ReplaceShared(T& at, T expected, T desired, std::memory_order success,
                          std::memory_order failure = std::memory_order_relaxed) {
    return std::atomic_ref<T>(at).compare_exchange_strong(expected, desired, success, failure);
}

}  // namespace tessaro::allocator
