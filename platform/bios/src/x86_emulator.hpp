#pragma once
// Real-mode x86 code (boot sectors, handlers they install) run on Unicorn,
// with every INT going through the vector table to native or emulated code.

#include "slotdisk/machine/machine.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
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
    // Runs code from `regs.cs:regs.ip` until it halts for good or hands over
    // to a native boot sector. Machine events thrown by native handlers
    // propagate out of here.
    Outcome run(const Regs& regs);
    void call_interrupt(FarPtr entry, Regs& regs) override;
    bool running() const override { return running_; }
    void raise_interrupt(std::uint8_t n) override { raised_.push_back(n); }

    // Instructions between two calls to the front end's busy().
    static constexpr std::uint64_t busy_interval = 2'000'000;

private:
    enum class Stop { none, halt, native_boot, sentinel, failed, after_native };
    static void on_interrupt(uc_struct* uc, std::uint32_t number, void* self);
    static void on_code(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    void interrupt(std::uint32_t number);
    void code(std::uint64_t address);
    void stop(Stop why, std::uint64_t address);
    Regs read_regs() const;
    void write_regs(const Regs& r, bool with_cs_ip);
    // Runs from cs:ip until a stop; returns it with IP made right.
    Stop execute(std::uint32_t start_linear);
    // Drops the translated code of every page that native code has written
    // since it was translated: Unicorn sees only the CPU's own writes.
    void forget_changed_code();

    Machine& machine_;
    BootCheck boot_check_;
    uc_struct* uc_ = nullptr;
    bool running_ = false;
    Stop stop_ = Stop::none;
    std::uint64_t stop_address_ = 0;
    std::string halt_reason_;
    std::exception_ptr pending_;
    std::uint64_t instructions_ = 0;
    std::vector<std::uint8_t> raised_;  // interrupts to deliver at the next instruction
    // A native handler that has run; its RETF 2 is to run when execution resumes there.
    std::optional<std::uint32_t> handler_done_at_;
    // Per 4 KiB page: its bytes when code in it first ran; empty where none has.
    std::vector<std::vector<std::uint8_t>> code_seen_;
    FarPtr sentinel_{};
};

}  // namespace slotdisk
