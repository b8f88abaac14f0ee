#include "slotdisk/terminal/status_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace slotdisk::terminal {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(StatusLine, FillsTheWidthAndShowsDriveAAndTheHotKeys) {
    const struct {
        StatusInfo info;
        std::string_view must_show;
    } cases[] = {
        {{"dos.img", false, true, ""}, "A: dos.img"},
        {{"dos.img", true, true, ""}, "A: dos.img [write-protected]"},
        {{"", true, true, ""}, "A: no diskette"},
        {{"dos.img", false, false, "halted: no bootable disk"}, "halted: no bootable disk"},
        {{"bücher-und-bände.img", true, true, "A: bücher-und-bände.img inserted"}, "[write-protected]"},
    };
    for (const int width : {80, 132, 100}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << width << " " << c.must_show);
            const std::string line = status_line(c.info, width);
            EXPECT_EQ(utf8_length(line), width);
            EXPECT_THAT(line, HasSubstr(std::string(c.must_show)));
            EXPECT_THAT(line, HasSubstr("F12"));
        }
    }
}

TEST(StatusLine, HintShrinksForTheMessageAndTheMessageIsCutLast) {
    const std::string empty = status_line({"dos.img", false, true, ""}, 80);
    EXPECT_THAT(empty, HasSubstr("F12/ESC =: i/b insert, e eject"));
    EXPECT_THAT(status_line({"dos.img", false, true, ""}, 120), HasSubstr("F12 or ESC =: i insert A, b insert B"));

    const std::string halted = status_line({"dos.img", false, true, "halted: the processor is halted"}, 80);
    EXPECT_THAT(halted, HasSubstr("halted: the processor is halted"));
    EXPECT_THAT(halted, HasSubstr("F12/ESC =: "));

    const std::string long_message(200, 'x');
    const std::string cut = status_line({"dos.img", false, true, long_message}, 80);
    EXPECT_EQ(utf8_length(cut), 80);
    EXPECT_THAT(cut, HasSubstr("A: dos.img | xxx"));
    EXPECT_THAT(cut, HasSubstr("F12"));
}

TEST(StatusLine, OffersDriveBOnlyWhenFitted) {
    EXPECT_THAT(status_line({"a.img", false, false, ""}, 80), Not(HasSubstr("insert B")));
    EXPECT_THAT(hot_key_menu(false, false, 80), Not(HasSubstr("insert B")));
    for (const bool status_key : {false, true}) {
        const std::string menu = hot_key_menu(true, status_key, 80);
        EXPECT_EQ(utf8_length(menu), 80);
        for (const char* item : {"i insert A", "b insert B", "e eject A", "protect A", "s shot", "r reset", "q quit"})
            EXPECT_THAT(menu, HasSubstr(item));
        EXPECT_EQ(menu.find("l line") != std::string::npos, status_key);
    }
    EXPECT_THAT(hot_key_menu(true, false, 120), HasSubstr("r CTRL-ALT-DEL"));
    EXPECT_THAT(hot_key_menu(true, false, 120), HasSubstr("ESC back"));
}

TEST(StatusLine, NarrowWidthsStillFitExactly) {
    for (const int width : {0, 1, 5, 12, 30})
        EXPECT_EQ(utf8_length(status_line({"dos.img", true, true, "some message"}, width)), width) << width;
    EXPECT_EQ(fit("£££", 2), "££");
    EXPECT_EQ(fit("ab", 4), "ab  ");
}

}  // namespace
}  // namespace slotdisk::terminal
