#include "x86_emulator.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace slotdisk {
namespace {

// Unicorn loads CS with its base only through a real far jump, so every run
// starts at this trampoline with CS = 0.
constexpr std::uint32_t trampoline = 0x04F0;
constexpr std::uint32_t boot_address = 0x7C00;
// A private stack for native code calling emulated handlers.
constexpr FarPtr call_stack{0x9F00, 0x0FFE};
constexpr std::uint32_t code_page = 0x1000;

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("x86 emulator: ") + what + ": " + uc_strerror(err));
}

struct RegPair {
    int id;
    std::uint16_t Regs::*field;
};
constexpr RegPair general_regs[] = {
    {UC_X86_REG_AX, &Regs::ax}, {UC_X86_REG_BX, &Regs::bx}, {UC_X86_REG_CX, &Regs::cx},
    {UC_X86_REG_DX, &Regs::dx}, {UC_X86_REG_SI, &Regs::si}, {UC_X86_REG_DI, &Regs::di},
    {UC_X86_REG_BP, &Regs::bp}, {UC_X86_REG_SP, &Regs::sp}, {UC_X86_REG_DS, &Regs::ds},
    {UC_X86_REG_ES, &Regs::es}, {UC_X86_REG_SS, &Regs::ss}, {UC_X86_REG_FLAGS, &Regs::flags},
};

// Pushes FLAGS, CS and IP as INT does (the last word at the lowest address).
void push_interrupt_frame(Memory& mem, Regs& r, std::uint16_t flags, FarPtr return_to) {
    const std::uint32_t ss = std::uint32_t(r.ss) << 4;
    for (std::uint16_t word : {flags, return_to.segment, return_to.offset}) {
        r.sp = std::uint16_t(r.sp - 2);
        mem.write16(ss + r.sp, word);
    }
}

// JMP SHORT $, JMP NEAR $ or a far jump to its own address: a loop that
// nothing but a restart ends.
bool jumps_to_itself(const Memory& mem, std::uint32_t linear) {
    switch (mem.read8(linear)) {
    case 0xEB: return mem.read8(linear + 1) == 0xFE;
    case 0xE9: return mem.read16(linear + 1) == 0xFFFD;
    case 0xEA: return FarPtr{mem.read16(linear + 3), mem.read16(linear + 1)}.linear() == linear;
    default: return false;
    }
}

}  // namespace

X86Emulator::X86Emulator(Machine& machine, BootCheck boot_check)
    : machine_(machine), boot_check_(std::move(boot_check)), code_seen_(Memory::storage_size / code_page) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
    check(uc_mem_map_ptr(uc_, 0, Memory::storage_size, UC_PROT_ALL, machine_.memory().data()), "map memory");
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&X86Emulator::on_interrupt), this, 1, 0),
          "interrupt hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&X86Emulator::on_code), this, 1, 0),
          "code hook");
    sentinel_ = machine_.add_native("return to native code", [](Regs&) {});
    machine_.set_code_runner(this);
}

X86Emulator::~X86Emulator() {
    machine_.set_code_runner(nullptr);
    if (uc_) uc_close(uc_);
}

Regs X86Emulator::read_regs() const {
    Regs r;
    for (const auto& [id, field] : general_regs) uc_reg_read(uc_, id, &(r.*field));
    uc_reg_read(uc_, UC_X86_REG_CS, &r.cs);
    uc_reg_read(uc_, UC_X86_REG_IP, &r.ip);
    return r;
}

void X86Emulator::write_regs(const Regs& r, bool with_cs_ip) {
    for (const auto& [id, field] : general_regs) {
        std::uint16_t v = r.*field;
        uc_reg_write(uc_, id, &v);
    }
    if (with_cs_ip) {
        std::uint16_t cs = r.cs, ip = r.ip;
        uc_reg_write(uc_, UC_X86_REG_CS, &cs);
        uc_reg_write(uc_, UC_X86_REG_IP, &ip);
    }
}

void X86Emulator::on_interrupt(uc_struct*, std::uint32_t number, void* self) {
    static_cast<X86Emulator*>(self)->interrupt(number);
}

void X86Emulator::on_code(uc_struct*, std::uint64_t address, std::uint32_t size, void* self) {
    auto* emulator = static_cast<X86Emulator*>(self);
    for (const std::uint64_t at : {address, address + (size ? size - 1 : 0)}) {
        const auto page = std::size_t(at / code_page);
        if (page >= emulator->code_seen_.size() || !emulator->code_seen_[page].empty()) continue;
        const auto bytes = emulator->machine_.memory().span(std::uint32_t(page * code_page), code_page);
        emulator->code_seen_[page].assign(bytes.begin(), bytes.end());
    }
    emulator->code(address);
}

void X86Emulator::stop(Stop why, std::uint64_t address) {
    stop_ = why;
    stop_address_ = address;
    uc_emu_stop(uc_);
}

// INT n as the 8086 does it: push FLAGS, CS, IP; clear IF and TF; jump
// through the vector. Native vectors are then caught by the code hook.
void X86Emulator::interrupt(std::uint32_t number) {
    if (stop_ != Stop::none) return;
    Regs r = read_regs();
    push_interrupt_frame(machine_.memory(), r, r.flags, {r.cs, r.ip});
    std::uint16_t flags = std::uint16_t(r.flags & ~(Regs::interrupt_flag | 0x0100));
    uc_reg_write(uc_, UC_X86_REG_SP, &r.sp);
    uc_reg_write(uc_, UC_X86_REG_FLAGS, &flags);
    const FarPtr target = machine_.vector(std::uint8_t(number));
    uc_reg_write(uc_, UC_X86_REG_CS, &target.segment);
    uc_reg_write(uc_, UC_X86_REG_IP, &target.offset);
}

void X86Emulator::code(std::uint64_t address) {
    if (stop_ != Stop::none) return;
    const auto linear = std::uint32_t(address);
    Memory& mem = machine_.memory();
    if (linear == sentinel_.linear()) return stop(Stop::sentinel, address);
    if (handler_done_at_ == linear) {
        handler_done_at_.reset();
        return;
    }
    if (const NativeHandler* handler = machine_.native_at(linear)) {
        Regs r = read_regs();
        try {
            (*handler)(r);
        } catch (...) {
            pending_ = std::current_exception();
            return stop(Stop::failed, address);
        }
        write_regs(r, false);
        // The handler may have written memory (a disk read, say) where code
        // was translated before: stop, drop the translations, and go on.
        handler_done_at_ = linear;
        return stop(Stop::after_native, address);
    }
    if (!raised_.empty() && linear < 0xF0000) {
        // The interrupt is taken before this instruction, so it resumes here.
        const std::uint8_t n = raised_.front();
        raised_.erase(raised_.begin());
        std::uint16_t cs = 0;
        uc_reg_read(uc_, UC_X86_REG_CS, &cs);
        const auto ip = std::uint16_t(linear - (std::uint32_t(cs) << 4));
        uc_reg_write(uc_, UC_X86_REG_IP, &ip);
        interrupt(n);
        return;
    }
    if (linear == boot_address && boot_check_ && boot_check_(mem.span(boot_address, 512)))
        return stop(Stop::native_boot, address);
    const std::uint8_t op = mem.read8(linear);
    if (jumps_to_itself(mem, linear)) {
        halt_reason_ = "the program waits in a loop for ever";
        return stop(Stop::halt, address);
    }
    if (op == 0xF4) {
        std::uint16_t flags = 0;
        uc_reg_read(uc_, UC_X86_REG_FLAGS, &flags);
        if (!(flags & Regs::interrupt_flag)) {
            halt_reason_ = "the processor is halted";
            return stop(Stop::halt, address);
        }
    }
    if (++instructions_ % busy_interval == 0) {
        try {
            machine_.frontend().busy(machine_);
        } catch (...) {
            pending_ = std::current_exception();
            stop(Stop::failed, address);
        }
    }
}

void X86Emulator::forget_changed_code() {
    const Memory& mem = machine_.memory();
    for (std::size_t page = 0; page < code_seen_.size(); ++page) {
        auto& seen = code_seen_[page];
        if (seen.empty()) continue;
        const std::uint64_t first = page * code_page;
        const auto now = mem.span(std::uint32_t(first), code_page);
        if (std::equal(now.begin(), now.end(), seen.begin())) continue;
        check(uc_ctl_remove_cache(uc_, first, first + code_page), "drop translated code");
        seen.clear();
    }
}

X86Emulator::Stop X86Emulator::execute(std::uint32_t start_linear) {
    stop_ = Stop::none;
    pending_ = nullptr;
    running_ = true;
    const uc_err err = uc_emu_start(uc_, start_linear, 0, 0, 0);
    running_ = false;
    if (pending_) {
        auto e = pending_;
        pending_ = nullptr;
        std::rethrow_exception(e);
    }
    if (stop_ != Stop::none) {
        // A stop leaves the linear address in IP; put the offset back.
        std::uint16_t cs = 0;
        uc_reg_read(uc_, UC_X86_REG_CS, &cs);
        auto ip = std::uint16_t(stop_address_ - (std::uint32_t(cs) << 4));
        uc_reg_write(uc_, UC_X86_REG_IP, &ip);
        return stop_;
    }
    if (err != UC_ERR_OK) {
        const Regs r = read_regs();
        char where[16];
        std::snprintf(where, sizeof where, "%04X:%04X", r.cs, r.ip);
        halt_reason_ = std::string("the x86 code failed at ") + where + ": " + uc_strerror(err);
        return Stop::failed;
    }
    return Stop::none;  // HLT with interrupts on: nothing will wake it but time
}

X86Emulator::Outcome X86Emulator::run(const Regs& start) {
    if (running_) throw std::logic_error("x86 code cannot start while x86 code runs");
    Memory& mem = machine_.memory();
    const std::uint8_t jump[] = {0xEA, std::uint8_t(start.ip), std::uint8_t(start.ip >> 8), std::uint8_t(start.cs),
                                 std::uint8_t(start.cs >> 8)};
    for (std::size_t i = 0; i < sizeof jump; ++i) mem.write8(trampoline + std::uint32_t(i), jump[i]);
    Regs r = start;
    r.cs = 0;
    r.ip = std::uint16_t(trampoline);
    write_regs(r, true);
    // Native code has run since the last time (a boot loaded a sector, a
    // restart cleared memory): code translated then may be stale.
    forget_changed_code();
    handler_done_at_.reset();
    std::uint32_t from = trampoline;
    for (;;) {
        switch (execute(from)) {
        case Stop::after_native:
            forget_changed_code();
            from = std::uint32_t(stop_address_);
            break;
        case Stop::halt:
            return {Outcome::halted, halt_reason_};
        case Stop::failed:
            return {Outcome::halted, halt_reason_};
        case Stop::native_boot:
            return {Outcome::native_boot, {}, read_regs().dl()};
        case Stop::sentinel:
            return {Outcome::halted, "returned to no caller"};
        case Stop::none: {
            // HLT with interrupts on sleeps until the next interrupt: the
            // front end waits a little for the keyboard, as at a key poll.
            machine_.frontend().key_wanted(machine_, false);
            forget_changed_code();
            const Regs now = read_regs();
            from = (std::uint32_t(now.cs) << 4) + now.ip;
            break;
        }
        }
    }
}

void X86Emulator::call_interrupt(FarPtr entry, Regs& regs) {
    if (running_) throw std::logic_error("a native handler called x86 code while x86 code runs");
    Memory& mem = machine_.memory();
    Regs r = regs;
    r.ss = call_stack.segment;
    r.sp = call_stack.offset;
    push_interrupt_frame(mem, r, regs.flags, sentinel_);
    r.cs = entry.segment;
    r.ip = entry.offset;
    const auto outcome = run(r);
    // A handler that stops for good stops the PC with it, screen and all,
    // until the user restarts it.
    if (outcome.kind == Outcome::halted && stop_ == Stop::halt) machine_.frontend().halted(machine_, outcome.why);
    if (outcome.kind != Outcome::halted || stop_ != Stop::sentinel)
        throw std::runtime_error("an x86 interrupt handler did not return: " + outcome.why);
    const Regs after = read_regs();
    const std::uint16_t ss_before = regs.ss, sp_before = regs.sp, cs_before = regs.cs, ip_before = regs.ip;
    regs = after;
    regs.ss = ss_before;
    regs.sp = sp_before;
    regs.cs = cs_before;
    regs.ip = ip_before;
}

}  // namespace slotdisk
