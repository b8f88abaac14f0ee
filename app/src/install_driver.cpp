/*
 * Turns the machine's callbacks into an unattended run. Key waits go to the runner, which types
 * keys and swaps diskettes, while a halt or a program that stays busy on one screen leaves a
 * failure text. In both of those cases the machine is powered off, which ends the run.
 */
#include "install_driver.hpp"

#include <ostream>
#include <utility>

namespace slotdisk::app {

InstallDriver::InstallDriver(Pc& pc, SimulatedClock& clock, UserPlay& play, std::ostream& progress)
    : pc_(pc), clock_(clock), runner_(pc, play, [&progress](const std::string& line) {
          progress << "slotdisk install: " << line << "\n" << std::flush;
      }) {
    // Reads on_insert when a diskette goes in, because a caller can set it only after
    // construction; left unset, it is skipped.
    runner_.on_insert = [this](const std::string& image) {
        if (on_insert) on_insert(image);
    };
}

void InstallDriver::key_wanted(Machine& machine, bool blocking) {
    unchanged_busy_ = 0;
    switch (runner_.key_wanted(machine, blocking)) {
    case InstallRunner::State::finished:
    case InstallRunner::State::stopped: machine.power_off();
    case InstallRunner::State::waiting:
        // Polls of a program that waits: time goes on, as it would.
        if (!blocking) clock_.advance(std::chrono::milliseconds(55));
        break;
    case InstallRunner::State::playing: break;
    }
}

void InstallDriver::halted(Machine& machine, const std::string& why) {
    failure_ = "the machine halted (" + why + "):\n" + screen_for_message(pc_.video().screen_text());
    machine.power_off();
}

void InstallDriver::busy(Machine& machine) {
    // Both adapters' text memory: the colour one and the mono one.
    const auto colour = std::as_const(machine).memory().span(0xB8000, 4000);
    const auto mono = std::as_const(machine).memory().span(0xB0000, 4000);
    std::vector<std::uint8_t> screen(colour.begin(), colour.end());
    screen.insert(screen.end(), mono.begin(), mono.end());
    if (screen != last_busy_screen_) {
        last_busy_screen_ = std::move(screen);
        unchanged_busy_ = 0;
        return;
    }
    // The call that stores a new screen leaves the count at 0, so the 500th identical one after it
    // ends the run, unless a key wait resets the count.
    if (++unchanged_busy_ < unchanged_busy_limit) return;
    failure_ = "the program runs on without asking for a key and without changing the screen";
    machine.power_off();
}

}  // namespace slotdisk::app
