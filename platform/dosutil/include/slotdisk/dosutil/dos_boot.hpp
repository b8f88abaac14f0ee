#pragma once
// Booting our DOS natively: when the BIOS hands control to our volume boot
// sector, the DOS of that volume's system files starts, with COMMAND.COM as
// its first program. A volume without a system says so and boots again after
// a key.
//
//   Pc pc(config);
//   auto dos_boot = dosutil::install_dos_boot(pc);  // lives as long as the Pc is used
//   pc.run();
//
// The same DOS without a boot, on a PC already powered on (RETOOL on a host
// folder, the menu shell):
//
//   dosutil::insert_dos_diskette(pc, 0, flavour);  // COMMAND.COM for COMSPEC
//   pc.machine().power_on();
//   auto dos = dosutil::make_dos(pc, {.flavour = &flavour, .current_drive = 2, .host_drives = {{'C', folder}}});
//   dos->start("RETOOL");

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dosutil/flavours.hpp"
#include "slotdisk/dosutil/images.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace slotdisk::dosutil {

// Native programs to add to a DOS's registry (the kit's).
using ProgramRegistrar = std::function<void(dos::ProgramRegistry&)>;

// DOS of a flavour with COMMAND as its command processor and the flavour's
// utilities.
struct DosSetup {
    const Flavour* flavour = &default_flavour();
    std::uint8_t current_drive = 0;  // 0 = A
    std::string comspec = "A:\\COMMAND.COM";
    // Host folders that take a drive letter's place.
    std::vector<std::pair<char, std::filesystem::path>> host_drives = {};
    // Host folders on the letters after the fixed disks (D: beside the card).
    std::vector<std::filesystem::path> folder_drives = {};
    // Told COMMAND's new ERRORLEVEL (see shell::ShellConfig).
    std::function<void(int errorlevel)> on_errorlevel = {};
    std::vector<ProgramRegistrar> programs = {};
};

// Sets nothing up on the machine yet: start() or start_file() of the DOS does.
std::unique_ptr<dos::Dos> make_dos(Pc& pc, DosSetup setup);

// The flavour's DOS diskette, built in memory, in diskette drive `drive`,
// with `extra_files` in its root after the flavour's own.
void insert_dos_diskette(Pc& pc, int drive, const Flavour& flavour, std::span<const CardFile> extra_files = {});

class DosBoot {
public:
    // Registers the native boot with the PC.
    explicit DosBoot(Pc& pc);
    ~DosBoot();
    DosBoot(const DosBoot&) = delete;
    DosBoot& operator=(const DosBoot&) = delete;

    // COMMAND's ERRORLEVEL: the exit code of the last program the booted DOS
    // ran (0 before any boot).
    int errorlevel() const;
    // The DOS of the last boot, and its flavour; null before any boot.
    dos::Dos* dos() { return dos_.get(); }
    const Flavour* flavour() const { return flavour_; }
    // Further native programs every booted DOS knows (the kit's programs).
    void add_programs(ProgramRegistrar registrar) { registrars_.push_back(std::move(registrar)); }

private:
    void start(Machine& m, std::uint8_t bios_drive);
    Pc& pc_;
    std::vector<ProgramRegistrar> registrars_;
    int errorlevel_ = 0;
    std::unique_ptr<dos::Dos> dos_;
    const Flavour* flavour_ = nullptr;
};

std::unique_ptr<DosBoot> install_dos_boot(Pc& pc);

// The message a volume without a system shows before it waits for a key.
inline constexpr std::string_view non_system_message =
    "\r\nNon-System disk or disk error\r\nReplace and strike any key when ready\r\n";

}  // namespace slotdisk::dosutil
