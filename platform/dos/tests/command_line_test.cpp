/*
 * Checks how run_command passes a line to the program that COMSPEC names. The fixture installs a
 * COMMAND.COM that records its tail and counts its runs, and run_line calls run_command from
 * inside a running program. The tests then compare the result, the recorded tail and the count.
 */
#include "slotdisk/dos/command_line.hpp"

#include "dos_fixture.hpp"

namespace slotdisk::dos::test {
namespace {

// The command processor a program reaches through COMSPEC: it keeps the tail
// it was handed, length byte and CR included.
struct CommandLineRun : ::testing::Test, DosFixture {
    CommandLineRun() {
        install("\\COMMAND.COM", "COMMAND", [this](Process& p) {
            const Memory& mem = p.machine().memory();
            const std::uint8_t length = mem.read8(FarPtr{p.psp(), 0x80});
            // Two bytes more than the length: the length byte itself at PSP:0080h and the CR,
            // which the length leaves out.
            tail.assign(reinterpret_cast<const char*>(mem.span(FarPtr{p.psp(), 0x80}, 2u + length).data()), 2u + length);
            ++runs;
            return 0;
        });
    }
    int run_line(std::string_view line, std::optional<std::string> comspec = "A:\\COMMAND.COM") {
        int result = 0;
        run([&](Process& p) {
            if (comspec) EXPECT_TRUE(p.setenv("COMSPEC", *comspec));
            else p.setenv("COMSPEC", "");
            result = run_command(p, line);
            return 0;
        });
        return result;
    }
    std::string tail;
    int runs = 0;
};

TEST_F(CommandLineRun, TailIsSwitchCSpaceLineAndCr) {
    EXPECT_EQ(run_line("copy a:x b:"), 0);
    // 0Eh is 14: three characters for the switch and its space, eleven for the line.
    EXPECT_EQ(tail, std::string("\x0E/C copy a:x b:\r"));
    EXPECT_EQ(runs, 1);
}

TEST_F(CommandLineRun, WhatIsNotRun) {
    struct Case {
        const char* what;
        std::string line;
        std::optional<std::string> comspec;
        int result;
    };
    const Case cases[] = {
        {"no COMSPEC", "ver", std::nullopt, command_not_run},
        {"124 characters", std::string(124, 'x'), "A:\\COMMAND.COM", command_not_run},
        {"a missing command processor", "ver", "A:\\NOSUCH.COM", int(code(DosError::file_not_found))},
    };
    for (const auto& c : cases) {
        // The fixture lives through all cases, so the count starts again for each.
        runs = 0;
        EXPECT_EQ(run_line(c.line, c.comspec), c.result) << c.what;
        EXPECT_EQ(runs, 0) << c.what;
    }
    // 123 characters still go.
    EXPECT_EQ(run_line(std::string(123, 'x')), 0);
    // 3 + 123 = 126; with the length byte and the CR that fills the 128 bytes from PSP:0080h to
    // 00FFh. One character more would not fit.
    EXPECT_EQ(std::uint8_t(tail[0]), 126);
}

}  // namespace
}  // namespace slotdisk::dos::test
