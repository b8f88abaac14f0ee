/*
 * Plays scripted characters and function keys into a LineEditor and checks its state, its text as
 * UTF-8 and its cursor. Each case builds a new editor, so nothing carries over between cases.
 */
#include "slotdisk/terminal/line_editor.hpp"

#include <curses.h>
#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace slotdisk::terminal {
namespace {

// Text is typed character by character; an int is a function key (KEY_*).
using Input = std::variant<std::u32string, int>;

// Does not stop once the line is accepted or cancelled, which lets a test check that later input
// changes nothing. The result is the state after the last input.
LineEditor::State play(LineEditor& editor, const std::vector<Input>& inputs) {
    for (const auto& in : inputs) {
        if (const auto* text = std::get_if<std::u32string>(&in))
            for (char32_t c : *text) editor.feed(std::uint32_t(c), false);
        else
            editor.feed(std::uint32_t(std::get<int>(in)), true);
    }
    return editor.state();
}

TEST(LineEditor, Editing) {
    // The cursor counts characters, not bytes: "bücher/£.img" ends at 12 though it takes 14 bytes
    // in UTF-8. Control characters stand in their own literals because a hex escape takes in
    // following hex digits: "\x01a" would be the single character 0x1A.
    const struct {
        std::vector<Input> inputs;
        std::string text;
        std::size_t cursor;
    } cases[] = {
        {{U"dos.img"}, "dos.img", 7},
        {{U"abc", KEY_LEFT, KEY_LEFT, U"X"}, "aXbc", 2},
        {{U"abc", U"\x7F"}, "ab", 2},
        {{U"abc", KEY_BACKSPACE, U"\b"}, "a", 1},
        {{U"abc", KEY_HOME, KEY_DC, KEY_END, U"d"}, "bcd", 3},
        {{U"abc", KEY_HOME, KEY_BACKSPACE, KEY_LEFT}, "abc", 0},
        {{U"abc", KEY_RIGHT, KEY_DC}, "abc", 3},
        {{U"junk", U"\x15", U"a.img"}, "a.img", 5},  // CTRL-U clears
        {{U"b", U"\x01", U"a", U"\x05", U"c"}, "abc", 3},
        {{U"bücher/£.img"}, "bücher/£.img", 12},
        {{U"a", KEY_F(5), KEY_UP, U"\x02"}, "a", 1},  // other keys do nothing
    };
    for (const auto& c : cases) {
        LineEditor editor;
        EXPECT_EQ(play(editor, c.inputs), LineEditor::State::editing) << c.text;
        EXPECT_EQ(editor.utf8(), c.text);
        EXPECT_EQ(editor.cursor(), c.cursor) << c.text;
    }
}

// Text after Enter must not alter the accepted line, and Enter after a cancel must not turn it
// into an accepted one.
TEST(LineEditor, EnterAcceptsEscCancelsAndTheLineThenStays) {
    for (const Input& enter : {Input(U"\r"), Input(KEY_ENTER)}) {
        LineEditor editor;
        EXPECT_EQ(play(editor, {U"a.img", enter, U"more"}), LineEditor::State::accepted);
        EXPECT_EQ(editor.utf8(), "a.img");
    }
    for (const char32_t cancel : {U'\x1B', U'\x03'}) {
        LineEditor editor;
        EXPECT_EQ(play(editor, {U"a.img", std::u32string(1, cancel), U"\r"}), LineEditor::State::cancelled);
    }
}

TEST(LineEditor, Utf8OfEveryLength) {
    // One character for each UTF-8 length, 1 to 4 bytes, ten bytes in total; U+00E9, for example,
    // becomes C3 A9.
    EXPECT_EQ(to_utf8(U"a\u00E9\u2590\U0001F600"), "a\xC3\xA9\xE2\x96\x90\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace slotdisk::terminal
