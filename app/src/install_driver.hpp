#pragma once
// Plays the user's part of an installation on a PC with no terminal: the
// keys and diskette swaps a play (InstallPlay, or another) asks for at each
// key wait. A screen the play does not know stops the run.

#include "install_play.hpp"

#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>

namespace slotdisk::app {

class InstallDriver final : public Frontend {
public:
    InstallDriver(Pc& pc, SimulatedClock& clock, UserPlay& play, std::ostream& progress)
        : pc_(pc), clock_(clock), play_(play), progress_(progress) {}

    // Told the image file's name after each diskette the play puts in drive A.
    std::function<void(const std::string& image)> on_insert;

    bool finished() const { return play_.finished(); }
    const std::string& failure() const { return failure_; }

    void key_wanted(Machine& machine, bool blocking) override;
    void halted(Machine& machine, const std::string& why) override;

private:
    void act(Machine& machine, const InstallStep& step);
    void feed();
    void stop(Machine& machine, std::string why);

    Pc& pc_;
    SimulatedClock& clock_;
    UserPlay& play_;
    std::ostream& progress_;
    std::deque<Keystroke> pending_;
    std::string last_screen_;
    unsigned unchanged_ = 0;
    std::string failure_;
};

}  // namespace slotdisk::app
