// The readers of INSTALL.DAT, format.pro and sdm3.dif, and the answer table, on plain bytes.
#include "slotdisk/install/text_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace slotdisk::install {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> lines(std::string_view file, std::size_t limit) {
    DosTextReader reader(bytes(file));
    std::vector<std::string> out;
    while (auto line = reader.read_line(limit)) out.push_back(*line);
    return out;
}

TEST(DosTextReader, ReadsAsCTextMode) {
    struct Case {
        std::string_view file;
        std::size_t limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo\r\n", 80, {"one\n", "two\n"}},
        {"no end", 80, {"no end"}},
        {"lone\rcr\r\n", 80, {"lone\rcr\n"}},
        {"cr at end\r", 80, {"cr at end\r"}},
        {"before\r\n\x1A" "after\r\n", 80, {"before\n"}},
        {"abcdefgh\r\n", 3, {"abc", "def", "gh\n"}},
        {"\x80\xFF\r\n", 80, {"\x80\xFF\n"}},
        {"", 80, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(c.file, c.limit), c.lines) << c.file;
}

// Only a clean end is an end: a read that fails ends the text as failed.
TEST(DosTextReader, AFailedReadIsNoEnd) {
    for (const bool fails : {false, true}) {
        const std::string first = "C:KIT.EXE         1A\r\n";
        int calls = 0;
        DosTextReader reader([&](std::span<std::uint8_t> out) -> std::optional<std::size_t> {
            if (++calls == 1) {
                std::copy(first.begin(), first.end(), out.begin());
                return first.size();
            }
            if (fails) return std::nullopt;
            return 0;
        });
        EXPECT_EQ(read_install_dat(reader).size(), 1u);
        EXPECT_EQ(reader.failed(), fails);
    }
}

TEST(InstallDat, EntryLines) {
    struct Case {
        std::string_view line;
        bool entry;
        std::string name;
        std::optional<std::uint32_t> sum;
    } cases[] = {
        {"C:INSTALL.EXE      0001A2B3\n", true, "INSTALL.EXE", 0x1A2B3},
        {"C:SETUP   .EXE     00abcDEF\n", true, "SETUP.EXE", 0xABCDEF},
        {"x:sdm3.dat         ffffffff\n", true, "SDM3.DAT", 0xFFFFFFFF},
        {"C:RETOOL.COM       12345", true, "RETOOL.COM", 0x12345},  // no line end
        {"C:A.B           \t  7\n", true, "A.B", 7},
        // Columns 15 to 17 are not read, whatever they hold; the sum starts at 18.
        {"C:INSTALL.EXE FFF0001A2B3\n", true, "INSTALL.EXE", 0x1A2B3},
        // No usable sum: the line ends too early, no digits, or more than 32 bits.
        {"C:SHORT.COM\n", true, "SHORT.COM", std::nullopt},
        {"C:NODIGITS.COM     zz\n", true, "NODIGITS.COM", std::nullopt},
        {"C:BIG.COM          123456789\n", true, "BIG.COM", std::nullopt},
        {"C:ZEROS.COM        0000000012\n", true, "ZEROS.COM", 0x12},
        {"C:\x82TE.COM        10\n", true, "\x82TE.COM", 0x10},
        // Not entries.
        {"Kit file list\n", false, "", {}},
        {"\n", false, "", {}},
        {":C:X.COM 1\n", false, "", {}},
    };
    for (const auto& c : cases) {
        const auto entry = parse_install_dat_line(c.line);
        ASSERT_EQ(entry.has_value(), c.entry) << c.line;
        if (!entry) continue;
        EXPECT_EQ(entry->name, c.name) << c.line;
        EXPECT_EQ(entry->sum, c.sum) << c.line;
    }
}

TEST(InstallDat, LongLinesComeInPiecesOf59) {
    // 58 characters and a line end fit one line; a longer line's remainder
    // is a line of its own, and here it looks like an entry.
    const std::string fits = "C:FITS.COM         1" + std::string(38, ' ') + "\r\n";
    const std::string longer = "C:LONG.COM         2" + std::string(39, ' ') + "C:TAIL.COM         3\r\n";
    const std::string file = fits + longer + "\x1A" "C:AFTER.COM        4\r\n";
    DosTextReader reader(bytes(file));
    const auto entries = read_install_dat(reader);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "FITS.COM");
    EXPECT_EQ(entries[1].name, "LONG.COM");
    EXPECT_EQ(entries[1].sum, 2u);
    EXPECT_EQ(entries[2].name, "TAIL.COM");
    EXPECT_EQ(entries[2].sum, 3u);
}

TEST(FormatPro, AnswerLines) {
    struct Case {
        std::string_view file;
        std::uint16_t index;
        std::optional<std::string> answer;
    } cases[] = {
        {"\\rnn\\rn\\r\r\n", 0, "\rnn\rn\r\n"},
        {"first\r\n\\Rn\r\n", 1, "\rn\n"},
        {"\\rn\tyyy\r\n", 0, "\rn\t"},
        {"YN\\R\r\n", 0, "yn\r\n"},
        {"only one line\r\n", 1, std::nullopt},
        {"", 0, std::nullopt},
        {"no line end", 0, "no line end"},
        {"\x1A" "hidden\r\n", 0, std::nullopt},
        // A byte of 80h or more ends the line after itself; a zero byte before itself.
        {"y\x85n\r\n", 0, "y\x85"},
        {std::string_view("y\0n\r\n", 5), 0, "y"},
        // 27 characters a line: the rest of a long line is the next line.
        {"yyyyyyyyyyyyyyyyyyyyyyyyyyynnn\r\n", 1, "nnn\n"},
        {"\\", 0, "\\"},
    };
    for (const auto& c : cases) {
        DosTextReader reader(bytes(c.file));
        EXPECT_EQ(format_pro_answer(reader, c.index), c.answer) << c.file;
    }
}

TEST(FormatPro, TempIsWrittenWithCrLf) {
    EXPECT_EQ(dos_text("\rnn\rn\r\n"), "\rnn\rn\r\r\n");
    EXPECT_EQ(dos_text("a\nb\n"), "a\r\nb\r\n");
}

TEST(Sdm3Dif, Records) {
    struct Case {
        std::string_view file;
        std::vector<DifRecord> records;
    } cases[] = {
        {"10 1 2 3 4\r\n2f 5 6 7 8\r\n100 a b c d\r\n200 1 2\r\n",
         {{0x10, {1, 2, 3, 4}}, {0x2F, {5, 6, 7, 8}}, {0x100, {0xA, 0xB, 0xC, 0xD}}}},
        {"  1A\t\r\n 41 42\n43 44\x1A 5 1 1 1 1", {{0x1A, {0x41, 0x42, 0x43, 0x44}}}},
        {"10 1 2 3 4 zz 1 2 3 4 5", {{0x10, {1, 2, 3, 4}}}},
        {"10z 1 2 3 4", {}},
        // As scanf's %x: a sign and a "0x" are part of the number.
        {"0x10 +1 -1 0X2f 0xA\r\n0 0 0 0 0", {{0x10, {1, 0xFFFF, 0x2F, 0xA}}, {0, {0, 0, 0, 0}}}},
        {"-10 1 2 3 4", {{0xFFFFFFF0, {1, 2, 3, 4}}}},
        {"0xg 1 2 3 4", {}},
        {"- 1 2 3 4 5", {}},
        {"FFFFFFFF 12345 1 1 1", {{0xFFFFFFFF, {0x2345, 1, 1, 1}}}},
        {"\x80\x81 1 2 3 4", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        DosTextReader reader(bytes(c.file));
        std::vector<DifRecord> got;
        while (auto r = read_dif_record(reader)) got.push_back(*r);
        ASSERT_EQ(got.size(), c.records.size()) << c.file;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.records[i].offset) << c.file;
            EXPECT_EQ(got[i].values, c.records[i].values) << c.file;
        }
    }
}

TEST(AnswerTable, RowsAndDefaults) {
    const auto rows = answer_table();
    ASSERT_EQ(rows.size(), 21u);
    for (const auto& row : rows)
        for (std::string_view answer : {row.diskette, row.card})
            EXPECT_EQ(answer.find_first_not_of("yn\r"), std::string_view::npos);

    EXPECT_EQ(table_answers(0x0007373A, 0x00192CF6, 0x00190BC1, 0), "\rnn\rn\r");
    EXPECT_EQ(table_answers(0x0007373A, 0x00192CF6, 0x00190BC1, 1), "\ry\rn\rn\r");
    // Rows 16 and 17 share their DOS and COMMAND sums with row 4.
    EXPECT_EQ(table_answers(0x000C9F80, 0x0027F813, 0x001E4FC5, 1), "y\rn\rn\r");
    EXPECT_EQ(table_answers(0x0007373A, 0x00192CF6, 0x00190BC2, 0), std::nullopt);
    EXPECT_EQ(default_answers(0), "y\r\rn\r\rn\r\r");
    EXPECT_EQ(default_answers(1), "yy\ryy\ryy\r");
}

}  // namespace
}  // namespace slotdisk::install
