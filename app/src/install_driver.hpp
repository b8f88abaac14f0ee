#pragma once
// Plays the user's part of an installation on a PC with no terminal: the
// keys and diskette swaps a play (InstallPlay, or another) asks for at each
// key wait. A screen the play does not know stops the run.

#include "install_play.hpp"

#include "slotdisk/bios/pc.hpp"

#include <functional>
#include <iosfwd>
#include <cstdint>
#include <string>
#include <vector>

namespace slotdisk::app {

class InstallDriver final : public Frontend {
public:
    InstallDriver(Pc& pc, SimulatedClock& clock, UserPlay& play, std::ostream& progress);

    // Told the image file's name after each diskette the play puts in drive A.
    std::function<void(const std::string& image)> on_insert;

    bool finished() const { return runner_.finished(); }
    const std::string& failure() const { return failure_.empty() ? runner_.failure() : failure_; }

    void key_wanted(Machine& machine, bool blocking) override;
    void halted(Machine& machine, const std::string& why) override;
    // x86 code that runs on neither drawing nor asking for a key for this
    // many of the emulator's ticks (some 10 s) ends the run: the play waits
    // for a screen that will not come.
    void busy(Machine& machine) override;
    static constexpr unsigned unchanged_busy_limit = 500;

private:
    Pc& pc_;
    SimulatedClock& clock_;
    InstallRunner runner_;
    std::string failure_;
    std::vector<std::uint8_t> last_busy_screen_;
    unsigned unchanged_busy_ = 0;
};

}  // namespace slotdisk::app
