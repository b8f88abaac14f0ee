#pragma once
// Real-mode x86 code (boot sectors, DOS programs, handlers they install) run
// on Unicorn, with every INT going through the vector table to native or
// emulated code.
//
// Native handlers run between emulation runs: an INT whose vector is a
// native address stops Unicorn in the interrupt hook, and the address holds
// a trap (INT 0FFh) that stops it the same way for code that gets there by
// a far call or jump; the handler
// runs on the host stack and may itself run x86 code (a child program, a
// hooked vector) at any depth; the outer code then resumes with its
// registers as they were but for what the handler returns. No code hook
// watches instructions: a watchdog thread marks a tick every 20 ms and the
// next translated block stops there (Unicorn's stop from another thread
// can land inside an instruction's memory access and run it twice), so the
// front end gets its busy() call and loops that can never end are found;
// HLT ends a run by itself, and boot code runs with 7C00h as its exit
// address.

#include "slotdisk/machine/machine.hpp"
#include "unicorn_stores.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct uc_struct;

namespace slotdisk {

class X86Emulator final : public CodeRunner {
public:
    // Asked when control reaches 0000:7C00: is the sector there one to run natively?
    using BootCheck = std::function<bool(std::span<const std::uint8_t> sector)>;

    X86Emulator(Machine& machine, BootCheck boot_check);
    ~X86Emulator() override;
    X86Emulator(const X86Emulator&) = delete;
    X86Emulator& operator=(const X86Emulator&) = delete;

    struct Outcome {
        enum Kind { halted, native_boot } kind;
        std::string why;           // for halted
        std::uint8_t drive = 0;    // for native_boot: DL when 7C00 was reached
    };
    // Runs boot code from `regs.cs:regs.ip` until it halts for good or hands
    // over to a native boot sector. Machine events thrown by native handlers
    // propagate out of here.
    Outcome run(const Regs& regs);
    void call_interrupt(FarPtr entry, Regs& regs) override;
    std::string run_program(const Regs& regs) override;
    void memory_clearing() override;
    // The BIOS's handler of interrupts nobody serves: a divide overflow
    // that reaches it has no handler.
    void set_unserved_vector(FarPtr at) { unserved_ = at; }

    // How often the running code is stopped for the front end's busy() and
    // a look at what it does.
    static constexpr std::chrono::milliseconds tick{20};

    // Whether guest stores take the short path (unicorn_stores.hpp): the
    // program must export the functions that give it.
    static bool stores_take_short_path();

private:
    enum class Stop { none, native, sentinel, ran_away };
    enum class Mode { boot, program, handler };
    struct Ending {
        enum Kind { halted, native_boot, returned } kind;
        std::string why;
    };
    static void on_interrupt(uc_struct* uc, std::uint32_t number, void* self);
    static void on_block(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    void interrupt(std::uint32_t number);
    void stop(Stop why, std::uint64_t address);
    Regs read_regs() const;
    void write_regs(const Regs& r);
    // Runs from `start` until it halts, hands over, returns to the sentinel
    // or runs away; native handlers and ticks are served on the way.
    Ending execute(const Regs& start, Mode mode);
    // One uc_emu_start from cs:ip; IP is made right after a stop.
    Stop emulate(int& err);  // err: the uc_err of the run
    void serve_native(std::uint32_t linear);
    // A tick: the front end's busy(), and a look for code that can never go on.
    std::optional<std::string> serve_tick();
    // Runs `f` (native code, which may run x86 code) with the current x86
    // state (`now`, as read) kept aside and put back after.
    template <class F>
    void suspended(const Regs& now, F&& f);
    void keep_waiting_state();
    void forget_written_code();
    std::string where() const;
    std::uint32_t read_linear() const;
    void watch();

    Machine& machine_;
    BootCheck boot_check_;
    uc_struct* uc_ = nullptr;
    std::optional<unicorn_stores::CodePages> code_pages_;
    // Memory as it was before a power on wiped it, until the first run
    // after: what was translated then still holds where a load put the
    // same bytes back.
    std::vector<std::uint8_t> before_clear_;
    FarPtr sentinel_{};
    FarPtr unserved_{};
    Mode mode_ = Mode::boot;
    int depth_ = 0;                 // x86 runs under way, innermost last
    // x86 code waiting for a native handler: where its stack is, and its
    // whole state once the handler runs x86 code of its own (most never do,
    // so it is read only then).
    struct Waiting {
        std::uint16_t ss = 0, sp = 0;
        bool kept = false;
        std::array<std::uint64_t, 16> registers{};
    };
    std::vector<Waiting> suspended_;
    std::uint64_t runs_ = 0;        // emulation runs so far
    std::uint64_t real_mode_cr0_ = 0;
    std::uint64_t until_ = 0;       // the exit address of the last run
    Stop stop_ = Stop::none;
    std::uint64_t stop_address_ = 0;
    std::string ran_away_;

    std::atomic<bool> emulating_{false};
    std::atomic<bool> tick_due_{false};
    std::mutex watch_mutex_;
    std::condition_variable watch_wake_;
    bool watch_quit_ = false;
    std::thread watchdog_;
};

}  // namespace slotdisk
