/*
 * Builds a PC on a simulated clock and joins it to a front end that counts events and lets a test
 * step in through callbacks. Without callbacks a halt or a blocking wait for a key powers the
 * machine off, so a run does not hang.
 */
#pragma once
// A PC with in-memory disks and a front end that records what happens.

#include "slotdisk/bios/pc.hpp"

#include <functional>
#include <memory>
#include <string>

namespace slotdisk::test {

class RecordingFrontend : public Frontend {
public:
    std::function<void(Machine&, bool)> on_key_wanted;
    std::function<void(Machine&)> on_restarting;
    std::function<void(Machine&)> on_halted;  // may restart; powers off when it returns
    std::string halt_reason;
    int halts = 0, bells = 0, restarts = 0;

    void key_wanted(Machine& m, bool blocking) override {
        if (on_key_wanted) return on_key_wanted(m, blocking);
        if (blocking) m.power_off();
    }
    void bell(Machine&) override { ++bells; }
    // The count and the reason are stored first, since neither the callback nor power_off() need
    // return.
    void halted(Machine& m, const std::string& why) override {
        ++halts;
        halt_reason = why;
        if (on_halted) on_halted(m);
        m.power_off();
    }
    void restarting(Machine& m) override {
        ++restarts;
        if (on_restarting) on_restarting(m);
    }
};

inline MachineConfig config_with(int floppy_drives, bool mono = false) {
    MachineConfig c;
    c.floppy_drives = floppy_drives;
    c.mono = mono;
    return c;
}

struct PcFixture {
    // The machine keeps a pointer to the frontend member, which is declared before pc and
    // therefore outlives it.
    explicit PcFixture(MachineConfig c = config_with(2)) : pc(std::move(c), std::make_unique<SimulatedClock>()) {
        pc.machine().set_frontend(&frontend);
    }
    RecordingFrontend frontend;
    Pc pc;
};

}  // namespace slotdisk::test
