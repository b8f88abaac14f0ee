/*
 * Checks how host input, given as a code and a flag, becomes PC keystrokes or other kinds of
 * HostKey, and how raw escape sequences become curses key codes. Most tests walk a table of cases,
 * while two walk the key tables themselves for named keys that cannot be typed and for repeated
 * codes. The tests share no state, so they can run in any order.
 */
#include "slotdisk/terminal/keymap.hpp"

#include "slotdisk/bios/keys.hpp"

#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>

namespace slotdisk::terminal {
namespace {

using Kind = HostKey::Kind;

// The flag is needed because curses key codes and characters overlap as numbers: KEY_UP is 0x103,
// which is also the character U+0103.
struct HostInput {
    std::uint32_t code;
    bool function_key;
};
constexpr HostInput fn(int code) { return {std::uint32_t(code), true}; }
constexpr HostInput ch(char32_t c) { return {std::uint32_t(c), false}; }

HostKey translate(HostInput in) { return translate_key(in.code, in.function_key); }
HostKey pc_key(std::uint8_t ascii, std::uint8_t scan) { return {Kind::keystroke, {ascii, scan}}; }

// Host keys that must type the PC keys the script language names.
TEST(KeyMap, NamedPcKeysComeFromTheirHostKeys) {
    const struct {
        HostInput in;
        std::string_view name;
    } cases[] = {
        {ch(U'\r'), "ENTER"},      {fn(KEY_ENTER), "ENTER"}, {ch(U'\n'), "ENTER"},       {ch(0x1B), "ESC"},
        {ch(U'\t'), "TAB"},        {fn(KEY_BTAB), "SHIFT-TAB"}, {ch(0x7F), "BACKSPACE"}, {ch(0x08), "BACKSPACE"},
        {fn(KEY_BACKSPACE), "BACKSPACE"}, {ch(U' '), "SPACE"}, {fn(KEY_UP), "UP"},      {fn(KEY_DOWN), "DOWN"},
        {fn(KEY_LEFT), "LEFT"},    {fn(KEY_RIGHT), "RIGHT"}, {fn(KEY_IC), "INS"},        {fn(KEY_DC), "DEL"},
        {fn(KEY_HOME), "HOME"},    {fn(KEY_END), "END"},     {fn(KEY_PPAGE), "PGUP"},    {fn(KEY_NPAGE), "PGDN"},
        {fn(KEY_A1), "HOME"},      {fn(KEY_C3), "PGDN"},     {fn(KEY_SLEFT), "LEFT"},    {fn(KEY_SDC), "DEL"},
        {fn(KEY_F(1)), "F1"},      {fn(KEY_F(2)), "F2"},     {fn(KEY_F(3)), "F3"},       {fn(KEY_F(4)), "F4"},
        {fn(KEY_F(5)), "F5"},      {fn(KEY_F(6)), "F6"},     {fn(KEY_F(7)), "F7"},       {fn(KEY_F(8)), "F8"},
        {fn(KEY_F(9)), "F9"},      {fn(KEY_F(10)), "F10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = key_by_name(c.name);
        // Must be an ASSERT: the next check dereferences the optional, which is undefined when the
        // name is unknown. A failure here ends the whole test, so later cases do not run.
        ASSERT_TRUE(expected.has_value());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(translate(c.in), (HostKey{Kind::keystroke, *expected}));
    }
}

// Starts from the names rather than from host keys, so a newly named key with no way to type it
// fails here even if nobody adds a case above.
TEST(KeyMap, EveryNamedPcKeyCanBeTyped) {
    std::set<std::uint16_t> reachable;
    for (const auto& m : key_code_table())
        if (m.key.kind == Kind::keystroke) reachable.insert(m.key.key.word());
    // Only 7-bit characters are tried, so a named key reachable solely through a character from
    // 0x80 up would count as missing.
    for (char32_t c = 0; c < 0x80; ++c)
        if (const HostKey k = translate(ch(c)); k.kind == Kind::keystroke) reachable.insert(k.key.word());
    for (const auto& named : named_keys()) EXPECT_TRUE(reachable.contains(named.key.word())) << named.name;
}

TEST(KeyMap, CharactersAndModifiedKeys) {
    // Curses numbers modified function keys in blocks of twelve: KEY_F(13) is 12 + 1, SHIFT-F1,
    // and KEY_F(22) is 12 + 10, SHIFT-F10. Scan codes run on within a block, so F22 gives 0x54 + 9
    // = 0x5D. A control character keeps its letter's scan code: 0x01 and 'a' both carry 0x1E. An
    // output of {} expects a default-constructed HostKey.
    const struct {
        HostInput in;
        HostKey out;
    } cases[] = {
        {ch(U'a'), pc_key(0x61, 0x1E)},
        {ch(U'A'), pc_key(0x41, 0x1E)},
        {ch(U'1'), pc_key(0x31, 0x02)},
        {ch(U'!'), pc_key(0x21, 0x02)},
        {ch(U'\\'), pc_key(0x5C, 0x2B)},
        {ch(0x01), pc_key(0x01, 0x1E)},       // CTRL-A
        {ch(0x1A), pc_key(0x1A, 0x2C)},       // CTRL-Z reaches the PC, not the host's job control
        {ch(0x13), pc_key(0x13, 0x1F)},       // CTRL-S, not flow control
        {ch(0x00), pc_key(0x00, 0x03)},       // CTRL-@: never the zero keystroke CTRL-BREAK leaves
        {ch(0x1D), pc_key(0x1D, 0x1B)},       // CTRL-]
        {ch(U'£'), pc_key(0x9C, 0x00)},
        {ch(U'▐'), pc_key(0xDE, 0x00)},
        {ch(U'é'), pc_key(0x82, 0x00)},
        {ch(U'中'), {}},                       // no PC character looks like it
        {ch(0x03), {Kind::ctrl_break, {}}},  // CTRL-C
        {fn(KEY_F(12)), {Kind::hot_keys, {}}},
        {fn(KEY_RESIZE), {Kind::resize, {}}},
        {fn(KEY_F(11)), {}},
        {fn(KEY_MOUSE), {}},
        {fn(KEY_F(13)), pc_key(0x00, 0x54)},  // SHIFT-F1
        {fn(KEY_F(22)), pc_key(0x00, 0x5D)},  // SHIFT-F10
        {fn(KEY_F(25)), pc_key(0x00, 0x5E)},  // CTRL-F1
        {fn(KEY_F(34)), pc_key(0x00, 0x67)},  // CTRL-F10
        {fn(KEY_F(49)), pc_key(0x00, 0x68)},  // ALT-F1
        {fn(KEY_F(58)), pc_key(0x00, 0x71)},  // ALT-F10
    };
    for (const auto& c : cases) {
        // Printed in hex to match the table; the suffix tells a key code from a character of the
        // same number.
        SCOPED_TRACE(testing::Message() << std::hex << "code " << c.in.code << (c.in.function_key ? " (key)" : ""));
        EXPECT_EQ(translate(c.in), c.out);
    }
}

// Keys follow the order of the number row, so '0' comes after '9' as F10, then '-' and '=' give
// F11 and F12. Other characters, a second escape included, must give no key.
TEST(KeyMap, NumberRowAfterEscapeIsAFunctionKey) {
    const struct {
        char32_t c;
        std::optional<int> code;
    } cases[] = {
        {U'1', KEY_F(1)}, {U'5', KEY_F(5)}, {U'7', KEY_F(7)}, {U'9', KEY_F(9)}, {U'0', KEY_F(10)},
        {U'-', KEY_F(11)}, {U'=', KEY_F(12)}, {U'q', std::nullopt}, {U'[', std::nullopt}, {0x1B, std::nullopt},
    };
    // The cast is needed because C++20 deletes streaming a char32_t to a narrow stream.
    for (const auto& c : cases) EXPECT_EQ(number_row_function_key(c.c), c.code) << char(c.c);
}

// What xterm and the VT220 send for keys a vt100 or ansi entry lacks:
// known ones become their keys, the rest nothing (never their characters).
TEST(KeyMap, EscapeSequencesTerminfoDoesNotName) {
    // The body leaves out the leading escape. The numbers have gaps, so no single offset works: 11
    // is F1, 18 is F7 and 24 is F12. A modifier after the semicolon is dropped, so "[6;5~" is
    // still KEY_NPAGE, yet "[12A" is rejected although "[A" is KEY_UP.
    const struct {
        std::string_view body;
        std::optional<int> code;
    } cases[] = {
        {"[24~", KEY_F(12)}, {"[23~", KEY_F(11)}, {"[15~", KEY_F(5)}, {"[18~", KEY_F(7)}, {"[11~", KEY_F(1)},
        {"[21~", KEY_F(10)}, {"[3~", KEY_DC}, {"[2~", KEY_IC}, {"[5~", KEY_PPAGE}, {"[6;5~", KEY_NPAGE},
        {"[A", KEY_UP}, {"OD", KEY_LEFT}, {"[1;5C", KEY_RIGHT}, {"OP", KEY_F(1)}, {"OS", KEY_F(4)},
        {"[[A", KEY_F(1)}, {"[[E", KEY_F(5)}, {"[Z", KEY_BTAB},
        {"[99~", std::nullopt}, {"[2x~", std::nullopt}, {"[", std::nullopt}, {"[12A", std::nullopt},
        {"Ox", std::nullopt}, {"[?1;2c", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_sequence_key(c.body), c.code) << c.body;

    EXPECT_FALSE(ends_escape_sequence("[", U'2'));
    EXPECT_FALSE(ends_escape_sequence("[2", U'4'));
    EXPECT_TRUE(ends_escape_sequence("[24", U'~'));
    // A second '[' must not end the sequence, or "[[A" would be cut short and its 'A' left over as
    // a typed character.
    EXPECT_FALSE(ends_escape_sequence("[", U'['));
    EXPECT_TRUE(ends_escape_sequence("[[", U'A'));
    EXPECT_TRUE(ends_escape_sequence("O", U'P'));
}

// insert reports false for a code already in the set; a repeated code would give one host key two
// competing entries.
TEST(KeyMap, EachHostKeyCodeAppearsOnce) {
    std::set<int> seen;
    for (const auto& m : key_code_table()) EXPECT_TRUE(seen.insert(m.code).second) << "code " << m.code;
}

}  // namespace
}  // namespace slotdisk::terminal
