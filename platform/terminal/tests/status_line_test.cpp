/*
 * Pins down the wording and exact width of the terminal's status line, hot key menu and panels by
 * calling the layout functions with made-up drive states, messages and image names. Widths are
 * counted with utf8_length, in characters and not bytes, so accented names test that cutting and
 * padding agree with what the screen shows. Wording is often matched as a substring, which leaves
 * padding free to move; whole strings are compared where the exact fit is the point. The tests
 * share two small builders but no state, so they can run in any order.
 */
#include "slotdisk/terminal/status_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace slotdisk::terminal {
namespace {

using controls::DriveState;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Only A can be write-protected here; B is given as unprotected. An empty name stands for a drive
// with no diskette.
StatusInfo two_drives(std::string a, bool a_protected, std::string b, std::string message = "") {
    return {{{'A', std::move(a), a_protected}, {'B', std::move(b), false}}, std::move(message)};
}
StatusInfo one_drive(std::string a, std::string message = "") { return {{{'A', std::move(a), false}}, std::move(message)}; }

// An empty drive reads "no diskette" with no protection mark, even when its flag is set, as the
// third case checks.
TEST(StatusLine, FillsTheWidthAndShowsEveryDriveAndTheHotKeys) {
    const struct {
        StatusInfo info;
        std::string_view must_show;
    } cases[] = {
        {two_drives("dos.img", false, ""), "A: dos.img  B: no diskette"},
        {two_drives("dos.img", true, "blank.img"), "A: dos.img [write-protected]  B: blank.img"},
        {two_drives("", true, "blank.img"), "A: no diskette  B: blank.img"},
        {one_drive("dos.img", "halted: no bootable disk"), "halted: no bootable disk"},
        {two_drives("bücher-und-bände.img", true, "", "A: bücher-und-bände.img inserted"), "[write-protected]  B:"},
        {two_drives("dos.img", true, "", "F1-F12: ESC 1-9 0 - ="), "B: no diskette | F1-F12: ESC 1-9 0 - ="},
    };
    for (const int width : {80, 132, 100}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << width << " " << c.must_show);
            const std::string line = status_line(c.info, width);
            // Equality, not an upper limit: a short line must be padded out to the last column.
            EXPECT_EQ(utf8_length(line), width);
            EXPECT_THAT(line, HasSubstr(std::string(c.must_show)));
            EXPECT_THAT(line, HasSubstr("F12"));
        }
    }
}

// Room is given up in order: first the hint gets shorter wording, then the message is cut, and the
// drives keep theirs. In the first check the drives take 45 columns, the separator 3, the message
// 21 and the shortest hint 11, which makes 80.
TEST(StatusLine, TheHintShrinksForTheMessageAndTheMessageIsCutLastWithAMark) {
    // A new machine's first line, whole at 80 columns.
    EXPECT_EQ(status_line(two_drives("dos.img", true, "", "F1-F12: ESC 1-9 0 - ="), 80),
              " A: dos.img [write-protected]  B: no diskette | F1-F12: ESC 1-9 0 - = F12: keys ");
    EXPECT_THAT(status_line(two_drives("dos.img", false, ""), 130),
                HasSubstr("F12 or ESC then =: i insert A, b insert B"));
    EXPECT_THAT(status_line(one_drive("dos.img"), 90), HasSubstr("F12 or ESC then =: i insert, e eject"));
    // The drives leave 35 of the 80 columns, so the hint falls back to its 32 columns of bare key
    // letters.
    EXPECT_THAT(status_line(two_drives("dos.img", true, ""), 80), HasSubstr("F12 or ESC then =: i b e w s r q"));

    // 211 characters, too long for every width used in this test.
    const std::string long_message = "A: " + std::string(200, 'x') + " the end";
    const std::string cut = status_line(two_drives("dos.img", false, "", long_message), 80);
    EXPECT_EQ(utf8_length(cut), 80);
    EXPECT_THAT(cut, HasSubstr(" A: dos.img  B: no diskette | A: xxx")) << "every drive keeps its words";
    // The cut mark stands right before the shortest hint, so the hint is not pushed off by the
    // message.
    EXPECT_THAT(cut, HasSubstr("x… F12: keys"));
    // A line break in a message becomes a space, as the status line has one row.
    EXPECT_THAT(status_line(one_drive("a.img", "two\nlines"), 80), HasSubstr("two lines"));
    // Whatever the room, one wording for each state.
    for (const int width : {40, 80, 200})
        for (const auto& message : {std::string(), long_message}) {
            // At 40 columns even the drives' 45 do not fit, and still no abbreviated wording may
            // appear.
            const std::string line = status_line(two_drives("dos.img", true, "", message), width);
            EXPECT_THAT(line, Not(HasSubstr("empty")));
            EXPECT_THAT(line, Not(HasSubstr("[protected]")));
            EXPECT_THAT(line, Not(HasSubstr("F12/ESC")));
        }
}

TEST(StatusLine, MenuOffersDriveBOnlyWhenFittedAndSaysWhichKeysAsk) {
    EXPECT_THAT(status_line(one_drive("a.img"), 80), Not(HasSubstr("insert B")));
    const std::string one = hot_key_menu(1, false, 80);
    for (const char* item : {"i insert A", "e eject A", "w protect A"}) EXPECT_THAT(one, HasSubstr(item));
    EXPECT_THAT(one, Not(HasSubstr("insert B")));
    for (const bool status_key : {false, true}) {
        const std::string menu = hot_key_menu(2, status_key, 80);
        EXPECT_EQ(utf8_length(menu), 80);
        for (const char* item : {"i insert A", "b insert B", "e eject", "w protect", "s shot", "r reset", "q quit"})
            EXPECT_THAT(menu, HasSubstr(item));
        // At 80 columns the longer eject wording and the "l line" item exclude each other: the
        // first must be there exactly when the second is not.
        EXPECT_EQ(menu.find("e eject A/B") != std::string::npos, !status_key) << "when it fits";
        EXPECT_EQ(menu.find("l line") != std::string::npos, status_key);
    }
    EXPECT_THAT(hot_key_menu(2, false, 120), HasSubstr("r CTRL-ALT-DEL"));
    EXPECT_THAT(hot_key_menu(2, false, 120), HasSubstr("ESC back"));
    // More than two drives are named as a range.
    EXPECT_THAT(hot_key_menu(4, true, 100), HasSubstr("i insert A-D"));
}

TEST(StatusLine, NarrowWidthsStillFitExactly) {
    for (const int width : {0, 1, 5, 12, 30})
        EXPECT_EQ(utf8_length(status_line(two_drives("dos.img", true, "b.img", "some message"), width)), width)
            << width;
    // Each pound sign is two bytes in UTF-8, so cutting by bytes would leave one sign instead of
    // two.
    EXPECT_EQ(fit("£££", 2), "££");
    EXPECT_EQ(fit("ab", 4), "ab  ");
}

TEST(Panels, WrapBreaksBetweenWordsAndCutsAWordLongerThanALine) {
    // The third argument indents every line after the first, and the indent counts towards the
    // width: "  three" is 7 columns, and " four" would make it 12, over 9.
    EXPECT_THAT(wrap("one two three four", 9, 2), ElementsAre("one two", "  three", "  four"));
    // The rest of a split word shares its line with the next word when both fit.
    EXPECT_THAT(wrap("abcdefghij k", 4), ElementsAre("abcd", "efgh", "ij k"));
    EXPECT_THAT(wrap("", 10), ElementsAre());
    // "größer" is 6 characters but 8 bytes, so it must stay whole at width 6.
    EXPECT_THAT(wrap("größer als", 6), ElementsAre("größer", "als"));
}

TEST(Panels, MessagePanelKeepsTheNewestWholeMessagesThatFit) {
    const std::vector<std::string> messages = {"first", "second", std::string(70, 'x') + " end"};
    // The heading takes one row, "second" one and the newest message two, so "first" is dropped.
    // The 70 x's split into 39 after a one-column margin and 31 after a five-column one.
    EXPECT_THAT(message_panel(messages, 40, 4),
                ElementsAre(HasSubstr("Messages"), " second" + std::string(33, ' '), " " + std::string(39, 'x'),
                            "     " + std::string(31, 'x') + " end"));
    for (const auto& line : message_panel(messages, 40, 10)) EXPECT_EQ(utf8_length(line), 40);
    // With no messages there is not even a heading.
    EXPECT_THAT(message_panel({}, 40, 5), ElementsAre());
}

TEST(Panels, ImagePanelShowsTheNamesThatStartAsTyped) {
    const std::vector<std::string> names = {"blank.img", "disk1.img", "disk2.img", "dos.img"};
    const auto all = image_panel(names, "", 60, 10);
    // ASSERT stops the test here, since the next lines index both rows.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_THAT(all[0], HasSubstr("TAB completes"));
    EXPECT_THAT(all[1], HasSubstr(" blank.img  disk1.img  disk2.img  dos.img"));
    EXPECT_THAT(image_panel(names, "di", 40, 10), ElementsAre(HasSubstr("start with \"di\""), HasSubstr("disk1.img  disk2.img")));
    // The heading itself wraps, and a name that matches nothing can still be entered.
    EXPECT_THAT(image_panel(names, "x", 40, 10),
                ElementsAre(" No image in the machine folder starts  ", HasSubstr(" with \"x\"; ENTER takes it as a")));
    EXPECT_THAT(image_panel({}, "", 80, 10).front(), HasSubstr("no diskette image"));
    // Two names need 21 columns and only 16 are there, so one name is shown and the last row
    // counts the other three.
    const auto few = image_panel(names, "", 16, 3);
    EXPECT_THAT(few, ElementsAre(HasSubstr("Images"), HasSubstr("blank.img"), HasSubstr("… and 3 more")));
}

TEST(Panels, TabCompletesAUniqueNameOrTheSharedStart) {
    // "ö" and "ü" begin with the same UTF-8 byte, so a shared start compared by bytes would end in
    // the middle of a character.
    const std::vector<std::string> names = {"blank.img", "disk1.img", "disk2.img", "dos.img", "größe.img", "grün.img"};
    const struct {
        std::string_view typed;
        std::optional<std::string> completed;
    } cases[] = {
        {"b", "blank.img"}, {"di", "disk"}, {"disk", std::nullopt}, {"d", std::nullopt},
        {"x", std::nullopt}, {"blank.img", std::nullopt}, {"g", "gr"},  // never half of "ö" or "ü"
    };
    // nullopt means there is nothing to add: no name matches, the name is already whole, or the
    // matches part right after what was typed, as "disk1.img" and "dos.img" do after "d".
    for (const auto& c : cases) EXPECT_EQ(complete(names, c.typed), c.completed) << c.typed;
}

}  // namespace
}  // namespace slotdisk::terminal
