/*
 * Checks the system files and the FORMAT program built for every entry of the flavour table. The
 * parameterised tests build the files afresh for one flavour, sum their bytes and look the three
 * sums up in the answer table below. They also run the patch tool's own style of search over
 * FORMAT and compare its findings with the library's pattern finder. The plain tests then check
 * the table itself: which kinds of flavour it must hold, and the order of files on a diskette.
 */
#include "slotdisk/dosutil/program_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>

namespace slotdisk::dosutil {
namespace {

// The installer's FORMAT answer table: sums of the BIOS file, the DOS file and COMMAND.COM.
struct Row {
    std::uint32_t bios, dos, command;
};
// The position of a row is its meaning, since Flavour::answer_row counts from 1 in this order, so
// rows may not be sorted or removed. Some differ by a single unit: rows 4 and 16 have BIOS sums
// 0x000C9EDB and 0x000C9EDC.
constexpr std::array<Row, 21> answer_rows{{
    {0x0006E977, 0x001767BC, 0x0018532F}, {0x00073BBA, 0x0017A4A3, 0x0018849F}, {0x000BF786, 0x0026BD4A, 0x001C9453},
    {0x000C9EDB, 0x0027F813, 0x001E4FC5}, {0x00162851, 0x0028F601, 0x001E9232}, {0x001C03E6, 0x002BFC1B, 0x0020CFEC},
    {0x0007373A, 0x00192CF6, 0x00190BC1}, {0x000A53AB, 0x00280BE8, 0x001D5336}, {0x000A37BC, 0x0027F813, 0x001E47BD},
    {0x00167172, 0x0028F726, 0x001EB1B7}, {0x000C3F50, 0x0019E0E6, 0x0015CEE3}, {0x0009139E, 0x0019E0E6, 0x0015CEE3},
    {0x0008952F, 0x0019E0E6, 0x0015CEE3}, {0x0009CFFB, 0x0027F912, 0x001E343A}, {0x000775B7, 0x00181FCB, 0x0018AC89},
    {0x000C9EDC, 0x0027F813, 0x001E4FC5}, {0x000C9F80, 0x0027F813, 0x001E4FC5}, {0x001628F6, 0x0028F601, 0x001E9232},
    {0x00162852, 0x0028F601, 0x001E9232}, {0x001C048B, 0x002BFC1B, 0x0020CFEC}, {0x001C03E7, 0x002BFC1B, 0x0020CFEC},
}};

// All three sums must agree. The result counts from 1, so that 0 can mean no row, which is also
// what a flavour without an answer row carries.
int matching_row(std::uint32_t bios, std::uint32_t dos, std::uint32_t command) {
    for (std::size_t i = 0; i < answer_rows.size(); ++i)
        if (answer_rows[i].bios == bios && answer_rows[i].dos == dos && answer_rows[i].command == command)
            return int(i) + 1;
    return 0;
}

// The patch tool's search: a failed attempt resumes after the byte that failed it.
std::optional<std::size_t> patch_tool_search(std::span<const std::uint8_t> file, const ComparePattern& p) {
    std::size_t at = 0;
    while (at < file.size()) {
        // No backtracking: looking for A B in A A B, the attempt from 0 fails at byte 1 and the
        // search resumes at 2, so the match at 1 is missed.
        const std::size_t start = at++;
        if (file[start] != p.bytes[0]) continue;
        std::size_t k = 1;
        for (; k < p.bytes.size(); ++k, ++at) {
            // Once the file ends inside an attempt, no later start could hold the whole pattern
            // either.
            if (at >= file.size()) return std::nullopt;
            // A negative pattern byte accepts whatever the file holds there, though it still uses
            // up one position.
            if (p.bytes[k] >= 0 && file[at] != p.bytes[k]) {
                ++at;
                break;
            }
        }
        if (k == p.bytes.size()) return start;
    }
    return std::nullopt;
}

class FlavourFiles : public ::testing::TestWithParam<Flavour> {};

TEST_P(FlavourFiles, SystemFilesHaveTheirSumsAndMatchTheirAnswerRow) {
    const Flavour& f = GetParam();
    const auto bios = bios_file(f), dos = dos_file(f), command = command_file(f), format = format_file(f);
    EXPECT_EQ(bios.size(), f.bios.size);
    EXPECT_EQ(command.size(), f.command.size);
    EXPECT_EQ(format.size(), f.format.size);
    EXPECT_EQ(byte_sum(format), f.format.sum);
    EXPECT_EQ(matching_row(byte_sum(bios), byte_sum(dos), byte_sum(command)), f.answer_row);
    EXPECT_EQ(flavour_of_bios_file(bios), find_flavour(f.name));
    EXPECT_EQ(flavour_of_bios_file(dos), nullptr);
}

TEST_P(FlavourFiles, FormatHoldsTheSignedComparisonsExactlyInDos3) {
    const Flavour& f = GetParam();
    auto format = format_file(f);
    for (const auto& p : compare_patterns()) {
        const auto at = patch_tool_search(format, p);
        ASSERT_EQ(at.has_value(), f.version.major >= 3) << f.name;
        if (!at) continue;
        EXPECT_EQ(format[*at + p.jump_at], p.signed_jump);
        // Clear of the fixed patch's bytes.
        EXPECT_TRUE(*at + p.bytes.size() <= 543 || (*at >= 546 && *at + p.bytes.size() <= 3034) || *at >= 3044);
        // Patching happens in the searched copy, so the checks after the loop see patched bytes,
        // while format_file(f) builds an unpatched one.
        format[*at + p.jump_at] = p.unsigned_jump;
    }
    EXPECT_FALSE(has_signed_comparisons(format)) << "patched, nothing signed is left";
    EXPECT_EQ(has_signed_comparisons(format_file(f)), f.signed_format);
    // The finder still reports both places after patching, so it must know the unsigned form too.
    EXPECT_EQ(find_compare_patterns(format).size(), f.signed_format ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(All, FlavourFiles, ::testing::ValuesIn(flavours().begin(), flavours().end()),
                         [](const auto& info) {
                             std::string name(info.param.name);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST(Flavours, TheTableHoldsWhatInstallationsNeed) {
    const auto all = flavours();
    auto count = [&](auto pred) { return std::count_if(all.begin(), all.end(), pred); };
    EXPECT_EQ(count([](const Flavour& f) { return f.format.sum == 0x79192; }), 1);
    EXPECT_GE(count([](const Flavour& f) { return f.answer_row && f.version.major == 2; }), 1);
    EXPECT_GE(count([](const Flavour& f) {
                  return f.answer_row && f.version.major == 3 && f.names.bios == microsoft_names.bios;
              }),
              1);
    EXPECT_GE(count([](const Flavour& f) { return f.answer_row == 0; }), 1);
    EXPECT_EQ(find_flavour("pc-2.10")->signed_format, false);
    EXPECT_EQ(&default_flavour(), find_flavour("PC-3.30"));
    EXPECT_EQ(find_flavour("pc-4.00"), nullptr);
    EXPECT_GE(format_file(*find_flavour("pc-3.30")).size(), 3044u) << "the fixed patch lies inside the file";
}

TEST(Flavours, DisketteFilesStartWithTheSystem) {
    for (const auto& f : flavours()) {
        const auto files = diskette_files(f);
        ASSERT_GE(files.size(), 6u);
        EXPECT_EQ(files[0].name, f.names.bios);
        EXPECT_EQ(files[1].name, f.names.dos);
        // 0x02 is the hidden and 0x04 the system attribute of a FAT directory entry; both must be
        // set.
        EXPECT_EQ(files[0].attributes & 0x06, 0x06);
        EXPECT_EQ(files[2].name, "COMMAND.COM");
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](auto& d) { return d.name == "SYS.COM"; }));
    }
}

}  // namespace
}  // namespace slotdisk::dosutil
