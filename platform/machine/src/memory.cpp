/*
 * Holds the bounds check, clearing, little-endian words and bulk copies of Memory. Changes are
 * noted by page, directly or through write8, for take_written to hand on.
 */
#include "slotdisk/machine/memory.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace slotdisk {

Memory::Memory() : bytes_(std::make_unique<std::uint8_t[]>(storage_size)) {}

void Memory::clear() {
    std::fill_n(bytes_.get(), storage_size, std::uint8_t{0});
    // Old marks go first, so that the whole store is then noted afresh, each page once.
    written_.fill({});
    written_count_ = 0;
    note_written(0, storage_size);
}

std::uint32_t Memory::checked(std::uint32_t linear, std::size_t n) {
    // Subtracting avoids overflow in linear + n. Zero bytes at the very end pass; two bytes at
    // 0x10FFFF throw.
    if (linear > storage_size || n > storage_size - linear)
        throw MemoryOutOfRange("memory access beyond the address space at " + std::to_string(linear));
    return linear;
}

std::uint16_t Memory::read16(std::uint32_t linear) const {
    auto p = span(linear, 2);
    return std::uint16_t(p[0] | (p[1] << 8));
}

void Memory::write16(std::uint32_t linear, std::uint16_t v) {
    // Checks both bytes first, so a word that runs past the end throws before its low byte is
    // written.
    checked(linear, 2);
    write8(linear, std::uint8_t(v));
    write8(linear + 1, std::uint8_t(v >> 8));
}

void Memory::store(std::uint32_t linear, std::span<const std::uint8_t> bytes) {
    checked(linear, bytes.size());
    while (!bytes.empty()) {
        // Works page by page: 0x20 bytes at 0x1FF0 go as 0x10 and 0x10, and a page that already
        // matches is not noted.
        const std::size_t n = std::min<std::size_t>(bytes.size(), page_size - linear % page_size);
        std::uint8_t* to = bytes_.get() + linear;
        const auto piece = bytes.first(n);
        const auto first = std::mismatch(piece.begin(), piece.end(), to).first;
        if (first != piece.end()) {
            // The changed bytes lie between the first and the last that differ.
            const auto last = std::mismatch(piece.rbegin(), piece.rend(), std::reverse_iterator(to + n)).first.base();
            const auto from = std::size_t(first - piece.begin());
            std::copy(first, last, to + from);
            note_written(linear + std::uint32_t(from), std::size_t(last - first));
        }
        linear += std::uint32_t(n);
        bytes = bytes.subspan(n);
    }
}

std::uint32_t Memory::read32(std::uint32_t linear) const {
    return read16(linear) | (std::uint32_t{read16(linear + 2)} << 16);
}

void Memory::write32(std::uint32_t linear, std::uint32_t v) {
    write16(linear, std::uint16_t(v));
    write16(linear + 2, std::uint16_t(v >> 16));
}

}  // namespace slotdisk
