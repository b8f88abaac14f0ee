#include "install_driver.hpp"

#include <ostream>

namespace slotdisk::app {
namespace {

std::string trimmed(std::string screen) {
    while (screen.ends_with("\n\n")) screen.pop_back();
    return screen;
}

}  // namespace

void InstallDriver::key_wanted(Machine& machine, bool blocking) {
    feed();
    if (!machine.keyboard().empty()) return;
    const std::string screen = pc_.video().screen_text();
    if (auto step = play_.next(screen)) {
        unchanged_ = 0;
        act(machine, *step);
        return;
    }
    // Polls of a program that waits: time goes on, as it would.
    if (!blocking) clock_.advance(std::chrono::milliseconds(55));
    unchanged_ = screen == last_screen_ ? unchanged_ + 1 : 0;
    last_screen_ = screen;
    if (blocking || unchanged_ > 40) stop(machine, "the installation stopped at this screen:\n" + trimmed(screen));
}

void InstallDriver::halted(Machine& machine, const std::string& why) {
    stop(machine, "the machine halted (" + why + "):\n" + trimmed(pc_.video().screen_text()));
}

void InstallDriver::act(Machine& machine, const InstallStep& step) {
    if (!step.progress.empty()) progress_ << "slotdisk install: " << step.progress << "\n" << std::flush;
    if (step.eject) pc_.eject_diskette(0);
    if (step.insert) {
        pc_.insert_diskette(0, *step.insert);
        if (on_insert) on_insert(*step.insert);
    }
    for (char c : step.keys) pending_.push_back(key_for_char(std::uint8_t(c)));
    feed();
    if (play_.finished()) machine.power_off();
    if (step.restart) machine.restart();
}

void InstallDriver::feed() {
    while (!pending_.empty() && pc_.machine().keyboard().push(pending_.front())) pending_.pop_front();
}

void InstallDriver::stop(Machine& machine, std::string why) {
    failure_ = std::move(why);
    machine.power_off();
}

}  // namespace slotdisk::app
