// The memory functions the compiler and libstdc++ call. String instructions
// keep them small and keep the compiler from turning a loop back into a call
// of the function being defined.
#include <cstddef>
#include <cstdint>

extern "C" {

// Four bytes a step, then the rest: an emulator runs each step of a REP
// on its own. Going up, a copy to below its source stays right even where
// the two overlap.
void* memcpy(void* to, const void* from, std::size_t n) {
    void* di = to;
    const void* si = from;
    std::size_t words = n / 4, rest = n % 4;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb" : "+D"(di), "+S"(si), "+c"(words) : "r"(rest) : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t n) {
    void* di = to;
    std::size_t words = n / 4, rest = n % 4;
    const std::uint32_t four = 0x01010101u * static_cast<std::uint8_t>(value);
    asm volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb" : "+D"(di), "+c"(words) : "a"(four), "r"(rest) : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
    if (to <= from || static_cast<const char*>(from) + n <= static_cast<char*>(to)) return memcpy(to, from, n);
    void* di = static_cast<char*>(to) + n - 1;
    const void* si = static_cast<const char*>(from) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(di), "+S"(si), "+c"(n) : : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (; n; --n, ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}

const void* memchr(const void* s, int c, std::size_t n) {
    for (const auto* p = static_cast<const unsigned char*>(s); n; --n, ++p)
        if (*p == static_cast<unsigned char>(c)) return p;
    return nullptr;
}

std::size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return std::size_t(p - s);
}

}  // extern "C"
