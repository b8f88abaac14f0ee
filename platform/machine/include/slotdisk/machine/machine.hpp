#pragma once
// The simulated PC's core: memory, interrupt vectors, native handlers,
// power-on and restart.

#include "slotdisk/machine/clock.hpp"
#include "slotdisk/machine/config.hpp"
#include "slotdisk/machine/frontend.hpp"
#include "slotdisk/machine/keyboard.hpp"
#include "slotdisk/machine/memory.hpp"
#include "slotdisk/machine/regs.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace slotdisk {

// Control transfers that unwind every running program. They are not
// std::exceptions, so a program's catch of errors does not swallow them.
struct MachineEvent {
    virtual ~MachineEvent() = default;
};
// CTRL-ALT-DEL or a program's warm restart: boot again, disks keep their state.
struct MachineRestart : MachineEvent {};
// The run is over.
struct MachinePowerOff : MachineEvent {};

// x86 code ran away (an invalid opcode, a halt with interrupts off, a jump
// into empty memory...): the program it belongs to ends with this reason;
// with no program to end it, the machine halts. Not a std::exception.
struct CodeRanAway {
    std::string why;
};

// Runs code that is not native (boot sectors, programs, the handlers they hook in).
class CodeRunner {
public:
    virtual ~CodeRunner() = default;
    // Calls the code at `entry` as an interrupt handler; returns when it
    // IRETs. Native handlers may call it at any depth, also while the code
    // that called them is x86 code. Throws CodeRanAway.
    virtual void call_interrupt(FarPtr entry, Regs& regs) = 0;
    // Runs a program from regs.cs:ip. It ends through a native handler
    // (whose exception comes out of here) or runs away: then the reason.
    virtual std::string run_program(const Regs& regs) = 0;
    // Memory is about to be wiped (power on); what was loaded before is
    // often loaded again, byte for byte.
    virtual void memory_clearing() {}
};

using NativeHandler = std::function<void(Regs&)>;

class Machine {
public:
    // Native handlers are placed in this segment, three bytes apart.
    static constexpr std::uint16_t native_segment = 0xF000;

    explicit Machine(MachineConfig config, std::unique_ptr<Clock> clock = std::make_unique<HostClock>());
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    const MachineConfig& config() const { return config_; }
    MachineConfig& config() { return config_; }
    Clock& clock() { return *clock_; }
    Keyboard& keyboard() { return keyboard_; }

    Frontend& frontend() { return *frontend_; }
    void set_frontend(Frontend* frontend);

    // --- native handlers ---------------------------------------------------
    // Gives the handler an address of its own. Handlers added while the
    // machine runs (by programs) are dropped at the next power-on. At that
    // address memory holds a trap (INT 0FFh) that the x86 emulator serves:
    // emulated code that calls or jumps there returns as from a BIOS
    // routine (RETF 2), with the flags the handler set.
    FarPtr add_native(std::string name, NativeHandler handler);
    void set_native(FarPtr at, std::string name, NativeHandler handler);
    const NativeHandler* native_at(std::uint32_t linear) const;
    std::string native_name(std::uint32_t linear) const;

    FarPtr vector(std::uint8_t n) const { return memory_.read_far(n * 4u); }
    void set_vector(std::uint8_t n, FarPtr p) { memory_.write_far(n * 4u, p); }

    // INT n from native code: through the vector in memory.
    void interrupt(std::uint8_t n, Regs& regs);
    // A far call to an interrupt handler (native or emulated) with IRET return.
    void call_handler(FarPtr entry, Regs& regs);
    void set_code_runner(CodeRunner* runner) { code_runner_ = runner; }
    // Runs an x86 program (see CodeRunner::run_program).
    std::string run_program(const Regs& regs);

    // --- keyboard events from the front end ----------------------------------
    // CTRL-BREAK: INT 1Bh, and a zero keystroke in the buffer, as the PC does.
    void press_break();

    // --- life cycle --------------------------------------------------------
    // Run in order at every power-on and restart, after memory is cleared:
    // each BIOS part sets up its vectors and data.
    void add_power_on_hook(std::function<void(Machine&)> hook);
    // What the BIOS does once set up: load and run the boot code. Returns
    // only when the code has halted.
    void set_boot(std::function<void(Machine&)> boot);
    // Powers on and boots, again after each restart, until power-off.
    void run();
    // Restart as CTRL-ALT-DEL does.
    [[noreturn]] void restart();
    [[noreturn]] void power_off();
    // The restart entry FFFF:0000: warm when 1234h is at 0000:0472.
    [[noreturn]] void jump_to_restart_entry();
    unsigned boots() const { return boots_; }
    // Clears memory and runs the power-on hooks without booting (tests).
    void power_on();

private:
    MachineConfig config_;
    std::unique_ptr<Clock> clock_;
    Memory memory_;
    Keyboard keyboard_;
    Frontend* frontend_;
    CodeRunner* code_runner_ = nullptr;
    struct Native {
        std::string name;
        NativeHandler handler;
        bool per_boot;  // added by a running program: gone at the next power-on
    };
    bool booting_ = false;
    std::unordered_map<std::uint32_t, Native> natives_;
    std::uint16_t next_native_offset_ = 0x1000;
    std::uint16_t first_per_boot_offset_ = 0;
    std::vector<std::function<void(Machine&)>> power_on_hooks_;
    std::function<void(Machine&)> boot_;
    unsigned boots_ = 0;
};

}  // namespace slotdisk
