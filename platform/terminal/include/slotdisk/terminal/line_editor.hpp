#pragma once
// One line of text typed on the status line (a diskette image's file name).

#include <cstdint>
#include <string>
#include <string_view>

namespace slotdisk::terminal {

class LineEditor {
public:
    enum class State : std::uint8_t { editing, accepted, cancelled };

    explicit LineEditor(std::u32string text = {}) : text_(std::move(text)), cursor_(text_.size()) {}

    // One key as wget_wch reports it (see translate_key). Printable characters
    // insert at the cursor; BACKSPACE, DEL, LEFT, RIGHT, HOME, END, CTRL-U
    // (clear), ENTER (accept) and ESC (cancel) edit.
    State feed(std::uint32_t code, bool function_key);

    State state() const { return state_; }
    const std::u32string& text() const { return text_; }
    std::size_t cursor() const { return cursor_; }
    std::string utf8() const;

private:
    std::u32string text_;
    std::size_t cursor_;
    State state_ = State::editing;
};

std::string to_utf8(std::u32string_view text);
// A byte that is not UTF-8 becomes U+FFFD.
std::u32string from_utf8(std::string_view utf8);

}  // namespace slotdisk::terminal
