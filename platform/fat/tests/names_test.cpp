/*
 * Exercises the 8.3 name parser and the wildcard matcher on strings alone, with no device or
 * volume. Name cases compare the 11 stored bytes, upper-cased and space-padded, or the error for a
 * bad name. Wildcard cases agree with a comparison position by position over the same padded form.
 */
#include "slotdisk/fat/names.hpp"

#include <gtest/gtest.h>

namespace slotdisk::fat {
namespace {

// The raw 11 bytes: 8 of base and 3 of extension, with no dot between them.
std::string stored(const ShortName& n) { return std::string(n.bytes.begin(), n.bytes.end()); }

TEST(ShortNames, ValidNamesAreUpperCasedAndPadded) {
    struct Case { std::string_view in, out; };
    // A leading dot is refused elsewhere, as in ".TXT", but ".." passes because it is a real
    // directory entry.
    for (auto [in, out] : {Case{"readme.txt", "README  TXT"}, Case{"A", "A          "},
                           Case{"COMMAND.COM", "COMMAND COM"}, Case{"x.y", "X       Y  "},
                           Case{"NAME1234.EXT", "NAME1234EXT"}, Case{"{}~!#$%&.'()", "{}~!#$%&'()"},
                           Case{"a-b_c@^`", "A-B_C@^`   "}, Case{"..", "..         "}}) {
        auto r = parse_name(in);
        ASSERT_TRUE(r) << in;
        EXPECT_EQ(stored(*r), out) << in;
    }
}

TEST(ShortNames, InvalidNamesAreRefused) {
    for (std::string_view in : {"", ".TXT", "A.B.C", "TOOLONGNAME.TXT", "A.ABCD", "A B", "A*B", "A?.TXT", "A+B",
                                "A,B", "A;B", "A=B", "A[B]", "A|B", "A\"B", "A<B>", "A/B", "A\\B", "A:B", "\x01"}) {
        auto r = parse_name(in);
        EXPECT_FALSE(r) << '"' << in << '"';
        if (!r) {
            EXPECT_EQ(r.error(), FatError::invalid_name);
        }
    }
}

// With the flag set, an overlong base is cut to 8 and the extension to 3 characters; forbidden
// characters still fail.
TEST(ShortNames, TruncateCutsEachPartAsDosDoes) {
    auto r = parse_name("longfilename.text", true);
    ASSERT_TRUE(r);
    EXPECT_EQ(stored(*r), "LONGFILETEX");
    EXPECT_FALSE(parse_name("bad*name.text", true));
}

TEST(ShortNames, LeadingE5IsStoredAs05AndShownBack) {
    // 0xE5 in the first byte marks a deleted directory entry, hence the substitute. The escape
    // ends at 'X' because that is no hex digit.
    auto r = parse_name("\xE5X.TXT");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes[0], '\x05');
    EXPECT_EQ(r->to_string(), "\xE5X.TXT");
    EXPECT_EQ(parse_name("readme")->to_string(), "README");
}

TEST(Wildcards, DosEightThreeSemantics) {
    struct Case { std::string_view pattern, name; bool match; };
    for (auto c : {Case{"*.COM", "COMMAND.COM", true}, Case{"*.COM", "FORMAT.EXE", false},
                   Case{"*.*", "X", true}, Case{"*.*", "AUTOEXEC.BAT", true},
                   Case{"*", "README", true}, Case{"*", "README.TXT", false},
                   Case{"*.", "README", true}, Case{"*.", "README.T", false},
                   Case{"?.C", "A.C", true}, Case{"?.C", "AB.C", false},
                   Case{"A?.C", "A.C", true},  // '?' also matches the padding
                   Case{"AB*.T?T", "ABCDEF.TXT", true}, Case{"AB*.T?T", "XBCDEF.TXT", false},
                   Case{"A*B.TXT", "AXYZ.TXT", true},  // what follows '*' in a part is ignored
                   Case{"command.*", "COMMAND.COM", true}, Case{"????????.???", "ANY.EXT", true},
                   Case{"*.??", "A.BAT", false}, Case{"*.??", "A.BA", true}}) {
        EXPECT_EQ(matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(Wildcards, BadPatternsAreRefused) {
    // Overlong parts are refused in patterns, not cut: "TOOLONGXX" has nine characters and "ABCD"
    // four.
    for (std::string_view p : {"", ".", "A.B.C", "TOOLONGXX.*", "*.ABCD", "A B.*", "A+.*"})
        EXPECT_FALSE(parse_pattern(p)) << p;
}

}  // namespace
}  // namespace slotdisk::fat
