/*
 * Checks the text helpers of the shell, which turn a typed line into a command, words,
 * redirections and paths. Most tests are tables of inputs with expected results, so a new rule
 * usually needs only another row. The functions are called directly with strings; no disk, process
 * or shell object takes part, and the tests share no state.
 */
#include "slotdisk/shell/command_line.hpp"

#include <gtest/gtest.h>

namespace slotdisk::shell {
namespace {

using Kind = Redirection::Kind;

// The tail is compared exactly, blanks included. An empty input or output means that the line must
// not redirect that side.
struct ParseCase {
    std::string_view line;
    std::string command, tail;
    std::optional<Redirection> input, output;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, SplitsCommandTailAndRedirections) {
    const ParseCase& c = GetParam();
    const auto parsed = parse_command_line(c.line);
    // Stops the case here on a failed parse, since the lines below dereference the optional.
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->tail, c.tail);
    EXPECT_EQ(parsed->input, c.input);
    EXPECT_EQ(parsed->output, c.output);
}

// Leading blanks go, and a slash ends the command name while a backslash does not. Removing a
// redirection leaves the blanks around it: "sort < in > out" keeps the one before < and the one
// before >, hence a tail of two. The colon of "con:" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    ::testing::Values(
        ParseCase{"copy a:x", "copy", " a:x", {}, {}},
        ParseCase{"  dir/w", "dir", "/w", {}, {}},
        ParseCase{"format a: <temp", "format", " a: ", Redirection{Kind::input, "temp"}, {}},
        ParseCase{"ver >a:ver", "ver", " ", {}, Redirection{Kind::output, "a:ver"}},
        ParseCase{"echo hi>>log.txt", "echo", " hi", {}, Redirection{Kind::append, "log.txt"}},
        ParseCase{"sort < in > out", "sort", "  ", Redirection{Kind::input, "in"}, Redirection{Kind::output, "out"}},
        ParseCase{"type x >con:", "type", " x ", {}, Redirection{Kind::output, "con"}},
        ParseCase{"a:", "a:", "", {}, {}},
        ParseCase{"cd\\dos", "cd\\dos", "", {}, {}}));

TEST(Parse, RedirectionWithoutFileIsSyntaxError) {
    EXPECT_FALSE(parse_command_line("dir >"));
    EXPECT_FALSE(parse_command_line("sort <  "));
}

TEST(Parse, PipeIsCutOff) {
    const auto parsed = parse_command_line("dir | more");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->pipe);
    EXPECT_EQ(parsed->tail, " ");
}

// Separators vanish, but a slash starts a new word and stays in it, so "a:/w/p" needs no blanks to
// give three words.
TEST(Words, SeparatorsAndSwitches) {
    EXPECT_EQ(split_words(" a:,b;c=d\te"), (std::vector<std::string>{"a:", "b", "c", "d", "e"}));
    EXPECT_EQ(split_words("a:/w/p x"), (std::vector<std::string>{"a:", "/w", "/p", "x"}));
}

TEST(Paths, SplitPath) {
    const PathParts p = split_path("a:\\sub\\x.txt");
    EXPECT_EQ(p.drive, "a:");
    EXPECT_EQ(p.directory, "\\sub\\");
    EXPECT_EQ(p.leaf, "x.txt");
    EXPECT_EQ(split_path("c:*.*").prefix(), "c:");
    EXPECT_EQ(split_path("name").prefix(), "");
}

// cwd is written without drive or leading backslash, and is empty for the root.
struct FullPathCase {
    std::string_view cwd, path;
    std::optional<std::string> expected;
};

TEST(Paths, FullPath) {
    const FullPathCase cases[] = {
        {"", "x.txt", "A:\\X.TXT"},
        {"SUB", "x.txt", "A:\\SUB\\X.TXT"},
        {"SUB", "\\x.txt", "A:\\X.TXT"},
        {"SUB\\DEEP", "..\\..\\x", "A:\\X"},
        {"SUB", ".", "A:\\SUB"},
        {"SUB", "a:", "A:\\SUB"},
        {"", "..", std::nullopt},
    };
    // From SUB\DEEP two ".." steps reach the root and give A:\X; one step above the root gives
    // nullopt. A bare "a:" means the current directory, not the root.
    for (const auto& c : cases) EXPECT_EQ(full_path('a', c.cwd, c.path), c.expected) << c.cwd << " + " << c.path;
}

// A ? copies the source character at its position and * the rest of that part: README under ?X*
// gives R, X, ADME. With no source character ? adds nothing, so B?K becomes BK. A pattern without
// a dot drops the extension.
TEST(Names, ApplyPattern) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"IBMBIO.COM", "IO.SYS", "IO.SYS"},
        {"README.TXT", "*.BAK", "README.BAK"},
        {"README.TXT", "*.*", "README.TXT"},
        {"README.TXT", "?X*.*", "RXADME.TXT"},
        {"README", "*.B?K", "README.BK"},
        {"ABC.TXT", "????????.???", "ABC.TXT"},
        {"LONGNAME.TXT", "X*", "XONGNAME"},
    };
    for (const auto& [source, pattern, expected] : cases)
        EXPECT_EQ(apply_pattern(source, pattern), expected) << source << " as " << pattern;
}

// A lone * has no extension part, so it does not count as everything.
TEST(Names, MatchesEverything) {
    EXPECT_TRUE(matches_everything("*.*"));
    EXPECT_TRUE(matches_everything("????????.???"));
    EXPECT_TRUE(matches_everything("?*.*"));
    EXPECT_FALSE(matches_everything("*"));
    EXPECT_FALSE(matches_everything("*.TXT"));
    EXPECT_FALSE(matches_everything("INSTALL.*"));
}

}  // namespace
}  // namespace slotdisk::shell
