// System in a real DOS program: INT instructions and far pointers through
// the 16-bit runtime. Buffers are near (in DS); paths become ASCIIZ copies
// on the stack. Each call matches dos::Process's helper of the same name.

#include "slotdisk/system/system.hpp"

#include "slotdisk/dos/command_processor_run.hpp"
#include "slotdisk/dos/file_sum_blocks.hpp"
#include "slotdisk/dos/int21_calls.hpp"

#include <dos16/dos.hpp>

#include <algorithm>
#include <cstddef>

namespace slotdisk::system {
namespace {

constexpr std::size_t max_path = 0x7F;
constexpr std::size_t max_tail = 126;
// Reads and writes go in pieces DOS takes in one call.
constexpr std::size_t max_transfer = 0xFFF0;

std::uint16_t near_offset(const void* p) { return std::uint16_t(reinterpret_cast<std::uintptr_t>(p)); }

struct Path {
    explicit Path(std::string_view path) {
        path = path.substr(0, max_path);
        path.copy(text, path.size());
        text[path.size()] = '\0';
    }
    char text[max_path + 1];
};

using dos::int21::ax_or_error;
using dos::int21::done_or_error;
using dos::int21::failure;

}  // namespace

// Each INT the kit makes often has a stub of its own (INT n, RET), called
// with every register loaded; any other number goes through one stub whose
// number is written into it when it changes. Code that rewrites itself is
// slow on emulators that translate it (each write drops the translation),
// so the common calls never do.
asm(".pushsection .text.slotdisk_interrupt_stubs,\"ax\",@progbits\n"
    "slotdisk_int_10: int $0x10\n\tretw\n"
    "slotdisk_int_13: int $0x13\n\tretw\n"
    "slotdisk_int_16: int $0x16\n\tretw\n"
    "slotdisk_int_1a: int $0x1A\n\tretw\n"
    "slotdisk_int_21: int $0x21\n\tretw\n"
    "slotdisk_int_any: .byte 0xCD\n"
    "slotdisk_interrupt_number: .byte 0\n\tretw\n"
    ".popsection");

namespace {
std::uint16_t interrupt_stub(std::uint8_t n) {
    std::uint16_t at;
    switch (n) {
    case 0x10: asm("movw $slotdisk_int_10, %0" : "=r"(at)); return at;
    case 0x13: asm("movw $slotdisk_int_13, %0" : "=r"(at)); return at;
    case 0x16: asm("movw $slotdisk_int_16, %0" : "=r"(at)); return at;
    case 0x1A: asm("movw $slotdisk_int_1a, %0" : "=r"(at)); return at;
    case 0x21: asm("movw $slotdisk_int_21, %0" : "=r"(at)); return at;
    default: break;
    }
    std::uint8_t current;
    asm volatile("movb %%cs:slotdisk_interrupt_number, %0" : "=q"(current));
    // The jump empties the prefetch queue, which may hold the old number.
    if (current != n) asm volatile("movb %0, %%cs:slotdisk_interrupt_number\n\tjmp 1f\n1:" : : "q"(n) : "memory");
    asm("movw $slotdisk_int_any, %0" : "=r"(at));
    return at;
}
}  // namespace

[[gnu::noinline]] void System::interrupt(std::uint8_t n, Regs& regs) {
    static_assert(offsetof(Regs, si) == 8 && offsetof(Regs, bp) == 12 && offsetof(Regs, ds) == 16 &&
                  offsetof(Regs, es) == 18 && offsetof(Regs, flags) == 26);
    const std::uint16_t stub = interrupt_stub(n);
    Regs* p = &regs;
    asm volatile(
        "pushw %[stub]\n\t"
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%esi\n\t"
        "movw 18(%%esi), %%es\n\t"
        "movw 0(%%esi), %%ax\n\t"
        "movw 2(%%esi), %%bx\n\t"
        "movw 4(%%esi), %%cx\n\t"
        "movw 6(%%esi), %%dx\n\t"
        "movw 10(%%esi), %%di\n\t"
        "movw 12(%%esi), %%bp\n\t"
        "pushw 16(%%esi)\n\t"
        "movw 8(%%esi), %%si\n\t"
        "popw %%ds\n\t"
        "callw *%%ss:12(%%esp)\n\t"
        "pushfw\n\t"
        "pushw %%ds\n\t"
        "pushw %%si\n\t"
        "pushw %%es\n\t"
        "movw %%ss:14(%%esp), %%ds\n\t"
        "movl %%ss:8(%%esp), %%esi\n\t"
        "movw %%ax, 0(%%esi)\n\t"
        "movw %%bx, 2(%%esi)\n\t"
        "movw %%cx, 4(%%esi)\n\t"
        "movw %%dx, 6(%%esi)\n\t"
        "movw %%di, 10(%%esi)\n\t"
        "movw %%bp, 12(%%esi)\n\t"
        "popw 18(%%esi)\n\t"
        "popw 8(%%esi)\n\t"
        "popw 16(%%esi)\n\t"
        "popw 26(%%esi)\n\t"
        "popl %%esi\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "addw $2, %%sp"
        : "+S"(p)
        : [stub] "m"(stub)
        : "eax", "ebx", "ecx", "edx", "edi", "memory", "cc");
}

// A .COM holds all free memory until it gives some back; it keeps the 64 KiB
// it runs in, and the rest is DOS's again for children and 48h.
System::System() { (void)dos16::shrink_to_segment(); }
System::~System() { drop_handlers(); }

namespace {

// An INT 21h call with DS and ES ours, for the calls that take near buffers.
Regs near_call(System& system, Regs r) {
    r.ds = r.es = dos16::data_segment();
    return system.int21(r);
}

Regs path_call(System& system, std::uint16_t ax, std::string_view path, std::uint16_t cx = 0) {
    const Path name(path);
    Regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = near_offset(name.text);
    return near_call(system, r);
}

}  // namespace

// --- files -------------------------------------------------------------------------------

DosResult<std::uint16_t> System::open(std::string_view path, std::uint8_t mode) {
    return ax_or_error(path_call(*this, std::uint16_t(0x3D00 | mode), path));
}

DosResult<std::uint16_t> System::create(std::string_view path, std::uint8_t attributes) {
    return ax_or_error(path_call(*this, 0x3C00, path, attributes));
}

DosResult<std::size_t> System::read(std::uint16_t handle, std::span<std::uint8_t> out) {
    return dos::int21::read(
        *this, handle, out.size(), max_transfer,
        [&](Regs& r, std::size_t at, std::uint16_t) {
            r.ds = r.es = dos16::data_segment();
            r.dx = near_offset(out.data() + at);
        },
        [](std::size_t, std::uint16_t) {});
}

DosResult<std::size_t> System::write(std::uint16_t handle, std::span<const std::uint8_t> in) {
    return dos::int21::write(*this, handle, in.size(), max_transfer, [&](Regs& r, std::size_t at, std::uint16_t) {
        r.ds = r.es = dos16::data_segment();
        r.dx = near_offset(in.data() + at);
    });
}

DosResult<std::size_t> System::write(std::uint16_t handle, std::string_view text) {
    return write(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DosResult<std::uint32_t> System::seek(std::uint16_t handle, std::int32_t offset, Origin origin) {
    return dos::int21::seek(*this, handle, offset, origin);
}

DosResult<void> System::close(std::uint16_t handle) { return dos::int21::close(*this, handle); }

DosResult<void> System::remove(std::string_view path) { return done_or_error(path_call(*this, 0x4100, path)); }

DosResult<void> System::rename(std::string_view from, std::string_view to) {
    const Path source(from), target(to);
    Regs r;
    r.ax = 0x5600;
    r.dx = near_offset(source.text);
    r.di = near_offset(target.text);
    return done_or_error(near_call(*this, r));
}

DosResult<std::uint16_t> System::attributes(std::string_view path) {
    const Regs r = path_call(*this, 0x4300, path);
    if (r.carry()) return failure<std::uint16_t>(r);
    return r.cx;
}

DosResult<void> System::set_attributes(std::string_view path, std::uint16_t attributes) {
    return done_or_error(path_call(*this, 0x4301, path, attributes));
}

DosResult<std::vector<FileInfo>> System::find_all(std::string_view pattern, std::uint8_t attributes) {
    // The find's data, in our own memory: the default DTA is the command tail.
    struct FoundEntry {
        std::uint8_t reserved[21];
        std::uint8_t attributes;
        std::uint16_t time, date;
        std::uint32_t size;
        char name[13];
    } __attribute__((packed)) found{};
    static_assert(sizeof(FoundEntry) == 43);
    Regs r;
    r.ax = 0x1A00;
    r.dx = near_offset(&found);
    near_call(*this, r);
    r = path_call(*this, 0x4E00, pattern, attributes);
    if (r.carry()) return failure<std::vector<FileInfo>>(r);
    std::vector<FileInfo> all;
    do {
        FileInfo f;
        f.attributes = found.attributes;
        f.time = found.time;
        f.date = found.date;
        f.size = found.size;
        f.name.assign(found.name, std::find(found.name, found.name + sizeof found.name, '\0'));
        all.push_back(std::move(f));
        r = Regs{};
        r.ax = 0x4F00;
        r = int21(r);
    } while (!r.carry());
    return all;
}

// --- drives and directories ---------------------------------------------------------------

int System::current_drive() {
    Regs r;
    r.ax = 0x1900;
    return int21(r).al();
}

bool System::select_drive(int drive) {
    Regs r;
    r.ax = 0x0E00;
    r.dx = std::uint16_t(drive);
    int21(r);
    return current_drive() == drive;
}

DosResult<std::string> System::current_directory(int drive) {
    char directory[65] = {};
    Regs r;
    r.ax = 0x4700;
    r.dx = std::uint16_t(drive);
    r.si = near_offset(directory);
    r = near_call(*this, r);
    if (r.carry()) return failure<std::string>(r);
    return std::string(directory, std::find(directory, directory + 64, '\0'));
}

DosResult<void> System::make_directory(std::string_view path) { return done_or_error(path_call(*this, 0x3900, path)); }

DosResult<void> System::remove_directory(std::string_view path) {
    return done_or_error(path_call(*this, 0x3A00, path));
}

DosResult<void> System::change_directory(std::string_view path) {
    return done_or_error(path_call(*this, 0x3B00, path));
}

std::optional<DiskSpace> System::disk_space(int drive) {
    Regs r;
    r.ax = 0x3600;
    r.dx = std::uint16_t(drive);
    r = int21(r);
    if (r.ax == 0xFFFF) return std::nullopt;
    return DiskSpace{std::uint8_t(r.ax), r.cx, r.dx, r.bx};
}

// --- programs ---------------------------------------------------------------------------------

DosResult<std::uint16_t> System::exec(std::string_view path, std::string_view tail) {
    const Path name(path);
    const auto ran = dos16::run_program(name.text, tail.substr(0, std::min(tail.size(), max_tail)));
    if (!ran.ok) return DosError(std::uint8_t(ran.value));
    return dos16::exit_status();
}

char System::switch_char() {
    Regs r;
    r.ax = 0x3700;
    r = int21(r);
    return r.al() == 0xFF ? '/' : char(r.dl());
}

void System::exit(std::uint8_t code) { dos16::exit(code); }

// --- console --------------------------------------------------------------------------------

void System::print(std::string_view text) { (void)write(stdout_handle, text); }

std::uint8_t System::read_key() {
    Regs r;
    r.ax = 0x0800;
    return int21(r).al();
}

std::uint16_t System::psp() { return dos16::psp_segment(); }
std::string System::command_tail() { return std::string(dos16::command_tail()); }

std::optional<std::string> System::getenv(std::string_view name) {
    // "NAME=value" strings, each ends with 0, the last with a second 0; a
    // block is at most 32 KiB, and segment 0 is none at all.
    constexpr std::uint16_t environment_limit = 0x8000;
    const std::uint16_t segment = dos16::peek16(dos16::psp_segment(), 0x2C);
    if (segment == 0) return std::nullopt;
    std::uint16_t at = 0;
    while (at < environment_limit && dos16::peek8(segment, at) != 0) {
        std::string entry;
        for (char c; at < environment_limit && (c = char(dos16::peek8(segment, at))) != '\0'; ++at) entry.push_back(c);
        ++at;
        if (entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0)
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

// --- the rest of the PC ------------------------------------------------------------------------

Far System::vector(std::uint8_t n) {
    Regs r;
    r.ax = std::uint16_t(0x3500 | n);
    r = near_call(*this, r);
    return {r.es, r.bx};
}

void System::set_vector(std::uint8_t n, Far handler) {
    Regs r;
    r.ax = std::uint16_t(0x2500 | n);
    r.ds = handler.segment;
    r.es = dos16::data_segment();
    r.dx = handler.offset;
    int21(r);
}

std::uint8_t System::peek8(Far at) { return dos16::peek8(at.segment, at.offset); }
std::uint16_t System::peek16(Far at) { return dos16::peek16(at.segment, at.offset); }
void System::poke8(Far at, std::uint8_t value) { dos16::poke8(at.segment, at.offset, value); }
void System::poke16(Far at, std::uint16_t value) { dos16::poke16(at.segment, at.offset, value); }
void System::copy_from_far(std::span<std::uint8_t> to, Far from) { dos16::copy_from_far(to, from.segment, from.offset); }
void System::copy_to_far(Far to, std::span<const std::uint8_t> from) { dos16::copy_to_far(to.segment, to.offset, from); }

// --- the kit's own calls -------------------------------------------------------------------------

std::optional<std::uint32_t> sum_of_file(System& system, std::uint16_t handle, std::span<std::uint8_t> block) {
    return dos::sum_of_file_blocks(system, handle, block.size(), [&](std::uint16_t n, std::uint32_t& sum) {
        const auto got = system.read(handle, block.first(n));
        if (!got || *got != n) return false;
        for (const std::uint8_t b : block.first(n)) sum += b;
        return true;
    });
}

int run_command(System& system, std::string_view command_line) {
    return dos::run_through_command_processor(system, command_line);
}


// --- handlers of the program's own ---------------------------------------------------------
// Real interrupt handlers: they come with any DS, so what they need sits in
// the code segment beside them, and the far addresses they write through are
// 0:0 (nothing) once dropped. INT 24h is not entered twice at once.
asm(R"(
    .text
    .code16
slotdisk_silent_handler:
    iretw

slotdisk_flag_handler:
    cmpw $0, %cs:slotdisk_flag_target+2
    je 1f
    pushw %ds
    pushw %bx
    ldsw %cs:slotdisk_flag_target, %bx
    movw $1, (%bx)
    popw %bx
    popw %ds
1:  iretw
slotdisk_flag_target: .word 0, 0

slotdisk_critical_error_handler:
    movw %ax, %cs:slotdisk_critical_error_entry
    cmpb $0, %cs:slotdisk_critical_error_ask
    je 1f
    pushfw
    lcallw *%cs:slotdisk_critical_error_previous
    jmp 2f
1:  movb %cs:slotdisk_critical_error_answer, %al
2:  cmpb $1, %al
    je 3f
    cmpw $0, %cs:slotdisk_critical_error_log+2
    je 3f
    pushw %ds
    pushw %bx
    pushw %cx
    ldsw %cs:slotdisk_critical_error_log, %bx
    incw (%bx)
    movw %cs:slotdisk_critical_error_entry, %cx
    movb %cl, 2(%bx)
    andb $1, %ch
    movb %ch, 3(%bx)
    popw %cx
    popw %bx
    popw %ds
3:  iretw
slotdisk_critical_error_log: .word 0, 0
slotdisk_critical_error_previous: .word 0, 0
slotdisk_critical_error_entry: .word 0
slotdisk_critical_error_ask: .byte 0
slotdisk_critical_error_answer: .byte 3
)");

namespace {

static_assert(offsetof(FaultLog, count) == 0 && offsetof(FaultLog, drive) == 2 && offsetof(FaultLog, writing) == 3);

std::uint16_t code_segment() {
    std::uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// A word in the code segment beside the handlers.
#define SLOTDISK_SET_CODE_WORD(label, value) \
    asm volatile("movw %0, %%cs:" label : : "r"(std::uint16_t(value)) : "memory")
#define SLOTDISK_SET_CODE_BYTE(label, value) \
    asm volatile("movb %0, %%cs:" label : : "q"(std::uint8_t(value)) : "memory")
#define SLOTDISK_CODE_OFFSET(label, out) asm("movw $" label ", %0" : "=r"(out))

}  // namespace

Far System::silent_handler(std::string_view) {
    std::uint16_t at;
    SLOTDISK_CODE_OFFSET("slotdisk_silent_handler", at);
    return {code_segment(), at};
}

Far System::flag_handler(std::string_view, std::uint16_t& flag) {
    SLOTDISK_SET_CODE_WORD("slotdisk_flag_target", near_offset(&flag));
    SLOTDISK_SET_CODE_WORD("slotdisk_flag_target+2", dos16::data_segment());
    std::uint16_t at;
    SLOTDISK_CODE_OFFSET("slotdisk_flag_handler", at);
    return {code_segment(), at};
}

Far System::critical_error_handler(std::string_view, FaultLog& log, bool ask, Far previous) {
    Regs version;
    version.ax = 0x3000;
    SLOTDISK_SET_CODE_BYTE("slotdisk_critical_error_answer", int21(version).al() < 3 ? 0 : 3);
    SLOTDISK_SET_CODE_BYTE("slotdisk_critical_error_ask", ask ? 1 : 0);
    SLOTDISK_SET_CODE_WORD("slotdisk_critical_error_previous", previous.offset);
    SLOTDISK_SET_CODE_WORD("slotdisk_critical_error_previous+2", previous.segment);
    SLOTDISK_SET_CODE_WORD("slotdisk_critical_error_log", near_offset(&log));
    SLOTDISK_SET_CODE_WORD("slotdisk_critical_error_log+2", dos16::data_segment());
    std::uint16_t at;
    SLOTDISK_CODE_OFFSET("slotdisk_critical_error_handler", at);
    return {code_segment(), at};
}

void System::drop_handlers() {
    SLOTDISK_SET_CODE_WORD("slotdisk_flag_target+2", 0);
    SLOTDISK_SET_CODE_WORD("slotdisk_critical_error_log+2", 0);
}

void System::free_memory(std::uint16_t segment) {
    Regs r;
    r.ax = 0x4900;
    r.es = segment;
    int21(r);
}

// On the BIOS tick count (about 55 ms a tick), which every PC keeps.
// The BIOS's tick count (INT 1Ah 00h), not the data area's word: a PC without
// a timer interrupt (ours) moves the count only when it is asked.
void System::pause(std::uint32_t milliseconds) {
    const auto ticks_now = [this] {
        Regs r;
        r.ax = 0x0000;
        interrupt(0x1A, r);
        return std::uint32_t(r.cx) << 16 | r.dx;
    };
    const std::uint32_t wanted = (milliseconds + 54) / 55;
    const std::uint32_t start = ticks_now();
    // At midnight the count starts again from 0: the wait ends there too.
    for (std::uint32_t now = start; now >= start && now - start < wanted;) now = ticks_now();
}

void System::restart() {
    asm volatile("ljmpw $0xFFFF, $0x0000");
    __builtin_unreachable();
}

std::optional<std::uint32_t> sum_of_file(System& system, std::uint16_t handle, Far block, std::size_t bytes) {
    return dos::sum_of_file_blocks(system, handle, bytes, [&](std::uint16_t n, std::uint32_t& sum) {
        Regs r;
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = n;
        r.ds = block.segment;
        r.dx = block.offset;
        r = system.int21(r);
        if (r.carry() || r.ax != n) return false;
        sum += dos16::sum_of_far_bytes(block.segment, block.offset, n);
        return true;
    });
}

}  // namespace slotdisk::system
