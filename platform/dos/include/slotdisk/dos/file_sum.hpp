#pragma once
// The kit's file sum: every byte of a file as an unsigned 8-bit number added
// into 32 bits, the file read through DOS one block at a time.

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/file_sum_blocks.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace slotdisk::dos {

// The sum of the file open at `handle`, from its start, read in blocks the
// size of `block` (at most sum_block_bytes are used). nullopt when a seek or
// a read fails, or a read comes back short: the file is not what its length
// said, so no sum can be trusted.
std::optional<std::uint32_t> sum_of_file(Process& process, std::uint16_t handle, std::span<std::uint8_t> block);

}  // namespace slotdisk::dos
