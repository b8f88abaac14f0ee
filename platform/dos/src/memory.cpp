// Memory services (48h-4Ah) over a simple arena of conventional memory.

#include "kernel.hpp"

namespace slotdisk::dos {

// --- Arena ---------------------------------------------------------------------

void Arena::reset(std::uint16_t first, std::uint16_t end) {
    // A block is keyed by the segment of its data, and the paragraph just below that is its
    // header. first is where the lowest header may go, end the first paragraph past the arena.
    blocks_.clear();
    first_ = first;
    end_ = end;
}

std::uint32_t Arena::limit_after(std::uint16_t segment) const {
    auto next = blocks_.upper_bound(segment);
    return next == blocks_.end() ? end_ : std::uint32_t(next->first - 1);
}

// First fit in address order. In an empty arena from 0600h, a request for 10h paragraphs puts the
// header at 0600h and returns 0601h; the cursor then stands at 0611h, so the next block starts at
// 0612h.
std::optional<std::uint16_t> Arena::allocate(std::uint16_t paragraphs, std::uint16_t owner) {
    std::uint32_t cursor = first_;  // the next free header paragraph
    auto fits = [&](std::uint32_t limit) { return limit > cursor && limit - cursor - 1 >= paragraphs; };
    for (const auto& [segment, block] : blocks_) {
        if (fits(segment - 1u)) break;
        cursor = std::uint32_t(segment) + block.paragraphs;
    }
    if (!fits(limit_after(std::uint16_t(cursor)))) return std::nullopt;
    const auto segment = std::uint16_t(cursor + 1);
    blocks_[segment] = {paragraphs, owner};
    return segment;
}

// Measures gaps as allocate does, less one paragraph for the header, so a nonzero result is a size
// allocate can give. An empty arena from 0600h to A000h yields 99FFh.
std::uint16_t Arena::largest() const {
    std::uint32_t best = 0, cursor = first_;
    auto consider = [&](std::uint32_t limit) {
        if (limit > cursor + 1) best = std::max(best, limit - cursor - 1);
    };
    for (const auto& [segment, block] : blocks_) {
        consider(segment - 1u);
        cursor = std::uint32_t(segment) + block.paragraphs;
    }
    consider(end_);
    return std::uint16_t(std::min<std::uint32_t>(best, 0xFFFF));
}

bool Arena::free(std::uint16_t segment) { return blocks_.erase(segment) == 1; }

// An empty result means success; a number is the most the block could have. The block never moves,
// and a refusal leaves its size as it was. An unknown segment gives 0, which is why svc_resize
// asks size_of first.
std::optional<std::uint16_t> Arena::resize(std::uint16_t segment, std::uint16_t paragraphs) {
    auto it = blocks_.find(segment);
    if (it == blocks_.end()) return 0;
    const std::uint32_t most = std::min<std::uint32_t>(limit_after(segment) - segment, 0xFFFF);
    if (paragraphs > most) return std::uint16_t(most);
    it->second.paragraphs = paragraphs;
    return std::nullopt;
}

std::optional<std::uint16_t> Arena::size_of(std::uint16_t segment) const {
    auto it = blocks_.find(segment);
    if (it == blocks_.end()) return std::nullopt;
    return it->second.paragraphs;
}

void Arena::set_owner(std::uint16_t segment, std::uint16_t owner) {
    if (auto it = blocks_.find(segment); it != blocks_.end()) it->second.owner = owner;
}

void Arena::free_owned_by(std::uint16_t owner) {
    std::erase_if(blocks_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

// --- services --------------------------------------------------------------------

void Kernel::reset_memory() {
    // A kilobyte is 64 paragraphs: 640 KB gives A000h, which is also the cap, since video memory
    // begins there.
    const std::uint32_t top = std::uint32_t(mem.read16(bda::memory_size_kb)) * 64u;
    arena.reset(arena_first_segment, std::uint16_t(std::min<std::uint32_t>(top, 0xA000)));
}

void Kernel::svc_allocate(Regs& r) {
    if (auto segment = arena.allocate(r.bx, current_psp)) {
        r.ax = *segment;
        return succeed(r);
    }
    // Programs ask for FFFFh paragraphs to learn this number; with the arena ending at A000h or
    // lower, that request cannot succeed.
    r.bx = arena.largest();
    fail(r, DosError::insufficient_memory);
}

void Kernel::svc_free(Regs& r) {
    if (!arena.free(r.es)) return fail(r, DosError::invalid_block);
    succeed(r);
}

void Kernel::svc_resize(Regs& r) {
    if (!arena.size_of(r.es)) return fail(r, DosError::invalid_block);
    if (auto most = arena.resize(r.es, r.bx)) {
        r.bx = *most;
        return fail(r, DosError::insufficient_memory);
    }
    succeed(r);
}

void Kernel::register_memory_services() {
    services[0x48] = &Kernel::svc_allocate;
    services[0x49] = &Kernel::svc_free;
    services[0x4A] = &Kernel::svc_resize;
}

}  // namespace slotdisk::dos
