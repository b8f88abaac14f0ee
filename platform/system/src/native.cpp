// System on our PC: each call is the dos::Process's own, so native programs
// and the kit behave as one; memory and vectors are the machine's.

#include "slotdisk/system/system.hpp"

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/file_sum.hpp"

#include <exception>
#include <memory>

namespace slotdisk::system {


namespace {
// Both types hold the same segment and offset pair: Far is what callers of System pass and get,
// FarPtr is what the machine's memory and handlers take.
FarPtr far_ptr(Far at) { return {at.segment, at.offset}; }
Far far(FarPtr at) { return {at.segment, at.offset}; }
// True while an exception is in flight on this thread, so a destructor that runs during stack
// unwinding sees it. close() and free_memory() then skip their DOS call.
bool unwinding() { return std::uncaught_exceptions() != 0; }
// Answers a critical-error handler gives DOS in AL. Fail (3) is known only from DOS 3 on, which is
// why the handler below picks between ignore and fail.
constexpr std::uint8_t answer_ignore = 0, answer_retry = 1, answer_fail = 3;
}  // namespace

System::System(dos::Process& process) : process_(&process) {}

// Handlers made here stay in the machine after this object is gone. Switching them off keeps a
// late interrupt from writing to a flag or log its owner may have destroyed.
System::~System() { drop_handlers(); }

DosResult<std::uint16_t> System::open(std::string_view path, std::uint8_t mode) { return process_->open(path, mode); }
DosResult<std::uint16_t> System::create(std::string_view path, std::uint8_t attributes) {
    return process_->create(path, attributes);
}
DosResult<std::size_t> System::read(std::uint16_t handle, std::span<std::uint8_t> out) {
    return process_->read(handle, out);
}
DosResult<std::size_t> System::write(std::uint16_t handle, std::span<const std::uint8_t> in) {
    return process_->write(handle, in);
}
DosResult<std::size_t> System::write(std::uint16_t handle, std::string_view text) {
    return process_->write(handle, text);
}
DosResult<std::uint32_t> System::seek(std::uint16_t handle, std::int32_t offset, Origin origin) {
    return process_->seek(handle, offset, origin);
}
DosResult<void> System::close(std::uint16_t handle) {
    // Reports success without reaching DOS, so cleanup during unwinding cannot begin a second DOS
    // call; the handle is not closed by this call.
    if (unwinding()) return {};
    return process_->close(handle);
}
DosResult<void> System::remove(std::string_view path) { return process_->remove(path); }
DosResult<void> System::rename(std::string_view from, std::string_view to) { return process_->rename(from, to); }
DosResult<std::uint16_t> System::attributes(std::string_view path) { return process_->attributes(path); }
DosResult<void> System::set_attributes(std::string_view path, std::uint16_t attributes) {
    return process_->set_attributes(path, attributes);
}
DosResult<std::vector<FileInfo>> System::find_all(std::string_view pattern, std::uint8_t attributes) {
    return process_->find_all(pattern, attributes);
}

int System::current_drive() { return process_->current_drive(); }
bool System::select_drive(int drive) { return process_->select_drive(drive); }
DosResult<std::string> System::current_directory(int drive) { return process_->current_directory(drive); }
DosResult<void> System::make_directory(std::string_view path) { return process_->make_directory(path); }
DosResult<void> System::remove_directory(std::string_view path) { return process_->remove_directory(path); }
DosResult<void> System::change_directory(std::string_view path) { return process_->change_directory(path); }
std::optional<DiskSpace> System::disk_space(int drive) { return process_->disk_space(drive); }

DosResult<std::uint16_t> System::exec(std::string_view path, std::string_view tail) {
    return process_->exec(path, tail);
}
char System::switch_char() { return process_->switch_char(); }
void System::exit(std::uint8_t code) { process_->exit(code); }

void System::print(std::string_view text) { process_->print(text); }
std::uint8_t System::read_key() { return process_->read_key(); }

std::uint16_t System::psp() { return process_->psp(); }
std::string System::command_tail() { return process_->command_tail(); }
std::optional<std::string> System::getenv(std::string_view name) { return process_->getenv(name); }

void System::interrupt(std::uint8_t n, Regs& regs) { process_->machine().interrupt(n, regs); }

// INT 21h function 35h takes the vector number in AL and returns the handler in ES:BX. For n =
// 67h, AX is 3567h.
Far System::vector(std::uint8_t n) {
    Regs r;
    r.ax = std::uint16_t(0x3500 | n);
    r = int21(r);
    return {r.es, r.bx};
}

// INT 21h function 25h takes the new handler in DS:DX. The old one is not saved, so a caller that
// must put it back reads vector() first.
void System::set_vector(std::uint8_t n, Far handler) {
    Regs r;
    r.ax = std::uint16_t(0x2500 | n);
    r.ds = handler.segment;
    r.dx = handler.offset;
    int21(r);
}

std::uint8_t System::peek8(Far at) { return process_->machine().memory().read8(far_ptr(at)); }
std::uint16_t System::peek16(Far at) { return process_->machine().memory().read16(far_ptr(at)); }
void System::poke8(Far at, std::uint8_t value) { process_->machine().memory().write8(far_ptr(at), value); }
void System::poke16(Far at, std::uint16_t value) { process_->machine().memory().write16(far_ptr(at), value); }

// The destination's size decides how many bytes are copied; copy_to_far() goes by the size of its
// source.
void System::copy_from_far(std::span<std::uint8_t> to, Far from) {
    const auto bytes = process_->machine().memory().span(far_ptr(from), to.size());
    std::copy(bytes.begin(), bytes.end(), to.begin());
}

void System::copy_to_far(Far to, std::span<const std::uint8_t> from) {
    std::copy(from.begin(), from.end(), process_->machine().memory().span(far_ptr(to), from.size()).begin());
}

// INT 21h function 49h takes the block's segment in ES. Its result is dropped, so a caller does
// not learn of a failed release.
void System::free_memory(std::uint16_t segment) {
    if (unwinding()) return;
    Regs r;
    r.ax = 0x4900;
    r.es = segment;
    int21(r);
}

// Time passes on the machine's own clock, so the clock the PC was built with decides what a pause
// means.
void System::pause(std::uint32_t milliseconds) {
    process_->machine().clock().pause(std::chrono::milliseconds(milliseconds));
}

void System::restart() { process_->machine().jump_to_restart_entry(); }

// The empty body leaves the registers as the caller set them. It refers to nothing outside itself,
// so it needs no switch and drop_handlers() does not affect it.
Far System::silent_handler(std::string_view name) {
    return far(process_->machine().add_native(std::string(name), [](Regs&) {}));
}

namespace {
// A switch that the handler owns (it outlives us in the machine's table) and
// that the System turns off when the handlers go.
std::shared_ptr<bool> handler_switch(std::vector<bool*>& switches) {
    // Shared, so that copies of the handler see one switch. The list keeps only a raw pointer,
    // which stays valid as long as the machine holds the handler.
    auto on = std::make_shared<bool>(true);
    switches.push_back(on.get());
    return on;
}
}  // namespace

// The handler keeps a reference to `flag`, which must live until drop_handlers(). It only ever
// sets the flag to 1; the caller clears it between uses. Registers are left alone.
Far System::flag_handler(std::string_view name, std::uint16_t& flag) {
    return far(process_->machine().add_native(std::string(name), [on = handler_switch(handler_switches_), &flag](Regs&) {
        if (*on) flag = 1;
    }));
}

// With `ask` false the handler answers DOS itself; with `ask` true it lets `previous` answer and
// reads the decision from AL. Faults go to `log`, which is held by reference and must live until
// drop_handlers().
Far System::critical_error_handler(std::string_view name, FaultLog& log, bool ask, Far previous) {
    Regs version;
    version.ax = 0x3000;
    // Function 30h returns the major version in AL. Version 2 gives ignore (0), version 3 gives
    // fail (3); the choice is made once, when the handler is created.
    const std::uint8_t answer = int21(version).al() < 3 ? answer_ignore : answer_fail;
    Machine& machine = process_->machine();
    return far(machine.add_native(
        std::string(name), [on = handler_switch(handler_switches_), &log, &machine, ask, previous, answer](Regs& r) {
            // Taken before the answer replaces AL. AX = 3902h means drive 2 (C), and bit 0 of AH
            // is set, so a write; 3801h means drive 1 and a read.
            const std::uint8_t drive = r.al(), ah = r.ah();
            if (ask) machine.call_handler(far_ptr(previous), r);
            else r.set_al(answer);
            // A retry is not counted, since DOS tries the operation again. With the switch off DOS
            // still gets its answer, but the log is not touched.
            if (!*on || r.al() == answer_retry) return;
            ++log.count;
            log.drive = drive;
            log.writing = (ah & 0x01) != 0;
        }));
}

// The handlers stay callable and the vectors still point at them; restoring vectors is the
// caller's task. Clearing the list makes a second call, such as the destructor's, do nothing.
void System::drop_handlers() {
    for (bool* on : handler_switches_) *on = false;
    handler_switches_.clear();
}

// Here the working block lies in the PC's memory, as a span of `bytes` from `block`; the overload
// below takes one in the caller's own memory.
std::optional<std::uint32_t> sum_of_file(System& system, std::uint16_t handle, Far block, std::size_t bytes) {
    return dos::sum_of_file(*system.process_, handle, system.process_->machine().memory().span(far_ptr(block), bytes));
}

std::optional<std::uint32_t> sum_of_file(System& system, std::uint16_t handle, std::span<std::uint8_t> block) {
    return dos::sum_of_file(*system.process_, handle, block);
}

int run_command(System& system, std::string_view command_line) {
    return dos::run_through_command_processor(system, command_line);
}

}  // namespace slotdisk::system
