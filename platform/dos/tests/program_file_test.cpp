/*
 * Checks the program files that stand for native programs: make_program_file puts a name and
 * optional padding into a .COM file, and program_name reads the name back or gives nothing for
 * other bytes. Two tests work in memory alone. The third writes a file to the temporary directory
 * and disassembles it through a shell pipe, so it needs ndisasm and head on the host.
 */
#include "slotdisk/dos/program_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace slotdisk::dos {
namespace {

TEST(ProgramFile, NamesItsNativeProgramAndKeepsPadding) {
    const std::vector<std::uint8_t> padding = {1, 2, 3};
    const auto file = make_program_file("FORMAT", padding);
    EXPECT_EQ(program_name(file), "FORMAT");
    EXPECT_EQ(file.size(), program_file_base_size() + 3);
    EXPECT_TRUE(std::equal(padding.begin(), padding.end(), file.end() - 3));
    EXPECT_THROW(make_program_file(""), std::invalid_argument);
    EXPECT_THROW(make_program_file(std::string(33, 'X')), std::invalid_argument);
}

TEST(ProgramFile, OtherBytesAreNotOurs) {
    auto file = make_program_file("SYS");
    const std::vector<std::vector<std::uint8_t>> others = {
        {},
        {0x4D, 0x5A, 0x90, 0x00},  // an .EXE header
        std::vector<std::uint8_t>(file.begin(), file.begin() + 20),  // cut short
    };
    for (const auto& o : others) EXPECT_EQ(program_name(o), std::nullopt);
    // One flipped bit in an otherwise whole file must be enough for it to be refused.
    file[5] ^= 0x20;  // a damaged signature
    EXPECT_EQ(program_name(file), std::nullopt);
}

// On a real PC the file jumps over its header, prints its line with 21h/09h and ends with 4C01h.
TEST(ProgramFile, StubIs8086CodeThatPrintsAndEnds) {
    const auto file = make_program_file("FORMAT");
    const auto path = std::filesystem::temp_directory_path() / "slotdisk_stub.com";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // A .COM file loads at 100h, so the jump target 134h is file offset 34h. The second run skips
    // that far, because the header in between is data and would decode as nonsense.
    const std::string command = "ndisasm -o 0x100 " + path.string() + " | head -1; ndisasm -o 0x100 -e 0x34 " +
                                path.string() + " | head -5";
    std::string listing;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) listing += buffer;
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    EXPECT_NE(listing.find("jmp short 0x134"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mov dx,0x140"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mov ah,0x9"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mov ax,0x4c01"), std::string::npos) << listing;
    // The MOV DX operand 140h is file offset 40h. The 3 extra bytes are CR, LF and the "$" that
    // ends a 21h/09h string.
    const std::string message(file.begin() + 0x40, file.begin() + 0x40 + std::ptrdiff_t(real_pc_message.size()) + 3);
    EXPECT_EQ(message, std::string(real_pc_message) + "\r\n$");
}

}  // namespace
}  // namespace slotdisk::dos
