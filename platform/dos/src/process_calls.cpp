// Process: the one INT 21h client of native programs. Every call goes
// through the vector, as a PC program's would, so hooks (a muted screen,
// redirected handles, a critical-error handler) act on every program alike.
// The buffers live in the program's own scratch memory, at fixed places.

#include "kernel.hpp"
#include "slotdisk/base/text.hpp"
#include "slotdisk/dos/int21_calls.hpp"
#include "slotdisk/dos/layout.hpp"

#include <algorithm>
#include <functional>

namespace slotdisk::dos {
namespace {

// The scratch memory's rooms. The top of it belongs to the program itself.
namespace room {
// Offsets from the start of the scratch segment. Since the places are fixed, a call overwrites
// what an earlier one left in the same room; things needed at the same time, such as the two paths
// of a rename, must have rooms of their own.
constexpr std::uint16_t path1 = 0x0000, path2 = 0x0080, dta = 0x0100, exec_block = 0x0180, tail = 0x01A0,
                        fcb1 = 0x0230, fcb2 = 0x0260, line = 0x0300, directory = 0x0500, io = 0x1000;
}
static_assert(room::io + Process::io_buffer_bytes <= Process::program_scratch_at);
static_assert(room::path2 - room::path1 >= 0x80 && room::dta - room::path2 >= 0x80);
static_assert(room::exec_block - room::dta >= layout::find::bytes);

// 127 characters and the closing zero fill a path room of 0x80 bytes exactly.
constexpr std::size_t max_path = 0x7F;
// The tail area of a PSP is 128 bytes: the length byte, 126 characters and the carriage return.
constexpr std::size_t max_tail = 126;

using int21::ax_or_error;
using int21::done_or_error;
using int21::failure;

}  // namespace

// Works on a copy of the registers and returns it as the handlers left it. The caller's own set
// does not change, so results and the carry flag have to be taken from the return value.
Regs Process::int21(Regs regs) {
    machine().interrupt(0x21, regs);
    return regs;
}

FarPtr Process::scratch() const { return FarPtr{dos_.kernel_->scratch_of(psp_), 0}; }

// Cuts the string to max_path, so that it cannot run into the next room. The pointer is good until
// the same room is written again.
FarPtr Process::put_string(std::string_view s, std::uint16_t at) {
    const FarPtr p = scratch() + at;
    dos_.kernel_->write_asciiz(p, s.substr(0, max_path));
    return p;
}

// The common shape of the calls that take a name at DS:DX. It always uses the path1 room, so a
// string put there earlier is lost.
Regs Process::path_call(std::uint16_t ax, std::string_view path, std::uint16_t cx) {
    const FarPtr p = put_string(path, room::path1);
    Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = p.segment;
    r.dx = p.offset;
    return int21(r);
}

// --- files -------------------------------------------------------------------------------

DosResult<std::uint16_t> Process::open(std::string_view path, std::uint8_t mode) {
    // The access mode goes into AL: mode 2, for reading and writing, makes AX 0x3D02.
    return ax_or_error(path_call(std::uint16_t(0x3D00 | mode), path));
}

DosResult<std::uint16_t> Process::create(std::string_view path, std::uint8_t attributes) {
    return ax_or_error(path_call(0x3C00, path, attributes));
}

DosResult<std::size_t> Process::read(std::uint16_t handle, std::span<std::uint8_t> out) {
    Memory& mem = dos_.kernel_->mem;
    // std::less orders pointers into unrelated objects, which the built-in comparison does not
    // promise to do.
    const std::less<const std::uint8_t*> below;
    // Only a buffer that lies wholly inside the PC's memory is read in place. One that starts
    // there but runs past the end takes the way through the io room, like a buffer outside it.
    if (!below(out.data(), mem.data()) && !below(mem.data() + Memory::size, out.data() + out.size()))
        return read_in_place(handle, std::uint32_t(out.data() - mem.data()), out.size());
    const FarPtr buffer = scratch() + room::io;
    // The transfer goes in pieces of at most io_buffer_bytes. The first callback points DS:DX at
    // the room, the second copies the n bytes that arrived to their position in the caller's
    // buffer before the next piece overwrites them.
    return int21::read(
        *this, handle, out.size(), io_buffer_bytes,
        [&](Regs& r, std::size_t, std::uint16_t) {
            r.ds = buffer.segment;
            r.dx = buffer.offset;
        },
        [&](std::size_t at, std::uint16_t n) {
            const auto got = mem.span(buffer, n);
            std::copy(got.begin(), got.end(), out.begin() + std::ptrdiff_t(at));
        });
}

// A buffer in the PC's own memory (a program's DOS buffer) is read into where
// it lies: no copy through the scratch room, and reads as large as a segment.
DosResult<std::size_t> Process::read_in_place(std::uint16_t handle, std::uint32_t linear, std::size_t bytes) {
    // The offset in DX is at most 0x0F, so a piece of 0xFFF0 bytes ends at offset 0xFFFE at the
    // latest and never wraps around inside its segment.
    return int21::read(
        *this, handle, bytes, 0xFFF0,
        [&](Regs& r, std::size_t at, std::uint16_t) {
            // Each piece gets a segment of its own, worked out anew from the linear address:
            // 0x12345 becomes 1234:0005.
            const std::uint32_t to = linear + std::uint32_t(at);
            r.ds = std::uint16_t(to >> 4);
            r.dx = std::uint16_t(to & 0x0F);
        },
        [](std::size_t, std::uint16_t) {});
}

DosResult<std::size_t> Process::write(std::uint16_t handle, std::span<const std::uint8_t> in) {
    const FarPtr buffer = scratch() + room::io;
    Memory& mem = dos_.kernel_->mem;
    return int21::write(*this, handle, in.size(), io_buffer_bytes, [&](Regs& r, std::size_t at, std::uint16_t n) {
        // The piece must be in the room before the call is made, because DOS fetches it from
        // DS:DX.
        std::copy_n(in.begin() + std::ptrdiff_t(at), n, mem.span(buffer, n).begin());
        r.ds = buffer.segment;
        r.dx = buffer.offset;
    });
}

DosResult<std::size_t> Process::write(std::uint16_t handle, std::string_view text) {
    return write(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DosResult<std::uint32_t> Process::seek(std::uint16_t handle, std::int32_t offset, Origin origin) {
    return int21::seek(*this, handle, offset, origin);
}

DosResult<void> Process::close(std::uint16_t handle) { return int21::close(*this, handle); }

DosResult<void> Process::remove(std::string_view path) { return done_or_error(path_call(0x4100, path)); }

DosResult<void> Process::rename(std::string_view from, std::string_view to) {
    // DOS needs both names at once, the old one at DS:DX and the new one at ES:DI, so path_call
    // with its single room does not serve here.
    const FarPtr target = put_string(to, room::path2);
    const FarPtr source = put_string(from, room::path1);
    Regs r;
    r.ax = 0x5600;
    r.ds = source.segment;
    r.dx = source.offset;
    r.es = target.segment;
    r.di = target.offset;
    return done_or_error(int21(r));
}

DosResult<std::uint16_t> Process::attributes(std::string_view path) {
    const Regs r = path_call(0x4300, path);
    if (r.carry()) return failure<std::uint16_t>(r);
    // The attributes come back in CX, not in AX, so ax_or_error would return the wrong register.
    return r.cx;
}

DosResult<void> Process::set_attributes(std::string_view path, std::uint16_t attributes) {
    return done_or_error(path_call(0x4301, path, attributes));
}

DosResult<std::uint32_t> Process::file_stamp(std::uint16_t handle) {
    Regs r;
    r.ax = 0x5700;
    r.bx = handle;
    r = int21(r);
    if (r.carry()) return failure<std::uint32_t>(r);
    // The date is the high half and the time the low half. DOS packs both with the largest unit in
    // the top bits, so a later stamp is also the larger number. set_file_stamp takes the value
    // apart the same way.
    return (std::uint32_t(r.dx) << 16) | r.cx;
}

DosResult<void> Process::set_file_stamp(std::uint16_t handle, std::uint32_t stamp) {
    Regs r;
    r.ax = 0x5701;
    r.bx = handle;
    r.dx = std::uint16_t(stamp >> 16);
    r.cx = std::uint16_t(stamp);
    return done_or_error(int21(r));
}

// Points the DTA at the scratch room, then copies out one entry after each successful search call.
// A failure of the first search is returned as an error, so a pattern without a match does not
// give an empty list; after that, a failure just ends the list. The DTA stays in the scratch room
// afterwards.
DosResult<std::vector<FileInfo>> Process::find_all(std::string_view pattern, std::uint8_t attributes) {
    const FarPtr dta = scratch() + room::dta;
    Memory& mem = dos_.kernel_->mem;
    Regs r;
    r.ax = 0x1A00;
    r.ds = dta.segment;
    r.dx = dta.offset;
    int21(r);
    r = path_call(0x4E00, pattern, attributes);
    if (r.carry()) return failure<std::vector<FileInfo>>(r);
    namespace found = layout::find;
    std::vector<FileInfo> all;
    do {
        FileInfo f;
        f.attributes = mem.read8(dta + found::attributes);
        f.time = mem.read16(dta + found::time);
        f.date = mem.read16(dta + found::date);
        f.size = mem.read32((dta + found::size).linear());
        // The name ends at its zero byte, and the count stops the loop if the field is filled to
        // the end.
        for (std::uint16_t i = 0; i < found::name_bytes; ++i) {
            const std::uint8_t c = mem.read8(dta + std::uint16_t(found::name + i));
            if (c == 0) break;
            f.name.push_back(char(c));
        }
        all.push_back(std::move(f));
        // The next search continues from the state in the DTA and overwrites the entry there, so
        // the entry has to be stored before this call.
        r = Regs{};
        r.ax = 0x4F00;
        r = int21(r);
    } while (!r.carry());
    return all;
}

// --- handles -------------------------------------------------------------------------------

DosResult<std::uint16_t> Process::dup(std::uint16_t handle) {
    Regs r;
    r.ax = 0x4500;
    r.bx = handle;
    return ax_or_error(int21(r));
}

// DOS closes the second handle first if it is open, then makes it refer to the same file as the
// first. This is how a standard handle gets redirected.
DosResult<void> Process::dup2(std::uint16_t handle, std::uint16_t onto) {
    Regs r;
    r.ax = 0x4600;
    r.bx = handle;
    r.cx = onto;
    return done_or_error(int21(r));
}

DosResult<std::uint16_t> Process::device_info(std::uint16_t handle) {
    Regs r;
    r.ax = 0x4400;
    r.bx = handle;
    r = int21(r);
    if (r.carry()) return failure<std::uint16_t>(r);
    // The device word is in DX; its bit 7 tells a character device from a file.
    return r.dx;
}

// --- drives and directories ---------------------------------------------------------------

int Process::current_drive() {
    Regs r;
    r.ax = 0x1900;
    return int21(r).al();
}

// Function 0Eh reports no error for a drive that does not exist, so success is found by asking for
// the current drive afterwards. Drives count from 0 for A here.
bool Process::select_drive(int drive) {
    Regs r;
    r.ax = 0x0E00;
    r.dx = std::uint16_t(drive);
    int21(r);
    return current_drive() == drive;
}

// The drive counts from 1 for A, with 0 for the current one, unlike in select_drive. DOS returns
// the path without the drive and the leading backslash, so the root is an empty string.
DosResult<std::string> Process::current_directory(int drive) {
    const FarPtr p = scratch() + room::directory;
    Regs r;
    r.ax = 0x4700;
    r.dx = std::uint16_t(drive);
    r.ds = p.segment;
    r.si = p.offset;
    r = int21(r);
    if (r.carry()) return failure<std::string>(r);
    return dos_.kernel_->read_asciiz(p).substr(0, 64);
}

DosResult<void> Process::make_directory(std::string_view path) { return done_or_error(path_call(0x3900, path)); }

DosResult<void> Process::remove_directory(std::string_view path) { return done_or_error(path_call(0x3A00, path)); }

DosResult<void> Process::change_directory(std::string_view path) { return done_or_error(path_call(0x3B00, path)); }

std::optional<DiskSpace> Process::disk_space(int drive) {
    Regs r;
    r.ax = 0x3600;
    r.dx = std::uint16_t(drive);
    r = int21(r);
    // This call signals a bad drive by AX = 0xFFFF and not by the carry flag.
    if (r.ax == 0xFFFF) return std::nullopt;
    // The registers are not in order: AX holds sectors per cluster, CX bytes per sector, DX all
    // clusters and BX the free ones. Free bytes are therefore AX * CX * BX.
    return DiskSpace{std::uint8_t(r.ax), r.cx, r.dx, r.bx};
}

// --- programs ---------------------------------------------------------------------------------

// An unopened FCB for one word of the tail, as COMMAND fills them for EXEC.
void Process::put_fcb(std::uint16_t at, std::string_view word) {
    namespace fcb = layout::fcb;
    Memory& mem = dos_.kernel_->mem;
    const FarPtr block = scratch() + at;
    // Name and extension start as blanks and all other bytes as zero, so an empty word leaves a
    // valid blank FCB for the current drive.
    for (std::uint16_t i = 0; i < fcb::bytes; ++i) mem.write8(block + i, i >= fcb::name && i < fcb::ext + 3 ? ' ' : 0);
    if (word.size() >= 2 && word[1] == ':') {
        mem.write8(block + fcb::drive, std::uint8_t(base::upper(word[0]) - 'A' + 1));
        word.remove_prefix(2);
    }
    // A switch or a word with a directory has no name an FCB could hold. The drive byte written
    // above stays: "C:\X" gives drive 3 and a blank name.
    if (!word.empty() && (word[0] == '/' || word.find('\\') != std::string_view::npos)) return;
    const std::string name = base::upper(word);
    const auto dot = name.find('.');
    auto fill = [&](std::string_view part, std::uint16_t first, std::uint16_t width) {
        for (std::uint16_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (std::uint16_t j = i; j < width; ++j) mem.write8(block + std::uint16_t(first + j), '?');
                return;
            }
            mem.write8(block + std::uint16_t(first + i), std::uint8_t(part[i]));
        }
    };
    fill(std::string_view(name).substr(0, dot), fcb::name, 8);
    if (dot != std::string::npos) fill(std::string_view(name).substr(dot + 1), fcb::ext, 3);
}

// Lays out everything EXEC reads (tail, two FCBs, parameter block, program name) in separate
// rooms, since all of it must be in place at the same moment. Only a program that could not be
// started is an error. Otherwise the result is the exit word of function 4Dh, with the way the
// program ended in the high byte and its exit code in the low byte.
DosResult<std::uint16_t> Process::exec(std::string_view path, std::string_view tail) {
    Memory& mem = dos_.kernel_->mem;
    tail = tail.substr(0, std::min(tail.size(), max_tail));
    const FarPtr text = scratch() + room::tail;
    // The length leaves out the carriage return that follows the text: the tail "/W" is stored as
    // 2, '/', 'W', 0x0D.
    mem.write8(text, std::uint8_t(tail.size()));
    for (std::size_t i = 0; i < tail.size(); ++i) mem.write8(text + std::uint16_t(1 + i), std::uint8_t(tail[i]));
    mem.write8(text + std::uint16_t(1 + tail.size()), 0x0D);

    // The first two words, blanks and tabs between them.
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < tail.size() && words.size() < 2;) {
        at = tail.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        // The search returns npos for a word that reaches the end of the tail, and the minimum
        // turns that into the tail's size.
        const auto end = std::min(tail.find_first_of(" \t", at), tail.size());
        words.push_back(tail.substr(at, end - at));
        at = end;
    }
    put_fcb(room::fcb1, words.size() > 0 ? words[0] : std::string_view{});
    put_fcb(room::fcb2, words.size() > 1 ? words[1] : std::string_view{});

    namespace block = layout::exec_block;
    const FarPtr parameters = scratch() + room::exec_block;
    mem.write16(parameters + block::environment, 0);  // a copy of ours
    mem.write_far((parameters + block::tail).linear(), text);
    mem.write_far((parameters + block::fcb1).linear(), scratch() + room::fcb1);
    mem.write_far((parameters + block::fcb2).linear(), scratch() + room::fcb2);

    const FarPtr name = put_string(path, room::path1);
    Regs r;
    r.ax = 0x4B00;
    r.ds = name.segment;
    r.dx = name.offset;
    r.es = parameters.segment;
    r.bx = parameters.offset;
    r = int21(r);
    if (r.carry()) return failure<std::uint16_t>(r);
    Regs code;
    code.ax = 0x4D00;
    return int21(code).ax;
}

char Process::switch_char() {
    Regs r;
    r.ax = 0x3700;
    r = int21(r);
    // AL = 0xFF means that DOS does not know the function, and then the usual slash applies.
    return r.al() == 0xFF ? '/' : char(r.dl());
}

void Process::exit(std::uint8_t code) {
    Regs r;
    r.ax = std::uint16_t(0x4C00 | code);
    int21(r);
    throw ProgramExit{psp_, code, ExitType::normal};  // a hooked INT 21h that returned
}

// --- console --------------------------------------------------------------------------------

void Process::print(std::string_view text) { (void)write(stdout_handle, text); }

// Function 0Ah gets the room's size in byte 0 and the length of an old line in byte 1, and it
// leaves the new length in byte 1. The size includes the carriage return, hence max + 1: 10
// characters need 11. It is held to 255, so a max of 255 still yields only 254 characters.
std::string Process::read_line(std::uint8_t max, std::string_view line_template) {
    Memory& mem = dos_.kernel_->mem;
    const FarPtr buffer = scratch() + room::line;
    const std::uint8_t size = std::uint8_t(std::min<int>(max + 1, 255));
    mem.write8(buffer, size);
    // A template that does not fit together with its carriage return is dropped whole, not
    // shortened.
    const std::size_t held = line_template.size() < size ? line_template.size() : 0;
    mem.write8(buffer + 1, std::uint8_t(held));
    for (std::size_t i = 0; i < held; ++i) mem.write8(buffer + std::uint16_t(2 + i), std::uint8_t(line_template[i]));
    mem.write8(buffer + std::uint16_t(2 + held), 0x0D);
    Regs r;
    r.ax = 0x0A00;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    int21(r);
    std::string line;
    const std::uint8_t n = mem.read8(buffer + 1);
    for (std::uint16_t i = 0; i < n; ++i) line.push_back(char(mem.read8(buffer + std::uint16_t(2 + i))));
    return line;
}

// Does not echo. By DOS convention a key without a character, such as F1, gives 0 first and its
// scan code on the next call.
std::uint8_t Process::read_key() {
    Regs r;
    r.ax = 0x0800;
    return int21(r).al();
}

// --- clock ----------------------------------------------------------------------------------

DateTime Process::now() {
    Regs r;
    r.ax = 0x2A00;
    r = int21(r);
    DateTime t;
    t.year = r.cx;
    t.month = r.dh();
    t.day = r.dl();
    // DH and DL carry month and day first and then second and hundredths, so the date has to be
    // stored before the time is asked for.
    r = Regs{};
    r.ax = 0x2C00;
    r = int21(r);
    t.hour = r.ch();
    t.minute = r.cl();
    t.second = r.dh();
    t.hundredths = r.dl();
    return t;
}

bool Process::set_date(int year, int month, int day) {
    Regs r;
    r.ax = 0x2B00;
    r.cx = std::uint16_t(year);
    // The month goes into DH and the day into DL: February 29 is 0x021D. DOS checks the date
    // itself and answers AL = 0 when it accepts it.
    r.dx = std::uint16_t((month << 8) | day);
    return int21(r).al() == 0;
}

bool Process::set_time(int hour, int minute, int second, int hundredths) {
    Regs r;
    r.ax = 0x2D00;
    r.cx = std::uint16_t((hour << 8) | minute);
    r.dx = std::uint16_t((second << 8) | hundredths);
    return int21(r).al() == 0;
}

}  // namespace slotdisk::dos
