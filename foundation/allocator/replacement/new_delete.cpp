// Every global operator new and delete, served by the engine's allocator.
#include <new>

#include "foundation/allocator/heap.h"

using namespace tessaro::allocator;

// Every new form here passes only the size, plus the alignment where one is asked, to the heap;
// the nothrow forms differ only by passing true as the last argument.
void* operator new(std::size_t n) {
    return HeapNewInline(n);
}
// The compiler has already added to n any room it keeps for an array's element count, so array and
// single new make the same call.
void* operator new[](std::size_t n) {
    return HeapNewInline(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return HeapNew(n, true);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return HeapNew(n, true);
}
// std::align_val_t is converted to the plain byte count that the heap takes.
void* operator new(std::size_t n, std::align_val_t a) {
    return HeapNewAligned(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return HeapNewAligned(n, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return HeapNewAligned(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return HeapNewAligned(n, static_cast<std::size_t>(a), true);
}

// Each delete form passes only the pointer, dropping the size and alignment that sized and aligned
// deletes receive, so the heap works from the pointer alone.
void operator delete(void* p) noexcept {
    HeapFreeInline(p);
}
void operator delete[](void* p) noexcept {
    HeapFreeInline(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    HeapFreeInline(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    HeapFreeInline(p);
}
void operator delete(void* p, std::size_t) noexcept {
    HeapFreeInline(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    HeapFreeInline(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    HeapFreeInline(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    HeapFreeInline(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    HeapFreeInline(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    HeapFreeInline(p);
}
// The language calls these nothrow deletes only when a constructor throws inside a nothrow new
// expression.
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    HeapFreeInline(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    HeapFreeInline(p);
}
