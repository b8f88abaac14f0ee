// operator new and delete on one fixed arena: the memory between the end of
// .bss and the stack's reserve. First fit; free neighbours are joined as a
// search passes them. A request the arena cannot meet ends the program.
#include "runtime.hpp"

#include <dos16/dos.hpp>

#include <cstddef>
#include <cstdint>
#include <new>

namespace dos16::runtime {
namespace {

// Each block starts with its size (header included); the low bit marks it in use.
struct Header {
    std::uint32_t size_and_used;
    std::uint32_t padding;  // keeps what follows 8-aligned
};
constexpr std::uint32_t used_bit = 1;

struct Arena {
    char* begin = nullptr;
    char* end = nullptr;
};
Arena arena;

Header* at(char* p) { return reinterpret_cast<Header*>(p); }
std::uint32_t size_of(const Header* h) { return h->size_and_used & ~used_bit; }
bool in_use(const Header* h) { return h->size_and_used & used_bit; }

// Joins the free blocks that follow a free block into it.
void join_free_after(char* p) {
    Header* h = at(p);
    while (p + size_of(h) < arena.end && !in_use(at(p + size_of(h)))) h->size_and_used += size_of(at(p + size_of(h)));
}

void* allocate(std::size_t bytes) {
    const std::uint32_t wanted = (std::uint32_t(bytes) + sizeof(Header) + 7) & ~7u;
    if (wanted < bytes) return nullptr;
    for (char* p = arena.begin; p < arena.end; p += size_of(at(p))) {
        Header* h = at(p);
        if (in_use(h)) continue;
        join_free_after(p);
        const std::uint32_t size = size_of(h);
        if (size < wanted) continue;
        if (size - wanted >= 2 * sizeof(Header)) {
            at(p + wanted)->size_and_used = size - wanted;
            h->size_and_used = wanted | used_bit;
        } else {
            h->size_and_used = size | used_bit;
        }
        return p + sizeof(Header);
    }
    return nullptr;
}

void release(void* p) {
    if (!p) return;
    at(static_cast<char*>(p) - sizeof(Header))->size_and_used &= ~used_bit;
}

}  // namespace

void set_up_heap(char* begin, char* end) {
    begin = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(begin) + 7) & ~std::uintptr_t(7));
    const auto size = std::uint32_t(end - begin) & ~7u;
    arena = {begin, begin + size};
    if (size) at(begin)->size_and_used = size;
}

}  // namespace dos16::runtime

std::size_t dos16::heap_free_bytes() {
    using namespace dos16::runtime;
    std::size_t total = 0;
    for (char* p = arena.begin; p < arena.end; p += size_of(at(p)))
        if (!in_use(at(p))) {
            join_free_after(p);
            total += size_of(at(p)) - sizeof(Header);
        }
    return total;
}

using dos16::runtime::allocate;
using dos16::runtime::release;

void* operator new(std::size_t bytes) {
    if (void* p = allocate(bytes)) return p;
    dos16::runtime::fatal("out of memory");
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
