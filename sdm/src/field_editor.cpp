// The field editor behind the modify menu and the DOS commands screen:
// fixed-width fields anywhere on the screen, overwrite and insert typing,
// line splitting and line removal, until ESC.

#include "shell.hpp"

#include <algorithm>

namespace slotdisk::sdm {
namespace {

// Edits the texts in state_.fields in place until ESC, or until a key wait returns a flow that
// leaves the screen. For each key, dispatch changes the text or the position and returns a Next
// value, and the loop in edit uses that value to move the cursor or change field. A text keeps its
// full length while it is typed in, with empty_cell marking unused cells. When a help closes over
// the editor, the loop starts again at the first field with the typed text intact.
constexpr char ext_right = 'M', ext_left = 'K', ext_down = 'P', ext_up = 'H', ext_ins = 'R', ext_del = 'S';
constexpr char ext_shift_tab = 15;
constexpr std::string_view too_many = "Too many characters.  Please reenter.";

constexpr auto make_text_characters() {
    std::array<char, 96> set{};
    for (int c = 32; c <= 126; ++c) set[std::size_t(c - 32)] = char(c);
    // The loop ends with '~' at index 94, so index 95 is the one free slot for the character
    // outside the 32 to 126 range.
    set[95] = char(156);
    return set;
}
constexpr auto text_character_set = make_text_characters();

bool allowed_in(const EditField& field, const std::string& key) {
    return key.size() == 1 && field.allowed.find(key[0]) != std::string_view::npos;
}

// The first `length` bytes of `text` followed by empty cells.
std::string fitted(std::string text, std::size_t length) {
    text.resize(std::max(text.size(), length), char(empty_cell));
    text.resize(length);
    return text;
}

}  // namespace

std::string_view text_characters() { return {text_character_set.data(), text_character_set.size()}; }

void MenuShell::print_field(std::size_t f) {
    hide_cursor();
    const EditField& field = state_.fields[f];
    print_at(field.row, field.column, field.text);
}

// The position p counts from 1, so p = 1 puts the cursor on the field's own column. INT 10h
// function 01h takes the cursor's top line in CH and its bottom line in CL; a top line of 0 gives
// the tall cursor that marks insert mode.
void MenuShell::show_field_cursor(std::size_t f, std::size_t p) {
    const EditField& field = state_.fields[f];
    locate(field.row, field.column + int(p) - 1);
    Regs r;
    r.ax = 0x0100;
    const std::uint16_t top = state_.insert_mode ? 0 : state_.cursor_top_line;
    r.cx = std::uint16_t((top << 8) | state_.cursor_bottom_line);
    video(r);
}

Flow MenuShell::field_editor(EditorEntry entry) {
    std::vector<EditField>& fields = state_.fields;
    const std::size_t last = state_.last_field;
    const std::size_t first_shift = state_.first_shift_field;
    if (entry == EditorEntry::start) {
        // Stage 4 tells an open help that the field editor is waiting, so its ESC may close it. A
        // resumed editor skips this block and therefore keeps its insert mode.
        state_.input_stage = 4;
        state_.insert_mode = false;
        for (std::size_t f = 0; f <= last; ++f) print_field(f);
        enable_function_keys();
    }

    // The cell under the cursor is text[p - 1], and bound is the length of the current field. Both
    // must be set again whenever f moves to a field of another length.
    std::size_t f = 0, p = 1, bound = 0;
    bool tab_armed = false;
    std::ptrdiff_t armed_field = -1;
    // How the key just handled moves on.
    enum class Next { stay, advance, leave_forward, enter_field, end };

    const auto delete_at = [&](std::size_t at) {
        std::string& text = fields[f].text;
        // Dropping one character and refitting pulls the rest left: with five cells, deleting at 2
        // turns "ABCDE" into "ACDE" and one empty cell.
        text = fitted(text.substr(0, at - 1) + text.substr(at), text.size());
        print_field(f);
    };
    const auto insert_at = [&](std::size_t at, char c) {
        std::string& text = fields[f].text;
        // The character that no longer fits falls off the end: with five full cells, inserting X
        // at 2 turns "ABCDE" into "AXBCD".
        text = fitted(text.substr(0, at - 1) + c + text.substr(at - 1), text.size());
        print_field(f);
    };
    const auto overwrite_at = [&](std::size_t at, char c) {
        hide_cursor();
        fields[f].text[at - 1] = c;
        locate(fields[f].row, fields[f].column + int(at) - 1);
        print(std::string_view(&c, 1));
    };
    const auto previous_field = [&] {
        f = f == 0 ? last : f - 1;
        p = 1;
        bound = fields[f].length;
    };
    // Blanks up to the first empty cell at `e` and empty cells after it.
    const auto is_blank_line = [](const std::string& text, std::size_t e) {
        const auto empty_from = text.begin() + std::ptrdiff_t(e - 1);
        return std::all_of(text.begin(), empty_from, [](char c) { return c == ' '; }) &&
               std::all_of(empty_from, text.end(), [](char c) { return std::uint8_t(c) == empty_cell; });
    };

    // One key by the tables; `full_wait` is set when an overwrite filled
    // the field's last cell.
    const auto dispatch = [&](const std::string& key, bool& full_wait) -> Next {
        EditField& field = fields[f];
        const std::size_t length = field.length;
        if (key.size() == 2) {
            switch (key[1]) {
            case ext_right: {
                const std::size_t first_empty = field.text.find(char(empty_cell));
                // The index first_empty counts from 0 and p from 1. With "AB" typed, first_empty
                // is 2, so the cursor may go from 2 to 3, just behind the text, but not beyond.
                // The test against length keeps this key from leaving the field.
                const bool room = first_empty == std::string::npos || first_empty + 1 > p;
                return p < length && room ? Next::advance : Next::stay;
            }
            case ext_left:
                if (p > 1) --p;
                return Next::stay;
            case ext_down: return Next::leave_forward;
            case ext_shift_tab:
            case ext_up: previous_field(); return Next::stay;
            case ext_ins: state_.insert_mode = !state_.insert_mode; return Next::stay;
            case ext_del: {
                const std::size_t first_empty = field.text.find(char(empty_cell));
                // A line is removed only from first_shift on and only when it holds nothing but
                // leading blanks; otherwise DEL removes one character. The npos test has to come
                // before is_blank_line, because npos + 1 wraps to 0 and would put its iterator
                // before the text.
                if (f < first_shift || first_empty == std::string::npos || !is_blank_line(field.text, first_empty + 1)) {
                    delete_at(p);
                    return Next::stay;
                }
                // Going upwards reads each line before it is overwritten. The texts are copied
                // without refitting, so these fields need equal lengths.
                for (std::size_t k = f; k < last; ++k) {
                    fields[k].text = fields[k + 1].text;
                    print_field(k);
                }
                fields[last].text.assign(fields[last].length, char(empty_cell));
                print_field(last);
                p = 1;
                return Next::stay;
            }
            default: return Next::stay;
            }
        }
        if (allowed_in(field, key)) {
            if (!state_.insert_mode) {
                overwrite_at(p, key[0]);
                if (p < length) return Next::advance;
                // The cursor stays on the last cell instead of moving on, so a full field is not
                // left by typing alone in overwrite mode.
                full_wait = true;
                return Next::stay;
            }
            const bool last_empty = std::uint8_t(field.text[length - 1]) == empty_cell;
            // Inserting normally needs a free last cell, so nothing is lost. TAB lifts this for
            // the current field, and each further insert then pushes the last character out.
            if (last_empty || (tab_armed && armed_field == std::ptrdiff_t(f))) {
                insert_at(p, key[0]);
                return Next::advance;
            }
            return Next::stay;
        }
        switch (key[0]) {
        case esc: return Next::end;
        case enter:
            if (state_.insert_mode && f >= first_shift && f < last) {
                // Going downwards keeps each line intact until it has been copied. The old text of
                // the last field is dropped.
                for (std::size_t k = last; k > f + 1; --k) {
                    fields[k].text = fields[k - 1].text;
                    print_field(k);
                }
                // A copy is needed because both halves are cut from the same line. With "DIR A:"
                // and p = 5, this field keeps "DIR " and the next one gets "A:"; with p = 1 an
                // empty line opens above the text.
                const std::string text = field.text;
                fields[f + 1].text = fitted(text.substr(p - 1), fields[f + 1].length);
                print_field(f + 1);
                fields[f].text = fitted(text.substr(0, p - 1), length);
                print_field(f);
                ++f;
                p = 1;
                return Next::stay;
            }
            return Next::leave_forward;
        case backspace:
            if (p > 1) {
                --p;
                delete_at(p);
            }
            return Next::stay;
        case tab:
            if (!state_.insert_mode) return Next::leave_forward;
            tab_armed = true;
            armed_field = std::ptrdiff_t(f);
            return Next::stay;
        default: return Next::stay;
        }
    };

    const auto cursor_wait = [&] {
        show_field_cursor(f, p);
        // The message about a full field stays up until the next key arrives, and is then cleared
        // before that key is handled.
        Step<std::string> key = wait_key();
        if (key && state_.full_field_message) {
            clear_message_rows();
            state_.full_field_message = false;
        }
        return key;
    };

    // Keys until ESC.
    const auto edit = [&]() -> Flow {
        Next next = Next::enter_field;
        for (;;) {
            if (next == Next::enter_field) {
                tab_armed = false;
                armed_field = -1;
                p = 1;
                bound = fields[f].length;
            }
            Step<std::string> key = cursor_wait();
            if (!key) return key.flow();
            bool full_wait = false;
            next = dispatch(*key, full_wait);
            // The last cell written in overwrite mode: only ENTER (or a
            // key that moves or ends) gets past it.
            while (full_wait) {
                full_wait = false;
                show_field_cursor(f, p);
                key = wait_key();
                if (!key) return key.flow();
                if (key->size() == 1 && (*key)[0] == enter) {
                    next = Next::leave_forward;
                } else if (allowed_in(fields[f], *key)) {
                    // The extra character is not stored; the loop only shows the message and waits
                    // again.
                    state_.full_field_message = true;
                    clear_message_rows();
                    print_at(22, 22, too_many);
                    full_wait = true;
                } else {
                    if (state_.full_field_message) {
                        clear_message_rows();
                        state_.full_field_message = false;
                    }
                    next = dispatch(*key, full_wait);
                }
            }
            if (next == Next::end) return {};
            // Only an advance increments p. In a field of 25 cells, moving on from 24 gives 25 and
            // stays, while moving on from 25 gives 26 and falls through to the next field.
            if (next == Next::advance && ++p <= bound) next = Next::stay;
            if (next == Next::advance || next == Next::leave_forward) {
                armed_field = -1;
                clear_message_rows();
                state_.full_field_message = false;
                if (++f > last) {
                    f = 0;
                    enable_function_keys();
                }
                next = Next::enter_field;
            }
        }
    };
    for (Flow flow = edit(); flow.leaves(); flow = edit()) {
        if (!flow.resumes_input()) return flow;
        // A help closed over the editor: on again from field 0, as typed.
        f = 0;
    }

    // Reached only after ESC. Blanks at the end become empty cells, so "DIR" followed by two typed
    // blanks ends as "DIR" alone, while blanks before the last character remain.
    for (EditField& field : fields) {
        for (std::size_t i = field.text.size(); i > 0; --i) {
            char& c = field.text[i - 1];
            if (c != ' ' && std::uint8_t(c) != empty_cell) break;
            c = char(empty_cell);
        }
    }
    // Hidden; the next show_cursor has the usual shape again.
    hide_cursor();
    return {};
}

}  // namespace slotdisk::sdm
