#pragma once
// Booting our DOS natively: when the BIOS hands control to our volume boot
// sector, the DOS of that volume's system files starts, with COMMAND.COM as
// its first program. A volume without a system says so and boots again after
// a key.
//
//   Pc pc(config);
//   auto dos_boot = dosutil::install_dos_boot(pc);  // lives as long as the Pc is used
//   pc.run();

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dosutil/flavours.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace slotdisk::dosutil {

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
    void add_programs(std::function<void(dos::ProgramRegistry&)> registrar) {
        registrars_.push_back(std::move(registrar));
    }

private:
    void start(Machine& m, std::uint8_t bios_drive);
    Pc& pc_;
    std::vector<std::function<void(dos::ProgramRegistry&)>> registrars_;
    int errorlevel_ = 0;
    std::unique_ptr<dos::Dos> dos_;
    const Flavour* flavour_ = nullptr;
};

std::unique_ptr<DosBoot> install_dos_boot(Pc& pc);

// The message a volume without a system shows before it waits for a key.
inline constexpr std::string_view non_system_message =
    "\r\nNon-System disk or disk error\r\nReplace and strike any key when ready\r\n";

}  // namespace slotdisk::dosutil
