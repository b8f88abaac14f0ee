#include "x86_emulator.hpp"

#include "unicorn_stores.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace slotdisk {
namespace {

constexpr std::uint32_t boot_address = 0x7C00;
// A private stack for native code calling emulated handlers.
constexpr FarPtr call_stack{0x9F00, 0x0FFE};
constexpr std::uint16_t call_stack_floor = 0x0200;
// An address no real-mode code reaches, past FFFF:FFFF (10FFEFh): runs end
// only by a stop. Mapped, as Unicorn drops the translation at the exit
// after every run and looks its page up for that: an unmapped one costs a
// page-table fill and a fault each time.
constexpr std::uint64_t never = Memory::storage_size - 1;
static_assert(never > 0xFFFFu * 16 + 0xFFFFu);
constexpr std::uint16_t trap_flag = 0x0100;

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
    {UC_X86_REG_CS, &Regs::cs}, {UC_X86_REG_IP, &Regs::ip},
};
constexpr int general_count = int(std::size(general_regs));
// The ids alone, as Unicorn's batch calls take them: one call a state.
constexpr auto general_ids = [] {
    std::array<int, general_count> ids{};
    for (int i = 0; i < general_count; ++i) ids[std::size_t(i)] = general_regs[i].id;
    return ids;
}();
// What a native handler's own x86 calls may change and the code it serves
// must find as it left it: the 32-bit registers and every segment.
constexpr int kept_regs[] = {
    UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
    UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_DS,  UC_X86_REG_ES,
    UC_X86_REG_SS,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EIP,
};
constexpr int kept_count = int(std::size(kept_regs));
static_assert(kept_count == 16, "X86Emulator::Waiting holds them");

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

// Code that runs through zeros (ADD [BX+SI],AL again and again) has lost its way.
bool in_empty_memory(const Memory& mem, std::uint32_t linear) {
    constexpr std::uint32_t span = 16;
    if (linear + span > Memory::storage_size) return false;
    const auto bytes = mem.span(linear, span);
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Short enough for one line with the program's name.
std::string failure_text(uc_err err) {
    switch (err) {
    case UC_ERR_INSN_INVALID: return "an invalid instruction at ";
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED: return "an access past the end of memory at ";
    default: return "emulator error " + std::to_string(int(err)) + " at ";
    }
}

std::string address_text(std::uint16_t segment, std::uint16_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
    return text;
}

}  // namespace

X86Emulator::X86Emulator(Machine& machine, BootCheck boot_check)
    : machine_(machine), boot_check_(std::move(boot_check)) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
    check(uc_mem_map_ptr(uc_, 0, Memory::storage_size, UC_PROT_ALL, machine_.memory().data()), "map memory");
    code_pages_.emplace(uc_, machine_.memory().data(), Memory::storage_size);
    // No code hook: with one, Unicorn leaves IP stale when another thread
    // stops it. Native code is reached through its trap (an INT), the boot
    // address as the run's exit address; a tick stops at a block's start,
    // the one place where the registers are whole.
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&X86Emulator::on_interrupt), this, 1, 0),
          "interrupt hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&X86Emulator::on_block), this, 1, 0),
          "block hook");
    uc_reg_read(uc_, UC_X86_REG_CR0, &real_mode_cr0_);
    sentinel_ = machine_.add_native("return to native code", [](Regs&) {});
    machine_.set_code_runner(this);
    watchdog_ = std::thread([this] { watch(); });
}

X86Emulator::~X86Emulator() {
    {
        const std::lock_guard lock(watch_mutex_);
        watch_quit_ = true;
    }
    watch_wake_.notify_all();
    watchdog_.join();
    machine_.set_code_runner(nullptr);
    if (uc_) uc_close(uc_);
}

void X86Emulator::watch() {
    std::unique_lock lock(watch_mutex_);
    while (!watch_wake_.wait_for(lock, tick, [this] { return watch_quit_; })) {
        if (!emulating_) continue;
        tick_due_ = true;
    }
}

Regs X86Emulator::read_regs() const {
    Regs r;
    void* at[general_count];
    for (int i = 0; i < general_count; ++i) at[i] = &(r.*general_regs[i].field);
    uc_reg_read_batch(uc_, const_cast<int*>(general_ids.data()), at, general_count);
    return r;
}

void X86Emulator::write_regs(const Regs& r) {
    Regs copy = r;
    void* at[general_count];
    for (int i = 0; i < general_count; ++i) at[i] = &(copy.*general_regs[i].field);
    uc_reg_write_batch(uc_, const_cast<int*>(general_ids.data()), at, general_count);
}

std::uint32_t X86Emulator::read_linear() const {
    std::uint16_t cs = 0, ip = 0;
    uc_reg_read(uc_, UC_X86_REG_CS, &cs);
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    return FarPtr{cs, ip}.linear();
}

std::string X86Emulator::where() const {
    const Regs r = read_regs();
    return address_text(r.cs, r.ip);
}

void X86Emulator::on_block(uc_struct* uc, std::uint64_t, std::uint32_t, void* self) {
    if (static_cast<X86Emulator*>(self)->tick_due_.load(std::memory_order_relaxed)) uc_emu_stop(uc);
}

void X86Emulator::on_interrupt(uc_struct*, std::uint32_t number, void* self) {
    static_cast<X86Emulator*>(self)->interrupt(number);
}

void X86Emulator::stop(Stop why, std::uint64_t address) {
    stop_ = why;
    stop_address_ = address;
    uc_emu_stop(uc_);
}

// INT n as the 8086 does it: push FLAGS, CS, IP; clear IF and TF; jump
// through the vector. Native vectors are then caught by the code hook. A
// processor exception comes here too, with IP at the instruction at fault.
void X86Emulator::interrupt(std::uint32_t number) {
    if (stop_ != Stop::none) return;
    Regs r = read_regs();
    Memory& mem = machine_.memory();
    const std::uint32_t at = FarPtr{r.cs, r.ip}.linear();
    const auto before = [&](std::uint32_t back) { return at >= back ? mem.read8(at - back) : std::uint8_t(0xFF); };
    if (before(2) == 0xCD && before(1) == 0xFF) {
        if (at - 2 == sentinel_.linear()) return stop(Stop::sentinel, at - 2);
        if (machine_.native_at(at - 2)) return stop(Stop::native, at - 2);
    }
    const bool software = (before(2) == 0xCD && before(1) == number) || (number == 3 && before(1) == 0xCC) ||
                          (number == 4 && before(1) == 0xCE);
    if (!software) {
        if (number == 0 && machine_.vector(0) == unserved_) {
            ran_away_ = "divide overflow at " + address_text(r.cs, r.ip);
            return stop(Stop::ran_away, at);
        }
        if (number != 0 && number != 1) {
            ran_away_ = "the processor faulted (exception " + std::to_string(number) + ") at " + address_text(r.cs, r.ip);
            return stop(Stop::ran_away, at);
        }
    }
    // The CPU's own write: Unicorn sees it, so it is not noted as native.
    const std::uint32_t ss = std::uint32_t(r.ss) << 4;
    if (r.sp >= 6) {
        const std::uint16_t frame[3] = {r.ip, r.cs, r.flags};
        r.sp = std::uint16_t(r.sp - 6);
        uc_mem_write(uc_, ss + r.sp, frame, sizeof frame);
    } else {
        for (std::uint16_t word : {r.flags, r.cs, r.ip}) {  // the stack wraps within its segment
            r.sp = std::uint16_t(r.sp - 2);
            uc_mem_write(uc_, ss + r.sp, &word, 2);
        }
    }
    FarPtr target = machine_.vector(std::uint8_t(number));
    std::uint16_t flags = std::uint16_t(r.flags & ~(Regs::interrupt_flag | trap_flag));
    int ids[] = {UC_X86_REG_SP, UC_X86_REG_FLAGS, UC_X86_REG_CS, UC_X86_REG_IP};
    void* values[] = {&r.sp, &flags, &target.segment, &target.offset};
    uc_reg_write_batch(uc_, ids, values, 4);
    // A vector to native code: its trap need not run to be recognised.
    if (machine_.native_at(target.linear())) stop(Stop::native, target.linear());
}

// What native code changed: a page with no translations costs the library
// a lookup, less than noting in every block where code ran.
void X86Emulator::forget_written_code() {
    // The library fills page-table entries to find the code it drops.
    const unicorn_stores::CodePages::Running running(*code_pages_);
    if (before_clear_.empty()) {
        machine_.memory().take_written(
            [this](std::uint32_t from, std::uint32_t to) { uc_ctl_remove_cache(uc_, from, to); });
        return;
    }
    // Since the wipe, only bytes that differ from before it are new; runs
    // a few bytes apart are dropped as one.
    constexpr std::uint32_t gap = 16;
    const std::uint8_t* now = std::as_const(machine_).memory().span(0, Memory::storage_size).data();
    const std::uint8_t* then = before_clear_.data();
    machine_.memory().take_written([&](std::uint32_t from, std::uint32_t to) {
        std::uint32_t at = from;
        while (at < to) {
            constexpr std::uint32_t stride = 64;
            while (to - at >= stride && std::memcmp(now + at, then + at, stride) == 0) at += stride;
            while (at < to && now[at] == then[at]) ++at;
            if (at == to) break;
            const std::uint32_t start = at;
            std::uint32_t end = at + 1;
            for (at = end; at < to && at < end + gap; ++at)
                if (now[at] != then[at]) end = at + 1;
            uc_ctl_remove_cache(uc_, start, end);
            at = end;
        }
    });
    before_clear_.clear();
}

void X86Emulator::memory_clearing() {
    forget_written_code();
    const auto all = std::as_const(machine_).memory().span(0, Memory::storage_size);
    before_clear_.assign(all.begin(), all.end());
}

X86Emulator::Stop X86Emulator::emulate(int& err) {
    const unicorn_stores::CodePages::Running running(*code_pages_);
    // Native code has written memory since the last run (a sector read, a
    // program loaded): what was translated from it may be stale.
    forget_written_code();
    stop_ = Stop::none;
    std::uint16_t cs = 0, ip = 0;
    uc_reg_read(uc_, UC_X86_REG_CS, &cs);
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    // Boot code runs until it reaches the boot address (a sector there may
    // be one to run natively), unless it starts there.
    const std::uint32_t from = FarPtr{cs, ip}.linear();
    const std::uint64_t until = mode_ == Mode::boot && from != boot_address ? boot_address : never;
    if (until != until_) {
        // Unicorn builds the exit into the code it translates there.
        uc_ctl_remove_cache(uc_, boot_address, boot_address + 1);
        until_ = until;
    }
    ++runs_;
    emulating_ = true;
    err = uc_emu_start(uc_, from, until, 0, 0);
    emulating_ = false;
    if (stop_ != Stop::none) {
        // A stop leaves the linear address in IP; put the offset back.
        uc_reg_read(uc_, UC_X86_REG_CS, &cs);
        ip = std::uint16_t(stop_address_ - (std::uint32_t(cs) << 4));
        uc_reg_write(uc_, UC_X86_REG_IP, &ip);
    }
    return stop_;
}

template <class F>
void X86Emulator::suspended(const Regs& now, F&& f) {
    suspended_.push_back({now.ss, now.sp});
    struct Pop {
        X86Emulator& e;
        ~Pop() {
            const Waiting& w = e.suspended_.back();
            if (w.kept) {
                std::uint64_t registers[kept_count];
                void* at[kept_count];
                for (int i = 0; i < kept_count; ++i) {
                    registers[i] = w.registers[std::size_t(i)];
                    at[i] = &registers[i];
                }
                uc_reg_write_batch(e.uc_, const_cast<int*>(kept_regs), at, kept_count);
            }
            e.suspended_.pop_back();
        }
    } pop{*this};
    f();
}

// The waiting code's state, before the first x86 code its handler runs
// changes it.
void X86Emulator::keep_waiting_state() {
    if (suspended_.empty() || suspended_.back().kept) return;
    Waiting& w = suspended_.back();
    void* at[kept_count];
    for (int i = 0; i < kept_count; ++i) at[i] = &w.registers[std::size_t(i)];
    uc_reg_read_batch(uc_, const_cast<int*>(kept_regs), at, kept_count);
    w.kept = true;
}

void X86Emulator::serve_native(std::uint32_t linear) {
    const NativeHandler* handler = machine_.native_at(linear);
    Regs r = read_regs();
    // The frame that INT (or PUSHF and a far call) left: IP, CS, FLAGS.
    const Memory& mem = std::as_const(machine_).memory();
    const std::uint32_t ss = std::uint32_t(r.ss) << 4;
    const std::uint16_t return_ip = mem.read16(ss + r.sp);
    const std::uint16_t return_cs = mem.read16(ss + std::uint16_t(r.sp + 2));
    const std::uint16_t caller_flags = mem.read16(ss + std::uint16_t(r.sp + 4));
    suspended(r, [&] {
        try {
            (*handler)(r);
        } catch (const MemoryOutOfRange&) {
            throw CodeRanAway{"a buffer past the end of memory (call at " + address_text(return_cs, return_ip) + ")"};
        }
    });
    // RETF 2, as at the handler's address: the flags the handler returns,
    // with the caller's IF and TF, as the BIOS and DOS give them back.
    r.flags = std::uint16_t((r.flags & ~(Regs::interrupt_flag | trap_flag)) |
                            (caller_flags & (Regs::interrupt_flag | trap_flag)));
    r.sp = std::uint16_t(r.sp + 6);
    r.cs = return_cs;
    r.ip = return_ip;
    write_regs(r);
}

std::optional<std::string> X86Emulator::serve_tick() {
    const Regs r = read_regs();
    const std::uint32_t linear = FarPtr{r.cs, r.ip}.linear();
    const Memory& mem = std::as_const(machine_).memory();
    if (jumps_to_itself(mem, linear)) return std::string("the program waits in a loop for ever");
    if (in_empty_memory(mem, linear)) return "the program ran into empty memory at " + address_text(r.cs, r.ip);
    suspended(r, [this] { machine_.frontend().busy(machine_); });
    return std::nullopt;
}

X86Emulator::Ending X86Emulator::execute(const Regs& start, Mode mode) {
    struct Level {
        X86Emulator& e;
        Mode mode;
        ~Level() {
            e.mode_ = mode;
            --e.depth_;
        }
    } level{*this, mode_};
    // Whatever code ran last did (protected mode, say), this starts in real
    // mode, unless it runs for x86 code that waits.
    if (depth_ == 0) uc_reg_write(uc_, UC_X86_REG_CR0, &real_mode_cr0_);
    keep_waiting_state();
    mode_ = mode;
    ++depth_;
    write_regs(start);
    for (;;) {
        int err_code = UC_ERR_OK;
        const Stop stopped = emulate(err_code);
        const auto err = uc_err(err_code);
        const bool ticked = tick_due_.exchange(false);
        switch (stopped) {
        case Stop::native:
            serve_native(std::uint32_t(stop_address_));
            break;
        case Stop::sentinel:
            return {Ending::returned, {}};
        case Stop::ran_away:
            return {Ending::halted, ran_away_};
        case Stop::none:
            if (err != UC_ERR_OK) return {Ending::halted, failure_text(err) + where()};
            // At the exit address (or stopped there by a tick: either way control is there).
            if (mode_ == Mode::boot && read_linear() == boot_address) {
                if (boot_check_ && boot_check_(std::as_const(machine_).memory().span(boot_address, 512)))
                    return {Ending::native_boot, {}};
                break;
            }
            if (ticked) break;
            // HLT. With interrupts off nothing wakes it; with them on it
            // sleeps until the next interrupt: the front end waits a little
            // for the keyboard, as at a key poll.
            const Regs halted = read_regs();
            if (!(halted.flags & Regs::interrupt_flag)) return {Ending::halted, "the processor is halted"};
            suspended(halted, [this] { machine_.frontend().key_wanted(machine_, false); });
            break;
        }
        if (ticked)
            if (auto why = serve_tick()) return {Ending::halted, *why};
    }
}

X86Emulator::Outcome X86Emulator::run(const Regs& start) {
    const Ending e = execute(start, Mode::boot);
    switch (e.kind) {
    case Ending::native_boot: return {Outcome::native_boot, {}, read_regs().dl()};
    case Ending::returned: return {Outcome::halted, "returned to no caller"};
    case Ending::halted: break;
    }
    return {Outcome::halted, e.why};
}

std::string X86Emulator::run_program(const Regs& start) {
    const Ending e = execute(start, Mode::program);
    return e.kind == Ending::halted ? e.why : std::string("returned to no caller");
}

void X86Emulator::call_interrupt(FarPtr entry, Regs& regs) {
    Memory& mem = machine_.memory();
    Regs r = regs;
    // On the private stack, below any x86 code that already runs on it.
    std::uint16_t sp = call_stack.offset;
    for (const Waiting& waiting : suspended_)
        if (waiting.ss == call_stack.segment) sp = std::min(sp, waiting.sp);
    if (sp < call_stack_floor) throw CodeRanAway{"x86 handlers called each other too deep"};
    r.ss = call_stack.segment;
    r.sp = sp;
    push_interrupt_frame(mem, r, regs.flags, sentinel_);
    r.cs = entry.segment;
    r.ip = entry.offset;
    const Ending e = execute(r, Mode::handler);
    if (e.kind != Ending::returned) throw CodeRanAway{e.kind == Ending::halted ? e.why : "a handler booted"};
    const Regs after = read_regs();
    const std::uint16_t ss_before = regs.ss, sp_before = regs.sp, cs_before = regs.cs, ip_before = regs.ip;
    regs = after;
    regs.ss = ss_before;
    regs.sp = sp_before;
    regs.cs = cs_before;
    regs.ip = ip_before;
}

}  // namespace slotdisk

namespace slotdisk {

bool X86Emulator::stores_take_short_path() { return unicorn_stores::stores_take_short_path(); }

}  // namespace slotdisk
