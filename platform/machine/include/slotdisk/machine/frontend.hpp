#pragma once
// What drives the PC from outside: a terminal user or a script.

#include <chrono>
#include <optional>
#include <string>

namespace slotdisk {

class Machine;

// A program that polls an empty keyboard again this soon is waiting, not
// working: at such a poll a front end waits `wait` for its own input rather
// than let the PC spin the host's CPU. Input ends the wait at once, so its
// length costs no key any time; a menu that draws its clock at each poll
// still shows every second.
class EmptyPolls {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds gap{5};
    static constexpr std::chrono::milliseconds wait{50};

    bool again_soon(TimePoint now) const { return last_ && now - *last_ < gap; }
    void seen(TimePoint now) { last_ = now; }
    // A key came, or the program waited for one: the next poll is a first.
    void reset() { last_.reset(); }

private:
    std::optional<TimePoint> last_;
};

class Frontend {
public:
    virtual ~Frontend() = default;
    // A program asked for a key and the buffer is empty. `blocking` when it
    // will ask again and again until one comes (INT 16h 00h); a poll (01h)
    // goes on with its work. May push keys, change diskettes, or end the run
    // by throwing MachineRestart / MachinePowerOff.
    virtual void key_wanted(Machine& machine, bool blocking) = 0;
    // Text memory, the cursor or the mode changed; draw when it suits.
    virtual void screen_changed(Machine&) {}
    // BEL written to the screen.
    virtual void bell(Machine&) {}
    // Long-running code with no key wait gives the front end a chance to
    // look at the host (redraw, hot-keys) now and then.
    virtual void busy(Machine&) {}
    // DOS looks for CTRL-BREAK (at console output): a front end delivers
    // one the user has pressed, with Machine::press_break.
    virtual void break_check(Machine&) {}
    // The running code has stopped for good; returns only by throwing
    // MachineRestart or MachinePowerOff.
    virtual void halted(Machine& machine, const std::string& why) = 0;
    // Every program has unwound; the machine boots again when this returns.
    virtual void restarting(Machine&) {}
    // Words for the user beside the PC's screen, not on it (DOS at CTRL-P:
    // the PC has no printer): a front end shows them as a message.
    virtual void notice(Machine&, const std::string&) {}
};

}  // namespace slotdisk
