#include "slotdisk/dos/file_sum.hpp"

#include <algorithm>
#include <numeric>

namespace slotdisk::dos {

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
        sum = std::accumulate(block.begin(), block.begin() + std::ptrdiff_t(want), sum);
        left -= std::uint32_t(want);
    }
    return sum;
}

}  // namespace slotdisk::dos
