#include "demo_pace.hpp"

#include <gtest/gtest.h>

namespace slotdisk::app {
namespace {

using std::chrono::milliseconds;

TEST(DemoPace, ReadingTimeFollowsTheTextsLengthWithinLeastAndMost) {
    const struct {
        std::size_t characters;
        milliseconds time;
    } cases[] = {
        {0, milliseconds(4000)},      // an empty screen still stays the least
        {2, milliseconds(4000)},      // the DOS prompt: the least
        {80, milliseconds(4000)},     // exactly the least at 20 a second
        {81, milliseconds(4050)},
        {250, milliseconds(12500)},   // a box of a few sentences
        {360, milliseconds(18000)},   // exactly the most
        {700, milliseconds(18000)},   // a screenful: the most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(reading_time(c.characters), c.time);
    }
}

TEST(DemoPace, AnotherPaceMovesTheBounds) {
    const ReadingPace fast{.characters_per_second = 20, .least = milliseconds(1000), .most = milliseconds(2000)};
    EXPECT_EQ(reading_time(10, fast), milliseconds(1000));
    EXPECT_EQ(reading_time(30, fast), milliseconds(1500));
    EXPECT_EQ(reading_time(100, fast), milliseconds(2000));
}

TEST(DemoPace, OnlyWordsAreRead) {
    const struct {
        std::string_view screen;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"\n\n   \n", 0},
        {"A>", 2},
        {"  Press   ENTER  \n\n  to go on \n", 20},                        // one space between words
        {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\xE2\x95\x91 Hello \xE2\x95\x91\n", 5},  // a frame
        {"**** IMPORTANT ****", 9},                                       // rules
        {"----------\nOK\n==========", 2},
        {"*  Press ENTER.  *\n|  Go on  |", 18},                            // ASCII frame sides
        {"a ... b", 7},                                                    // an ellipsis is text
        {"Drive A:\xC2\xA0\xC2\xA0ready", 14},                              // blanks shown as 00h or FFh
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(reading_length(c.screen), c.length);
    }
}

TEST(DemoPace, StepsSayWhatTheyDo) {
    const struct {
        InstallStep step;
        std::string_view action;
    } cases[] = {
        {{.keys = "c:install c\r"}, "type c:install c, ENTER"},
        {{.keys = "\r"}, "ENTER"},
        {{.keys = "\r", .insert = "blank.img", .eject = true}, "blank.img into A, ENTER"},
        {{.eject = true, .restart = true}, "drive A open, CTRL-ALT-DEL"},
        {{.progress = "the card boots into the menu"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(step_action(c.step), c.action);
}

}  // namespace
}  // namespace slotdisk::app
