#pragma once
// The real-mode address space.

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace slotdisk {

// A segment:offset address.
struct FarPtr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;

    // The sum is not cut to 20 bits: FFFF:0010 gives 0x100000 and the highest pair, FFFF:FFFF,
    // gives 0x10FFEF, still below storage_size.
    constexpr std::uint32_t linear() const { return (std::uint32_t{segment} << 4) + offset; }
    // The offset wraps within its segment and never carries into it: 1000:FFFF + 1 is 1000:0000.
    constexpr FarPtr operator+(std::uint16_t n) const { return {segment, std::uint16_t(offset + n)}; }
    // Compares segment, then offset, not the place meant: 0040:0000 and 0000:0400 are the same
    // byte but unequal here. Compare linear() to ask about the place.
    friend constexpr auto operator<=>(const FarPtr&, const FarPtr&) = default;
};

// An access past the end of the address space (a far pointer near FFFF:FFFF
// with a length that runs past it).
struct MemoryOutOfRange : std::out_of_range {
    using std::out_of_range::out_of_range;
};

// 1 MiB of real-mode memory. The 64 KiB above it (FFFF:0010 and up) are kept
// too, so any segment:offset pair can be addressed without wrapping.
class Memory {
public:
    static constexpr std::uint32_t size = 0x100000;
    static constexpr std::uint32_t storage_size = size + 0x10000;

    Memory();
    void clear();

    std::uint8_t read8(std::uint32_t linear) const { return bytes_[checked(linear, 1)]; }
    // A write that leaves a byte as it was is no write for the x86
    // emulator: what it translated from there still holds.
    void write8(std::uint32_t linear, std::uint8_t v) {
        std::uint8_t& b = bytes_[checked(linear, 1)];
        if (b == v) return;
        b = v;
        note_written(linear, 1);
    }
    std::uint16_t read16(std::uint32_t linear) const;
    void write16(std::uint32_t linear, std::uint16_t v);
    std::uint32_t read32(std::uint32_t linear) const;
    void write32(std::uint32_t linear, std::uint32_t v);
    FarPtr read_far(std::uint32_t linear) const { return {read16(linear + 2), read16(linear)}; }
    void write_far(std::uint32_t linear, FarPtr p) { write16(linear, p.offset); write16(linear + 2, p.segment); }

    std::uint8_t read8(FarPtr p) const { return read8(p.linear()); }
    void write8(FarPtr p, std::uint8_t v) { write8(p.linear(), v); }
    std::uint16_t read16(FarPtr p) const { return read16(p.linear()); }
    void write16(FarPtr p, std::uint16_t v) { write16(p.linear(), v); }

    std::span<std::uint8_t> span(std::uint32_t linear, std::size_t n) {
        checked(linear, n);
        note_written(linear, n);
        return {bytes_.get() + linear, n};
    }
    std::span<const std::uint8_t> span(std::uint32_t linear, std::size_t n) const {
        return {bytes_.get() + checked(linear, n), n};
    }
    std::span<std::uint8_t> span(FarPtr p, std::size_t n) { return span(p.linear(), n); }
    // Copies bytes in; only the pages they change count as written (a
    // program loaded again where it ran keeps its translated code).
    void store(std::uint32_t linear, std::span<const std::uint8_t> bytes);
    void store(FarPtr p, std::span<const std::uint8_t> bytes) { store(p.linear(), bytes); }
    std::span<const std::uint8_t> span(FarPtr p, std::size_t n) const { return span(p.linear(), n); }

    // The whole store, for the x86 emulator to map.
    std::uint8_t* data() { return bytes_.get(); }

    // What was written through this class (not through data()) since the
    // last call, as one range [from, to) a page: the x86 emulator drops the
    // code it translated from there, and keeps the rest of the page's (a
    // program's PSP and its first code share a page, and DOS writes the PSP
    // at each file it opens).
    static constexpr std::uint32_t page_size = 0x1000;
    template <class F>
    void take_written(F&& each) {
        for (std::size_t i = 0; i < written_count_; ++i) {
            const std::uint16_t page = written_pages_[i];
            Written& w = written_[page];
            const auto first = std::uint32_t(page) * page_size;
            each(first + w.from, first + w.to);
            w = {};
        }
        written_count_ = 0;
    }

private:
    static std::uint32_t checked(std::uint32_t linear, std::size_t n);
    void note_written(std::uint32_t linear, std::size_t n) {
        if (n == 0) return;
        const std::uint32_t last = linear + std::uint32_t(n) - 1;
        for (std::uint32_t page = linear / page_size; page <= last / page_size; ++page) {
            const std::uint32_t first = page * page_size;
            const auto from = std::uint16_t(std::max(linear, first) - first);
            const auto to = std::uint16_t(std::min(last, first + page_size - 1) - first + 1);
            Written& w = written_[page];
            if (w.to == 0) {
                w = {from, to};
                written_pages_[written_count_++] = std::uint16_t(page);
            } else {
                w.from = std::min(w.from, from);
                w.to = std::max(w.to, to);
            }
        }
    }
    struct Written {
        std::uint16_t from = 0, to = 0;  // to == 0: nothing
    };
    std::unique_ptr<std::uint8_t[]> bytes_;
    static constexpr std::size_t pages = storage_size / page_size;
    std::array<Written, pages> written_{};
    // The pages written, in the order of their first write since the last take.
    std::array<std::uint16_t, pages> written_pages_{};
    std::size_t written_count_ = 0;
};

// Fixed places in low memory.
namespace bda {
// These are linear addresses in the BIOS data area at segment 0040, so 0x410 is 0040:0010.
inline constexpr std::uint32_t equipment_word = 0x410;
inline constexpr std::uint32_t memory_size_kb = 0x413;
inline constexpr std::uint32_t keyboard_flags = 0x417;
inline constexpr std::uint32_t diskette_status = 0x441;
inline constexpr std::uint32_t video_mode = 0x449;
inline constexpr std::uint32_t video_columns = 0x44A;
inline constexpr std::uint32_t video_page_size = 0x44C;
inline constexpr std::uint32_t cursor_positions = 0x450;  // 8 pages, column then row
inline constexpr std::uint32_t cursor_shape = 0x460;      // end line, then start line
inline constexpr std::uint32_t active_page = 0x462;
inline constexpr std::uint32_t crtc_port = 0x463;
inline constexpr std::uint32_t timer_ticks = 0x46C;
inline constexpr std::uint32_t reset_flag = 0x472;
inline constexpr std::uint32_t fixed_disk_status = 0x474;
inline constexpr std::uint32_t fixed_disk_count = 0x475;
inline constexpr std::uint32_t video_rows_minus_one = 0x484;
}  // namespace bda

inline constexpr std::uint16_t warm_restart_flag = 0x1234;
inline constexpr FarPtr restart_entry{0xFFFF, 0x0000};

}  // namespace slotdisk
