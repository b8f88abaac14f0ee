// SDM1.BAT as the menu shell builds it from a selection or typed commands.
#include "slotdisk/sdm/batch.hpp"

#include <gtest/gtest.h>

namespace slotdisk::sdm {
namespace {

SelectionRow row_with(std::vector<std::string> lines) {
    SelectionRow row;
    row[row_title] = std::string(25, '\xFF');
    row[row_spare] = std::string(8, '\xFF');
    row[row_prompt_flag] = "N";
    for (int k = 0; k < command_line_count; ++k) {
        std::string cell = k < int(lines.size()) ? lines[std::size_t(k)] : "";
        if (cell.size() < 63) cell += std::string(63 - cell.size(), '\xFF');
        row[row_first_command + std::size_t(k)] = cell;
    }
    return row;
}

TEST(BatchText, CommandLinesWithTextInOrder) {
    EXPECT_EQ(selection_command_text(row_with({"C:", "", "CHDIR\\SUB1", "", "go"})), "C:\r\nCHDIR\\SUB1\r\ngo\r\n");
    EXPECT_EQ(selection_command_text(row_with({})), "");
    // A full line without an empty cell is all 63 bytes, blanks included.
    const std::string full = "dir" + std::string(60, ' ');
    EXPECT_EQ(selection_command_text(row_with({full})), full + "\r\n");
}

TEST(BatchText, Rules) {
    const struct {
        const char* commands;
        bool direct;
        char flag;
        const char* batch;
    } cases[] = {
        // The two examples: a hard-disk selection, and a diskette one.
        {"C:\r\nCHDIR\\SUB1\r\nwp\r\n", false, 'N', "ECHO OFF\r\nC:\r\nCHDIR\\SUB1\r\nWP\r\nC:\r\nCD\\\r\nSDM\x1A"},
        {"DIR C:\r\n", false, 'Y', "ECHO OFF\r\nA:\r\nDIR C:\r\nPAUSE\r\nSDM\x1A"},
        // A drive named first: no "A:", but back to C: at the end.
        {"B:\r\ngame\r\n", false, 'Y', "ECHO OFF\r\nB:\r\nGAME\r\nC:\r\nSDM\x1A"},
        {"A:\r\nrun\r\nC:\r\n", false, 'y', "ECHO OFF\r\nA:\r\nRUN\r\nC:\r\nSDM\x1A"},
        // "A:" for every flag but N and n, the empty cell and 00h included.
        {"play\r\n", false, '\xFF', "ECHO OFF\r\nA:\r\nPLAY\r\nC:\r\nSDM\x1A"},
        {"play\r\n", false, '\0', "ECHO OFF\r\nA:\r\nPLAY\r\nC:\r\nSDM\x1A"},
        {"play\r\n", false, 'n', "ECHO OFF\r\nPLAY\r\nSDM\x1A"},
        // Typed commands never get "A:".
        {"play\r\n", true, 'Y', "ECHO OFF\r\nPLAY\r\nSDM\x1A"},
        // PAUSE: DIR at a line's start, CHKDSK or TREE anywhere.
        {"type dir.txt\r\n", true, 'N', "ECHO OFF\r\nTYPE DIR.TXT\r\nSDM\x1A"},
        {"treeview\r\n", true, 'N', "ECHO OFF\r\nTREEVIEW\r\nPAUSE\r\nSDM\x1A"},
        {"chkdsk\r\n", true, 'N', "ECHO OFF\r\nCHKDSK\r\nPAUSE\r\nSDM\x1A"},
        // CHDIR\ gives "CD\" but no PAUSE; "CD " and "CD\" too.
        {"CHDIR\\SUB1\r\n", true, 'N', "ECHO OFF\r\nCHDIR\\SUB1\r\nCD\\\r\nSDM\x1A"},
        {"cd games\r\n", true, 'N', "ECHO OFF\r\nCD GAMES\r\nCD\\\r\nSDM\x1A"},
        {"cd\\x\r\n", true, 'N', "ECHO OFF\r\nCD\\X\r\nCD\\\r\nSDM\x1A"},
        // Only a to z change case; code 156 stays.
        {"echo \x9C\x81z\r\n", true, 'N', "ECHO OFF\r\nECHO \x9C\x81Z\r\nSDM\x1A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_batch_text(c.commands, c.direct, std::uint8_t(c.flag)), c.batch) << c.commands;
}

}  // namespace
}  // namespace slotdisk::sdm
