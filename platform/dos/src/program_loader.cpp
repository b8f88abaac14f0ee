/*
 * Turns the bytes of a .COM or MZ .EXE file into a loaded program in three steps: checking the
 * file, sizing its block, and placing the module and the start registers. The loading functions do
 * no checks of their own but rely on parse_exe_header, so a header must be used with the file it
 * was parsed from. Sizes are in paragraphs and are clamped to 16 bits, so that a large sum cannot
 * wrap into a small need.
 */
#include "program_loader.hpp"

#include <algorithm>

namespace slotdisk::dos {
namespace {

constexpr std::size_t exe_header_bytes = 0x1C;
constexpr std::uint16_t com_entry = 0x100;
// One 64K segment less the PSP and a stack word: 65278 bytes.
constexpr std::size_t max_com_bytes = 0x10000 - com_entry - 2;

// Little-endian, and without a bounds check: the caller makes sure that both bytes exist.
std::uint16_t word_at(std::span<const std::uint8_t> file, std::size_t at) {
    return std::uint16_t(file[at] | (file[at + 1] << 8));
}

std::uint32_t paragraphs_for(std::uint32_t bytes) { return (bytes + 15) / 16; }

std::uint16_t clamp16(std::uint32_t v) { return std::uint16_t(std::min<std::uint32_t>(v, 0xFFFF)); }

}  // namespace

bool has_exe_signature(std::span<const std::uint8_t> file) {
    return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

DosResult<ExeHeader> parse_exe_header(std::span<const std::uint8_t> file) {
    if (!has_exe_signature(file) || file.size() < exe_header_bytes) return DosError::invalid_format;
    const std::uint16_t last_page = word_at(file, 0x02), pages = word_at(file, 0x04);
    const std::uint16_t relocation_count = word_at(file, 0x06), header_paragraphs = word_at(file, 0x08);
    const std::uint16_t relocations_at = word_at(file, 0x18);
    ExeHeader h;
    h.min_alloc = word_at(file, 0x0A);
    h.max_alloc = word_at(file, 0x0C);
    h.ss = word_at(file, 0x0E);
    h.sp = word_at(file, 0x10);
    h.ip = word_at(file, 0x14);
    h.cs = word_at(file, 0x16);
    // The image is `pages` of 512 bytes, the last one `last_page` long (0: full).
    std::uint32_t image = std::uint32_t(pages) * 512;
    // Three pages with 100 bytes in the last give 1536 - 412 = 1124 bytes.
    if (last_page != 0 && pages != 0) image -= 512 - std::min<std::uint16_t>(last_page, 512);
    h.module_at = std::uint32_t(header_paragraphs) * 16;
    // These checks must precede the subtraction below, which is unsigned and would wrap if the
    // header were longer than the image or the file.
    if (h.module_at < exe_header_bytes || h.module_at > file.size() || image < h.module_at)
        return DosError::invalid_format;
    // A file cut short loads what it has, as DOS does.
    h.module_size = std::min<std::uint32_t>(image, std::uint32_t(file.size())) - h.module_at;
    if (std::size_t(relocations_at) + std::size_t(relocation_count) * 4 > file.size()) return DosError::invalid_format;
    for (std::uint16_t i = 0; i < relocation_count; ++i) {
        // In the file the offset comes first and the segment second.
        const FarPtr at{word_at(file, relocations_at + 4u * i + 2), word_at(file, relocations_at + 4u * i)};
        // Each names a word of the load module.
        if (at.linear() + 2 > h.module_size) return DosError::invalid_format;
        h.relocations.push_back(at);
    }
    return h;
}

DosResult<BlockNeed> com_need(std::size_t file_size) {
    if (file_size > max_com_bytes) return DosError::insufficient_memory;
    // A file of 1000 bytes needs 63 paragraphs with its stack word and 79 with the PSP.
    return BlockNeed{clamp16(psp_paragraphs + paragraphs_for(std::uint32_t(file_size) + 2)), 0xFFFF};
}

BlockNeed exe_need(const ExeHeader& h) {
    const std::uint32_t module = psp_paragraphs + paragraphs_for(h.module_size);
    if (h.load_high()) return {clamp16(module), 0xFFFF};
    // A maximum below the minimum is raised to it, so most is never less than least.
    return {clamp16(module + h.min_alloc), clamp16(module + std::max(h.min_alloc, h.max_alloc))};
}

std::optional<std::uint16_t> block_for(BlockNeed need, std::uint16_t largest) {
    if (largest < need.least) return std::nullopt;
    return std::min(largest, need.most);
}

void load_exe_module(Memory& mem, std::span<const std::uint8_t> file, const ExeHeader& h, std::uint16_t segment,
                     std::uint16_t factor) {
    const auto module = file.subspan(h.module_at, h.module_size);
    mem.store(FarPtr{segment, 0}, module);
    const std::uint32_t base = FarPtr{segment, 0}.linear();
    for (const FarPtr at : h.relocations) {
        const std::uint32_t word = base + at.linear();
        mem.write16(word, std::uint16_t(mem.read16(word) + factor));
    }
}

namespace {
// What DOS leaves in the other registers at a program's start: AX the FCB
// drives' validity, and the values programs have come to rely on.
Regs with_start_registers(Regs r, std::uint16_t psp, std::uint16_t fcb_drives) {
    r.ax = fcb_drives;
    r.cx = 0x00FF;
    r.dx = psp;
    r.si = r.ip;
    r.di = r.sp;
    return r;
}
}  // namespace

Regs com_start(Memory& mem, std::uint16_t psp, std::uint16_t block_paragraphs, std::uint16_t fcb_drives) {
    Regs r;
    r.cs = r.ds = r.es = r.ss = psp;
    r.ip = com_entry;
    // With 64K or more the stack starts at the segment's top, otherwise at the block's end: 0x200
    // paragraphs give 0x1FFE.
    r.sp = block_paragraphs >= 0x1000 ? 0xFFFE : std::uint16_t(block_paragraphs * 16u - 2);
    mem.write16(FarPtr{psp, r.sp}, 0);
    return with_start_registers(r, psp, fcb_drives);
}

Regs exe_start(const ExeHeader& h, std::uint16_t psp, std::uint16_t load_segment, std::uint16_t fcb_drives) {
    Regs r;
    r.ds = r.es = psp;
    // The sum wraps on purpose at 16 bits: a header CS of 0xFFF0 names the segment 0x10 paragraphs
    // below the module.
    r.cs = std::uint16_t(load_segment + h.cs);
    r.ip = h.ip;
    r.ss = std::uint16_t(load_segment + h.ss);
    r.sp = h.sp;
    return with_start_registers(r, psp, fcb_drives);
}

}  // namespace slotdisk::dos
