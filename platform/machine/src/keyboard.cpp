/*
 * Queues keystrokes in order of arrival, up to a fixed capacity. A full queue refuses the new key
 * and keeps the old ones.
 */
#include "slotdisk/machine/keyboard.hpp"

namespace slotdisk {

bool Keyboard::push(Keystroke k) {
    if (queue_.size() >= capacity) return false;
    queue_.push_back(k);
    return true;
}

std::optional<Keystroke> Keyboard::peek() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front();
}

std::optional<Keystroke> Keyboard::pop() {
    if (queue_.empty()) return std::nullopt;
    Keystroke k = queue_.front();
    queue_.pop_front();
    return k;
}

}  // namespace slotdisk
