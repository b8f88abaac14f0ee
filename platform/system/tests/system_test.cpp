/*
 * Runs native programs on a PC built inside the test, with a temporary host folder as its drive C.
 * Each test powers the machine on, registers a function as a DOS program and starts it through
 * Dos; the function wraps the Process it is given in a System. One test judges the files the
 * program leaves in the folder, the other checks the kept error inside the program and the screen
 * afterwards. The process id in the folder names keeps parallel runs apart.
 */
#include "probe.hpp"

#include "slotdisk/system/critical_error_keeper.hpp"

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/program_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace slotdisk::system {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF line ends, so the comparison is byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The probe natively on a host folder as C: writes what PROBE.COM writes in
// DOSBox (tests/dosbox/kit_programs.py holds that side).
TEST(System, NativeProbeWritesTheExpectedReport) {
    const fs::path dir = fs::temp_directory_path() / ("slotdisk-system-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The probe EXECs PROBE.COM by name, so a file of that name has to be in the folder before
        // DOS starts.
        const auto stand_in = dos::make_program_file("PROBE");
        std::ofstream(dir / "PROBE.COM", std::ios::binary)
            .write(reinterpret_cast<const char*>(stand_in.data()), std::streamsize(stand_in.size()));
    }
    {
        // The inner block ends the PC and its DOS before the reports are read.
        Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
        pc.machine().power_on();
        dos::DosConfig config;
        // Drives count from 0, so 2 is C, the drive the host folder is mounted on.
        config.boot_drive = 2;
        config.environment = {"COMSPEC=C:\\COMMAND.COM"};
        config.host_drives = {{'C', dir}};
        config.programs.add("PROBE", [](dos::Process& process) {
            System system(process);
            return probe::run(system);
        });
        dos::Dos dos(pc, std::move(config));
        // 7 means the report was saved, not that its lines are right; the comparison below decides
        // that.
        EXPECT_EQ(dos.start("PROBE", " one  two"), 7);
    }
    EXPECT_EQ(read_file(dir / "PROBE.TXT"), read_file(fs::path(SLOTDISK_SOURCE_DIR) / "platform/system/tests/probe_expected.txt"));
    EXPECT_EQ(read_file(dir / "CHILD.TXT"), read_file(fs::path(SLOTDISK_SOURCE_DIR) / "platform/system/tests/probe_child_expected.txt"));
    // Once the known files are gone, a leftover such as B.TXT or SUB shows up in the check for an
    // empty folder.
    for (const char* name : {"PROBE.TXT", "CHILD.TXT", "PROBE.COM"}) fs::remove(dir / name);
    EXPECT_TRUE(fs::is_empty(dir)) << "the probe leaves only its reports";
    fs::remove_all(dir);
}

// The keeper answers in place of DOS's own prompt: the call fails at once
// with the drive's fault, and its code stays kept until cleared.
TEST(System, CriticalErrorsAreKeptAndAnswered) {
    MachineConfig machine_config;
    machine_config.floppy_drives = 1;  // and no diskette in it
    Pc pc(machine_config, std::make_unique<SimulatedClock>());
    pc.machine().power_on();
    const fs::path dir = fs::temp_directory_path() / ("slotdisk-keeper-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    dos::DosConfig config;
    config.boot_drive = 2;
    config.host_drives = {{'C', dir}};
    config.programs.add("KEEPER", [](dos::Process& process) {
        System system(process);
        KeptCriticalError kept;
        keep_critical_errors(system, kept, CriticalAnswer::fail);
        EXPECT_FALSE(system.open("D:\\NONE.TXT"));
        EXPECT_EQ(kept.last(), std::nullopt) << "no drive is no critical error";
        const auto opened = system.open("A:\\MENU.DAT");
        EXPECT_FALSE(opened);
        // critical_code() gives the number used for critical errors, which differs from the DOS
        // error code for the same fault.
        EXPECT_EQ(kept.last(), std::optional<std::uint8_t>(dos::critical_code(DosError::not_ready)));
        kept.clear();
        EXPECT_EQ(kept.last(), std::nullopt);
        return 0;
    });
    dos::Dos dos(pc, std::move(config));
    // 0 says only that the program reached its end; failed expectations inside it are reported by
    // the test framework itself.
    EXPECT_EQ(dos.start("KEEPER"), 0);
    EXPECT_EQ(pc.video().screen_text().find("Abort"), std::string::npos) << "DOS asked nothing";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace slotdisk::system
