#pragma once
// The keyboard's type-ahead buffer: keystrokes as (ASCII, scan code).

#include <cstdint>
#include <deque>
#include <optional>

namespace slotdisk {

struct Keystroke {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
    constexpr std::uint16_t word() const { return std::uint16_t((scan << 8) | ascii); }
    friend constexpr bool operator==(const Keystroke&, const Keystroke&) = default;
};

class Keyboard {
public:
    // As the PC's buffer: 15 keystrokes; further ones are dropped.
    static constexpr std::size_t capacity = 15;
    bool push(Keystroke k);
    std::optional<Keystroke> peek() const;
    std::optional<Keystroke> pop();
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    void clear() { queue_.clear(); }
    // Shift-state byte as INT 16h 02h reports it.
    std::uint8_t shift_flags = 0;

private:
    std::deque<Keystroke> queue_;
};

}  // namespace slotdisk
