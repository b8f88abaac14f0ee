/*
 * Adds up the bytes of an open file in 32-bit arithmetic that wraps: sum_of_file gives
 * sum_of_file_blocks a callback, which reads each requested count into the caller's buffer and
 * passes it to add_bytes.
 */
#include "slotdisk/dos/file_sum.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace slotdisk::dos {
namespace {

// The sum of a block's bytes. With SSE2 (every x86-64) psadbw adds sixteen
// bytes in one step; elsewhere runs of 64 that the compiler vectorises.
std::uint32_t add_bytes(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i halves = zero;
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        halves = _mm_add_epi64(halves, _mm_sad_epu8(sixteen, zero));
    }
    // psadbw leaves one total in each 64-bit half, so the upper half is brought down and added
    // here.
    sum += std::uint32_t(_mm_cvtsi128_si64(halves) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
#else
    constexpr std::size_t run = 64;
    for (; i + run <= bytes.size(); i += run) {
        std::uint32_t part = 0;
        for (std::size_t j = 0; j < run; ++j) part += p[i + j];
        sum += part;
    }
#endif
    // Takes what is left of the block: of 100 bytes, SSE2 has added 96 and this loop adds 4.
    for (; i < bytes.size(); ++i) sum += p[i];
    return sum;
}

}  // namespace

std::optional<std::uint32_t> sum_of_file(Process& process, std::uint16_t handle, std::span<std::uint8_t> block) {
    return sum_of_file_blocks(process, handle, block.size(), [&](std::uint16_t n, std::uint32_t& sum) {
        const auto got = process.read(handle, block.first(n));
        // A short read counts as failure, just like an error, so stale buffer bytes don't enter
        // the sum.
        if (!got || *got != n) return false;
        sum = add_bytes(sum, block.first(n));
        return true;
    });
}

}  // namespace slotdisk::dos
