#pragma once
// The walk of the kit's file sum, for every caller that has seek as
// dos::Process has it: the DOS stand-in's native programs and the kit's
// two builds. Header only, with nothing of the simulated PC in it, so the
// 16-bit build takes it as it is.

#include "slotdisk/base/dos_types.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace slotdisk::dos {

inline constexpr std::size_t sum_block_bytes = 8192;

// The sum of the file open at `handle`, from its start, in blocks of
// `block_bytes` (at most sum_block_bytes). `add_block(n, sum)` reads the
// next n bytes and adds each into `sum`, false when the read fails or comes
// back short: the file is not what its length said, so no sum can be
// trusted. nullopt then, or when a seek fails or there is no block.
// Written out where it is called, as the INT 21h calls are.
template <class Caller, class AddBlock>
[[gnu::always_inline]] inline std::optional<std::uint32_t> sum_of_file_blocks(Caller& caller, std::uint16_t handle,
                                                                              std::size_t block_bytes,
                                                                              AddBlock&& add_block) {
    const auto length = caller.seek(handle, 0, Origin::end);
    if (!length || !caller.seek(handle, 0, Origin::begin)) return std::nullopt;
    block_bytes = std::min(block_bytes, sum_block_bytes);
    if (block_bytes == 0) return std::nullopt;
    std::uint32_t sum = 0;
    for (std::uint32_t left = *length; left > 0;) {
        const auto want = std::uint16_t(std::min<std::uint32_t>(left, std::uint32_t(block_bytes)));
        if (!add_block(want, sum)) return std::nullopt;
        left -= want;
    }
    return sum;
}

}  // namespace slotdisk::dos
