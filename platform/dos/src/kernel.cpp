// The kernel's life cycle, its interrupt vectors, INT 21h dispatch and critical errors.

#include "kernel.hpp"
#include "slotdisk/dos/layout.hpp"

namespace slotdisk::dos {

namespace psp_field = layout::psp;

Kernel::Kernel(Dos& owner_, Pc& pc_, DosConfig config_)
    : owner(owner_), pc(pc_), machine(pc_.machine()), mem(pc_.machine().memory()), config(std::move(config_)) {
    // A function number that none of these four gives a handler stays null in the services table,
    // and int21 answers it with AL = 0.
    register_console_services();
    register_file_services();
    register_memory_services();
    register_execute_services();
}

void Kernel::install_vectors() {
    // Natives added while a boot runs are dropped at the next power-on: add
    // ours again when the addresses no longer name them.
    if (!natives_added_ || machine.native_name(int21_.linear()) != "DOS INT 21h") {
        // The handlers capture this kernel, so the machine must not call them once the kernel is
        // gone.
        int00_ = machine.add_native("DOS divide overflow", [this](Regs& r) { svc_divide_overflow(r); });
        int20_ = machine.add_native("DOS INT 20h", [this](Regs&) { terminate(0, ExitType::normal); });
        int21_ = machine.add_native("DOS INT 21h", [this](Regs& r) { int21(r); });
        int22_ = machine.add_native("DOS INT 22h", [](Regs&) {});
        int23_ = machine.add_native("DOS INT 23h", [this](Regs&) { terminate(0, ExitType::control_c); });
        int24_ = machine.add_native("DOS INT 24h", [this](Regs& r) { default_int24(r); });
        // CTRL-BREAK only leaves a mark here; with break_flag on, int21 acts on it at the start of
        // the next call.
        int1b_ = machine.add_native("DOS INT 1Bh", [this](Regs&) { break_pending = true; });
        // DX is a size in bytes, rounded up to paragraphs: 0x0101 gives 17. The sum is made in 32
        // bits, as 0xFFFF + 15 would wrap in 16; it gives 0x1000.
        int27_ = machine.add_native("DOS INT 27h", [this](Regs& r) {
            throw ProgramExit{current_psp, 0, ExitType::resident, std::uint16_t((std::uint32_t(r.dx) + 15) / 16)};
        });
        int29_ = machine.add_native("DOS INT 29h", [this](Regs& r) { con_out(r.al()); });
        natives_added_ = true;
    }
    // The vectors are written on every call, even when the natives are kept, so a handler that a
    // program hooked in before does not outlive a boot.
    machine.set_vector(0x00, int00_);
    machine.set_vector(0x1B, int1b_);
    machine.set_vector(0x20, int20_);
    machine.set_vector(0x21, int21_);
    machine.set_vector(0x22, int22_);
    machine.set_vector(0x23, int23_);
    machine.set_vector(0x24, int24_);
    machine.set_vector(0x27, int27_);
    machine.set_vector(0x29, int29_);
}

void Kernel::boot() {
    install_vectors();
    // Overwriting an entry destroys the file it owns, so files left open by the last run go before
    // build_drives sets up the drives.
    for (auto& e : sft) e = OpenEntry{};
    sft[0] = OpenEntry{Device::con, nullptr, -1, Access::read_write, 0, false};
    sft[1] = OpenEntry{Device::aux, nullptr, -1, Access::read_write, 0, false};
    sft[2] = OpenEntry{Device::prn, nullptr, -1, Access::write, 0, false};
    frames.clear();
    searches = {};
    last_exit = 0;
    last_error.reset();
    break_flag = break_pending = verify = false;
    switch_char = '/';
    pending_scan.reset();
    con_line.clear();
    // Memory is reset before make_root_process builds the root process, and the drives are built
    // before drive_at is asked for the boot drive below.
    reset_memory();
    build_drives();
    // A block device (attribute bit 15 clear) with removable media.
    mem.write_far(disk_driver_header.linear(), FarPtr{0xFFFF, 0xFFFF});
    mem.write16(disk_driver_header + 4, 0x0800);
    // In the header of a block device this byte is the number of units.
    mem.write8(disk_driver_header + 10, std::uint8_t(drive_letters));
    // A configured boot drive that does not exist falls back to index 0, which is A.
    current_drive = drive_at(config.boot_drive) ? config.boot_drive : 0;
    root_psp = make_root_process();
    current_psp = root_psp;
    dta = FarPtr{root_psp, psp_field::tail};
}

void Kernel::fail(Regs& r, DosError e) {
    r.ax = code(e);
    r.set_carry(true);
    last_error = e;
}

// Clears carry and nothing else: AX may hold the service's result, and last_error keeps the last
// failure for 59h.
void Kernel::succeed(Regs& r) { r.set_carry(false); }

void Kernel::int21(Regs& r) {
    // This comes before dispatch, so with break_flag on a pending break is seen even by calls that
    // do no console I/O.
    if (break_flag && break_pending) check_break();
    const Service service = services[r.ah()];
    if (!service) {
        r.set_al(0);  // what DOS 3 gives for a function it does not have
        return;
    }
    (this->*service)(r);
}

std::string Kernel::read_asciiz(FarPtr p, std::size_t max) const {
    std::string s;
    // A string with no zero within max bytes is cut there, without an error.
    for (std::size_t i = 0; i < max; ++i) {
        const std::uint8_t c = mem.read8(p + std::uint16_t(i));
        if (c == 0) break;
        s.push_back(char(c));
    }
    return s;
}

// Writes one byte more than the text, for the closing zero; the caller's buffer needs room for it.
void Kernel::write_asciiz(FarPtr p, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) mem.write8(p + std::uint16_t(i), std::uint8_t(s[i]));
    mem.write8(p + std::uint16_t(s.size()), 0);
}

// Leaves by exception, so nothing after a call to it runs, in the service or in its callers, until
// the exception is caught.
void Kernel::terminate(std::uint8_t code, ExitType type) { throw ProgramExit{current_psp, code, type}; }

// A DIV whose quotient does not fit, in a program with no handler of its own.
void Kernel::svc_divide_overflow(Regs&) {
    con_write("\r\nDivide overflow\r\n");
    terminate(0xFF, ExitType::normal);
}

// --- critical errors ----------------------------------------------------------------

std::uint8_t Kernel::critical_error(int drive, bool writing, DosError error) {
    // AH becomes 0x3E for a read and 0x3F for a write. Bit 7 stays clear, which tells the handler
    // that this is a disk error and AL holds a drive.
    Regs r;
    // Disk error in the data area; fail, retry and ignore allowed.
    r.set_ah(std::uint8_t(0x38 | 0x06 | (writing ? 0x01 : 0x00)));
    r.set_al(std::uint8_t(drive));
    r.di = critical_code(error);
    r.bp = disk_driver_header.segment;
    r.si = disk_driver_header.offset;
    // This goes through the vector, so a program's own INT 24h handler gets the question before
    // default_int24 would.
    machine.interrupt(0x24, r);
    const std::uint8_t action = r.al();
    // Abort throws here, so disk_call only ever sees 0, 1 or 3. Any answer above 3 counts as fail:
    // 0xFF becomes 3.
    if (action == 2) terminate(0, ExitType::critical_error);
    return action > 3 ? 3 : action;
}

void Kernel::default_int24(Regs& r) {
    static constexpr std::string_view messages[] = {
        "Write protect", "Unknown unit", "Not ready",     "Unknown command",       "Data",
        "Bad call format", "Seek",       "Unknown media", "Sector not found",      "Printer out of paper",
        "Write fault",   "Read fault",   "General failure",
    };
    // Only the low byte of DI carries the error code. Codes past the end of the table, 13 and up,
    // read as "General failure".
    const std::uint8_t error = r.lo(r.di);
    std::string text = "\r\n";
    text += error < std::size(messages) ? messages[error] : "General failure";
    // With bit 7 set the error is not a disk's, so AL is not used as a drive letter.
    if (r.ah() & 0x80) {
        text += " error";
    } else {
        text += (r.ah() & 0x01) ? " error writing drive " : " error reading drive ";
        // Drives count from 0 here, so AL = 2 prints C.
        text += char('A' + r.al());
    }
    text += "\r\nAbort, Retry, Ignore? ";
    con_write(text);
    for (;;) {
        const std::uint8_t key = key_in();
        std::uint8_t action = 0xFF;
        // Setting bit 5 folds upper case to lower: 'R' (0x52) becomes 'r' (0x72).
        switch (key | 0x20) {
            case 'a': action = 2; break;
            case 'r': action = 1; break;
            case 'i': action = 0; break;
            default: break;
        }
        // A key that is no answer is dropped without echo and the wait goes on; the prompt is not
        // printed again.
        if (action == 0xFF) continue;
        con_out(key);
        con_write("\r\n");
        r.set_al(action);
        return;
    }
}

// --- Dos -------------------------------------------------------------------------------

Dos::Dos(Pc& pc, DosConfig config) : kernel_(std::make_unique<Kernel>(*this, pc, std::move(config))) {}
// Defined here, where Kernel is a complete type, as the unique_ptr needs to destroy it.
Dos::~Dos() = default;

Pc& Dos::pc() { return kernel_->pc; }
Machine& Dos::machine() { return kernel_->machine; }
const DosConfig& Dos::config() const { return kernel_->config; }
ProgramRegistry& Dos::programs() { return kernel_->config.programs; }
void Dos::boot() { kernel_->boot(); }

// The kernel takes ownership. An index outside 0 to 25 is ignored without a report, and the drive
// passed in is destroyed.
void Dos::set_drive(int index, std::unique_ptr<Drive> drive) {
    if (index < 0 || index >= 26) return;
    Kernel& k = *kernel_;
    // This destroys a drive attached earlier under the same letter; the next line replaces the
    // pointer to it at once.
    std::erase_if(k.attached, [index](const auto& a) { return a.first == index; });
    k.drives[std::size_t(index)] = drive.get();
    // The count only grows here: index 3 makes it at least 4, and attaching a lower letter later
    // leaves it alone.
    k.drive_letters = std::max(k.drive_letters, index + 1);
    k.attached.emplace_back(index, std::move(drive));
}

Drive* Dos::drive(int index) { return kernel_->drive_at(index); }
std::optional<DriveDevice> Dos::drive_device(int index) {
    Drive* d = drive(index);
    // A letter without a drive and a drive that reports no device both give nullopt.
    return d ? d->device() : std::nullopt;
}
int Dos::drive_count() const { return kernel_->drive_letters; }
int Dos::current_drive() const { return kernel_->current_drive; }
std::uint16_t Dos::current_psp() const { return kernel_->current_psp; }
std::uint16_t Dos::last_exit() const { return kernel_->last_exit; }

Regs Dos::int21(Regs regs) {
    // Taken through the vector rather than by calling Kernel::int21, so a program that has hooked
    // INT 21h sees this call too.
    kernel_->machine.interrupt(0x21, regs);
    return regs;
}

}  // namespace slotdisk::dos
