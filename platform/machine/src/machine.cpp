#include "slotdisk/machine/machine.hpp"

#include <stdexcept>

namespace slotdisk {
namespace {

// Without a front end nothing can ever type: a wait for a key ends the run.
class NoFrontend final : public Frontend {
public:
    void key_wanted(Machine& machine, bool blocking) override {
        if (blocking) machine.power_off();
    }
    void halted(Machine& machine, const std::string&) override { machine.power_off(); }
};

NoFrontend no_frontend;

// INT 0FFh, IRET: the x86 emulator knows the trap by its address and
// serves it natively, then returns as RETF 2 would.
constexpr std::uint8_t native_entry[] = {0xCD, 0xFF, 0xCF};

}  // namespace

Machine::Machine(MachineConfig config, std::unique_ptr<Clock> clock)
    : config_(std::move(config)), clock_(std::move(clock)), frontend_(&no_frontend) {
    memory_.clear();
}

void Machine::set_frontend(Frontend* frontend) { frontend_ = frontend ? frontend : &no_frontend; }

FarPtr Machine::add_native(std::string name, NativeHandler handler) {
    if (next_native_offset_ > 0xFF00) throw std::length_error("no room left for native handlers");
    const FarPtr at{native_segment, next_native_offset_};
    next_native_offset_ = std::uint16_t(next_native_offset_ + sizeof native_entry);
    set_native(at, std::move(name), std::move(handler));
    return at;
}

void Machine::set_native(FarPtr at, std::string name, NativeHandler handler) {
    natives_[at.linear()] = Native{std::move(name), std::move(handler), booting_};
    for (std::size_t i = 0; i < sizeof native_entry; ++i) memory_.write8(at.linear() + std::uint32_t(i), native_entry[i]);
}

const NativeHandler* Machine::native_at(std::uint32_t linear) const {
    const auto it = natives_.find(linear);
    return it == natives_.end() ? nullptr : &it->second.handler;
}

std::string Machine::native_name(std::uint32_t linear) const {
    const auto it = natives_.find(linear);
    return it == natives_.end() ? std::string() : it->second.name;
}

void Machine::interrupt(std::uint8_t n, Regs& regs) { call_handler(vector(n), regs); }

void Machine::call_handler(FarPtr entry, Regs& regs) {
    if (const NativeHandler* handler = native_at(entry.linear())) {
        (*handler)(regs);
        return;
    }
    if (!code_runner_) throw std::logic_error("no x86 code runner for a handler outside the native table");
    code_runner_->call_interrupt(entry, regs);
}

void Machine::press_break() {
    keyboard_.push({0x00, 0x00});
    Regs regs;
    interrupt(0x1B, regs);
}

std::string Machine::run_program(const Regs& regs) {
    if (!code_runner_) throw std::logic_error("no x86 code runner for a program");
    return code_runner_->run_program(regs);
}

void Machine::add_power_on_hook(std::function<void(Machine&)> hook) { power_on_hooks_.push_back(std::move(hook)); }

void Machine::set_boot(std::function<void(Machine&)> boot) { boot_ = std::move(boot); }

void Machine::power_on() {
    // Handlers that programs installed belong to the memory that is now wiped.
    std::erase_if(natives_, [](const auto& entry) { return entry.second.per_boot; });
    if (first_per_boot_offset_) next_native_offset_ = first_per_boot_offset_;
    booting_ = false;
    if (code_runner_) code_runner_->memory_clearing();
    memory_.clear();
    keyboard_.clear();
    for (const auto& [linear, native] : natives_)
        for (std::size_t i = 0; i < sizeof native_entry; ++i) memory_.write8(linear + std::uint32_t(i), native_entry[i]);
    for (auto& hook : power_on_hooks_) hook(*this);
    first_per_boot_offset_ = next_native_offset_;
    booting_ = true;
}

void Machine::run() {
    for (;;) {
        try {
            power_on();
            ++boots_;
            if (boot_) boot_(*this);
            frontend_->halted(*this, "the machine has stopped");
            return;  // a front end that lets a halt pass ends the run
        } catch (const MachineRestart&) {
            frontend_->restarting(*this);
        } catch (const MachinePowerOff&) {
            return;
        }
    }
}

void Machine::restart() { throw MachineRestart{}; }

void Machine::power_off() { throw MachinePowerOff{}; }

void Machine::jump_to_restart_entry() {
    // Warm or cold, the simulated PC boots the same way; only the memory
    // test a cold start would run is skipped either way.
    restart();
}

}  // namespace slotdisk
