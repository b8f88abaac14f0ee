/*
 * Tests the script parser alone, with no machine behind it. Good lines are compared with the exact
 * Action they must produce, and bad lines with the file, line number and problem named in the
 * ScriptError. The remaining tests cover line numbering, the source text kept for messages, and a
 * script file that does not exist.
 */
#include "slotdisk/script/script.hpp"

#include <gtest/gtest.h>

namespace slotdisk::script {
namespace {

// Throws unless the line gives exactly one command, so a line wrongly taken as blank or split in
// two fails the test before `commands[0]` is read.
Action parse_one(std::string_view line) {
    const Script s = parse_script(line, "t.script");
    if (s.commands.size() != 1) throw std::runtime_error("not one command");
    return s.commands[0].action;
}

struct Good {
    std::string_view line;
    Action action;
};

TEST(ScriptParser, GoodLines) {
    // Quoted text turns into PC character codes, £ into 0x9C for instance, while file names such
    // as "é.img" stay UTF-8. A key is a character and a scan code: y and Y share 0x15, F10 has
    // character 0, and CTRL-BREAK is a flag with no code. Drive letters count from a = 0. Left-out
    // arguments get defaults, a key count of 1 and a disk error of 0x04. The string with \x00
    // needs its explicit length of 3, as it would otherwise end at the zero byte.
    const Good cases[] = {
        {"type \"dir a:\\r\"", TypeText{"dir a:\r"}},
        {"type \"\"", TypeText{""}},
        {"type \"say \\\"hi\\\" \\\\ # not a comment\"", TypeText{"say \"hi\" \\ # not a comment"}},
        {"type \"\\x00\\xDE\\xff\"", TypeText{std::string("\x00\xDE\xFF", 3)}},
        {"type \"▐£é\"", TypeText{"\xDE\x9C\x82"}},
        {"key ENTER", PressKey{{0x0D, 0x1C}, false, 1}},
        {"key enter 3", PressKey{{0x0D, 0x1C}, false, 3}},
        {"key F10", PressKey{{0x00, 0x44}, false, 1}},
        {"key SHIFT-TAB 2", PressKey{{0x00, 0x0F}, false, 2}},
        {"key CTRL-BREAK", PressKey{{}, true, 1}},
        {"key y", PressKey{{'y', 0x15}, false, 1}},
        {"key Y", PressKey{{'Y', 0x15}, false, 1}},
        {"key \"#\" 2", PressKey{{'#', 0x04}, false, 2}},
        {"wait \"A>\"", WaitFor{"A>", false}},
        {"wait-gone \"Working\"   # a comment", WaitFor{"Working", true}},
        {"expect \"C:\\\\>\"", Expect{"C:\\>", true}},
        {"expect-not \"Error\"", Expect{"Error", false}},
        {"expect-at 25 71 \"0123456789\"", ExpectAt{25, 71, "0123456789"}},
        {"expect-attr 1 80 1F", ExpectAttr{1, 80, 0x1F}},
        {"expect-attr 3 4 70h", ExpectAttr{3, 4, 0x70}},
        {"expect-attr 3 4 0x7", ExpectAttr{3, 4, 0x07}},
        {"expect-errorlevel 255", ExpectErrorlevel{255}},
        {"insert a dos.img", Insert{0, "dos.img"}},
        {"insert B: \"my disk.img\"", Insert{1, "my disk.img"}},
        {"insert d \"é.img\"", Insert{3, "é.img"}},
        {"eject c", Eject{2}},
        {"protect a on", Protect{0, true}},
        {"protect A OFF", Protect{0, false}},
        {"fail a write 2", FailDisk{0, true, 2, 0x04}},
        {"fail B read 1 80", FailDisk{1, false, 1, 0x80}},
        {"fail a read 3 80 times 4", FailDisk{0, false, 3, 0x80, 4}},
        {"fail a write 7 ALWAYS", FailDisk{0, true, 7, 0x04, FailDisk::always}},
        {"fail a write 1 03 always", FailDisk{0, true, 1, 0x03, FailDisk::always}},
        {"fail c: write 1 80 always", FailDisk{2, true, 1, 0x80, FailDisk::always}},
        {"fail E read 4", FailDisk{4, false, 4, 0x04}},
        {"reset", Reset{}},
        {"power-off", PowerOff{}},
        {"  wait-restart\t", WaitRestart{}},
        {"clock \"1990-12-31 23:59:58\"", SetClock{{1990, 12, 31, 23, 59, 58, 0}}},
        {"advance 0", AdvanceClock{0}},
        {"advance 1440", AdvanceClock{1440}},
        {"screen out/final.txt", SaveScreen{"out/final.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_one(c.line), c.action);
    }
}

// `message` is only a part of the expected error; the test checks the file and line in front of it
// separately.
struct Bad {
    std::string_view line;
    std::string_view message;
};

TEST(ScriptParser, BadLinesNameFileLineAndProblem) {
    // Several entries mark the edge of something accepted above. Command names are case-sensitive,
    // though key names, `OFF` and `ALWAYS` are not. A bare # starts a comment, so `key #` lacks
    // its argument where `key "#"` works. Ten characters from column 71 end exactly at 80, but
    // "ab" at column 80 would need column 81. `insert` takes drives a to d, `fail` a to z.
    const Bad cases[] = {
        {"tpye \"dir\"", "unknown command \"tpye\""},
        {"TYPE \"dir\"", "unknown command \"TYPE\""},
        {"\"dir\"", "starts with a command"},
        {"type dir", "type: the text must be in double quotes"},
        {"type \"dir", "no closing quote"},
        {"type \"dir\\\"", "no closing quote"},
        {"type \"a\\tb\"", "unknown escape \\t"},
        {"type \"\\x4\"", "\\x needs two hex digits"},
        {"type \"\\xG0\"", "\\x needs two hex digits"},
        {"type \"€\"", "the character \"€\" has no PC form"},
        {"type \"\xC3\"", "malformed UTF-8"},
        {"type \"a\"\"b\"", "a space must follow a closing quote"},
        {"type \"a\" \"b\"", "too many arguments; use type \"TEXT\""},
        {"type", "missing arguments"},
        {"key", "missing arguments; use key NAME [COUNT]"},
        {"key ENTRE", "unknown key \"ENTRE\""},
        {"key ab\"c\"", "a quote inside a word"},
        {"key ENTER 0", "the count must be from 1 to 10000"},
        {"key ENTER x", "the count must be a number, not \"x\""},
        {"key \"ab\"", "a quoted key is one character"},
        {"key #", "missing arguments"},
        {"wait \"\"", "wait: the text is empty"},
        {"wait-gone", "missing arguments"},
        {"expect-at 0 1 \"a\"", "the row must be from 1 to 25"},
        {"expect-at 26 1 \"a\"", "the row must be from 1 to 25"},
        {"expect-at 1 81 \"a\"", "the column must be from 1 to 80"},
        {"expect-at 1 80 \"ab\"", "runs past column 80"},
        {"expect-at 1 -1 \"a\"", "the column must be from 1 to 80"},
        {"expect-attr 1 1 1G", "the attribute must be a hex byte"},
        {"expect-attr 1 1 100", "the attribute must be a hex byte"},
        {"expect-errorlevel 256", "from 0 to 255"},
        {"insert e x.img", "the drive must be a letter from a to d, not \"e\""},
        {"insert a", "missing arguments"},
        {"insert a \"\"", "the file name is empty"},
        {"eject", "missing arguments"},
        {"protect a maybe", "say on or off"},
        {"fail a erase 1", "say read or write"},
        {"fail 1 read 1", "the drive must be a letter from a to z"},
        {"fail a write 0", "the count"},
        {"fail a write 1 zz", "hexadecimal byte"},
        {"fail a write 1 80 times", "times needs a count"},
        {"fail a write 1 times 0", "the times must be from 1"},
        {"fail a write 1 80 often", "say times K or always"},
        {"fail a write 1 always 3", "too many arguments"},
        {"reset now", "too many arguments"},
        {"clock 1990-01-01", "in double quotes"},
        {"clock \"1990-13-01 00:00:00\"", "not a time of the form"},
        {"advance -5", "the minutes must be from 0"},
        {"advance 1.5", "must be a number"},
        {"screen", "missing arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The comment and the blank line push the tested line to number 3, so the prefix check
        // below also shows that skipped lines are counted.
        const std::string text = "# header\n\n" + std::string(c.line) + "\n";
        try {
            parse_script(text, "demo.script");
            // Reached only when the parser accepted the line. An exception other than ScriptError
            // passes the catch and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("demo.script:3: ")) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

TEST(ScriptParser, KeepsLineNumbersAndSourceWithoutComments) {
    const Script s = parse_script("\xEF\xBB\xBF# start\r\n\r\ntype \"a # b\"  # type it\r\n   \n  reset # again", "x");
    ASSERT_EQ(s.commands.size(), 2u);
    EXPECT_EQ(s.commands[0].line, 3);
    EXPECT_EQ(s.commands[0].source, "type \"a # b\"");
    EXPECT_EQ(s.commands[1].line, 5);
    EXPECT_EQ(s.commands[1].source, "reset");
    // An empty script is valid and has no commands; the player's "empty script" case builds on
    // this.
    EXPECT_TRUE(parse_script("", "x").commands.empty());
}

TEST(ScriptParser, LoadScriptNamesAMissingFile) {
    try {
        // A file that cannot be loaded must raise the same ScriptError as a bad line, with the
        // path in its text, so a caller can report both in one way.
        load_script("/nonexistent/demo.script");
        ADD_FAILURE() << "loaded";
    } catch (const ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/demo.script"), std::string::npos);
    }
}

}  // namespace
}  // namespace slotdisk::script
