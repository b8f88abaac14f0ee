/*
 * Edits one typed line key by key and converts text between UTF-8 and code points. feed changes
 * the text and cursor until a key accepts or cancels the line; from then on it returns that final
 * state and leaves the text alone. The text is held as whole code points, so cursor steps and
 * deletions do not split one; bytes appear at the edges, through to_utf8 and from_utf8.
 */
#include "slotdisk/terminal/line_editor.hpp"

#include "slotdisk/bios/cp437.hpp"

#include <curses.h>

namespace slotdisk::terminal {

LineEditor::State LineEditor::feed(std::uint32_t code, bool function_key) {
    if (state_ != State::editing) return state_;
    // Curses key codes and characters overlap in number: KEY_LEFT is 260, which as a character is
    // U+0104, so the flag has to pick the table.
    if (function_key) {
        switch (code) {
        case KEY_ENTER: state_ = State::accepted; break;
        case KEY_BACKSPACE:
            if (cursor_ > 0) text_.erase(--cursor_, 1);
            break;
        case KEY_DC:
            if (cursor_ < text_.size()) text_.erase(cursor_, 1);
            break;
        case KEY_LEFT:
            if (cursor_ > 0) --cursor_;
            break;
        case KEY_RIGHT:
            if (cursor_ < text_.size()) ++cursor_;
            break;
        case KEY_HOME: cursor_ = 0; break;
        case KEY_END: cursor_ = text_.size(); break;
        default: break;
        }
        return state_;
    }
    switch (code) {
    case '\r':
    case '\n': state_ = State::accepted; break;
    case 0x1B:
    case 0x03: state_ = State::cancelled; break;
    case 0x08:
    case 0x7F:
        if (cursor_ > 0) text_.erase(--cursor_, 1);
        break;
    case 0x15:  // CTRL-U
        text_.clear();
        cursor_ = 0;
        break;
    case 0x01: cursor_ = 0; break;             // CTRL-A
    case 0x05: cursor_ = text_.size(); break;  // CTRL-E
    default:
        if (code >= 0x20 && code != 0x7F && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            text_.insert(cursor_++, 1, char32_t(code));
        break;
    }
    return state_;
}

std::string LineEditor::utf8() const { return to_utf8(text_); }

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) append_utf8(out, c);
    return out;
}

// The lead byte gives the length and the first bits; each following byte adds six more: C3h A9h
// gives 3, then 3 * 64 + 29h = E9h (é). A malformed or cut-short sequence becomes U+FFFD and skips
// one byte only, so an "a" right after a stray C3h is kept.
std::u32string from_utf8(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out += valid ? c : U'\uFFFD';
        i += valid ? length : 1;
    }
    return out;
}

}  // namespace slotdisk::terminal
