#include "slotdisk/dos/file_sum.hpp"

#include <algorithm>

namespace slotdisk::dos {
namespace {

// The bytes added in runs of 64: a loop of fixed length that the compiler
// turns into vector adds, where a byte at a time costs most of the sum's time.
std::uint32_t add_bytes(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t run = 64;
    const std::uint8_t* p = bytes.data();
    std::size_t i = 0;
    for (; i + run <= bytes.size(); i += run) {
        std::uint32_t part = 0;
        for (std::size_t j = 0; j < run; ++j) part += p[i + j];
        sum += part;
    }
    for (; i < bytes.size(); ++i) sum += p[i];
    return sum;
}

}  // namespace

std::optional<std::uint32_t> sum_of_file(Process& process, std::uint16_t handle, std::span<std::uint8_t> block) {
    const auto length = process.seek(handle, 0, Origin::end);
    if (!length || !process.seek(handle, 0, Origin::begin)) return std::nullopt;
    block = block.first(std::min(block.size(), sum_block_bytes));
    if (block.empty()) return std::nullopt;
    std::uint32_t sum = 0;
    for (std::uint32_t left = *length; left > 0;) {
        const auto want = std::min<std::size_t>(left, block.size());
        const auto got = process.read(handle, block.first(want));
        if (!got || *got != want) return std::nullopt;
        sum = add_bytes(sum, block.first(want));
        left -= std::uint32_t(want);
    }
    return sum;
}

}  // namespace slotdisk::dos
