#pragma once
// Real DOS programs as EXEC loads them: a .COM image at PSP:0100h, or an MZ
// .EXE by its header (load module, relocations, SS:SP, CS:IP, the memory
// it needs at least and would take at most).

#include "slotdisk/dos/error.hpp"
#include "slotdisk/machine/memory.hpp"
#include "slotdisk/machine/regs.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace slotdisk::dos {

inline constexpr std::uint16_t psp_paragraphs = 0x10;

struct ExeHeader {
    std::uint32_t module_at = 0;    // the load module's place in the file
    std::uint32_t module_size = 0;  // its bytes
    std::uint16_t min_alloc = 0, max_alloc = 0;  // paragraphs after it
    std::uint16_t ss = 0, sp = 0, cs = 0, ip = 0;  // relative to the load segment
    std::vector<FarPtr> relocations;               // words to add the load segment to
    // Both allocations 0: loaded at the top of its block.
    bool load_high() const { return min_alloc == 0 && max_alloc == 0; }
};

bool has_exe_signature(std::span<const std::uint8_t> file);
// invalid_format for a header that does not describe the file.
DosResult<ExeHeader> parse_exe_header(std::span<const std::uint8_t> file);

// A program's block (PSP included), in paragraphs.
struct BlockNeed {
    std::uint16_t least = 0, most = 0;
};
// A .COM takes all it can get; it needs room for itself and a stack word.
DosResult<BlockNeed> com_need(std::size_t file_size);
BlockNeed exe_need(const ExeHeader& header);
// What the block gets out of the largest free one; nullopt when too little.
std::optional<std::uint16_t> block_for(BlockNeed need, std::uint16_t largest);

// Copies the load module to `segment` and relocates it by `factor`.
void load_exe_module(Memory& mem, std::span<const std::uint8_t> file, const ExeHeader& header, std::uint16_t segment,
                     std::uint16_t factor);

// The registers a program starts with: a .COM with all segments at its
// PSP and a zero word on top of its stack (so RET reaches INT 20h at
// PSP:0000), an .EXE with its header's stack and entry; AL and AH tell
// whether the two FCBs name valid drives (FFh when not).
Regs com_start(Memory& mem, std::uint16_t psp, std::uint16_t block_paragraphs, std::uint16_t fcb_drives);
Regs exe_start(const ExeHeader& header, std::uint16_t psp, std::uint16_t load_segment, std::uint16_t fcb_drives);

}  // namespace slotdisk::dos
