/*
 * Gives the shell typed calls over DOS interrupt 21h. The wrappers built here place strings and
 * blocks in fixed areas of the process's scratch memory, load the registers, call int21 and read
 * the answer from the returned registers or that memory; others hand straight to Process. Because
 * the areas are shared, a later call may overwrite what an earlier one left, so results are copied
 * out before returning. Errors come back as DosResult, except where a call signals failure in its
 * own way.
 */
#include "dos_calls.hpp"

#include "slotdisk/shell/command_line.hpp"

#include <algorithm>
#include <cctype>

namespace slotdisk::shell {
namespace {

// Where the buffers live in the scratch memory.
constexpr std::uint16_t path1_at = 0x0000, path2_at = 0x0080, dta_at = 0x0100, exec_block_at = 0x0180,
                        tail_at = 0x01A0, fcb1_at = 0x0230, fcb2_at = 0x0260, line_at = 0x0300,
                        cwd_at = 0x0500, io_at = 0x1000;
// With the ending zero this fills the 0x80 bytes between path1_at and path2_at.
constexpr std::size_t max_path = 0x7F;
// Length byte, 126 characters and the carriage return make up the 128 bytes a program finds in its
// PSP.
constexpr std::size_t max_tail = 126;

// Meaningful just after a call that came back with carry set, when AX holds the error code.
template <class T = void>
dos::DosResult<T> failure(const Regs& r) {
    return dos::DosError(std::uint8_t(r.ax));
}

}  // namespace

DosCalls::DosCalls(dos::Process& process)
    : process_(process), mem_(process.machine().memory()), scratch_(process.scratch()) {}

Regs DosCalls::int21(Regs r) { return process_.int21(r); }

FarPtr DosCalls::at(std::uint16_t offset) const { return scratch_ + offset; }

FarPtr DosCalls::put_string(std::uint16_t offset, std::string_view s) {
    // Longer text is cut, so it cannot run into the next area.
    s = s.substr(0, std::min(s.size(), max_path));
    const FarPtr p = at(offset);
    for (std::size_t i = 0; i < s.size(); ++i) mem_.write8(p + std::uint16_t(i), std::uint8_t(s[i]));
    mem_.write8(p + std::uint16_t(s.size()), 0);
    return p;
}

Regs DosCalls::path_call(std::uint16_t ax, std::string_view path, std::uint16_t cx) {
    const FarPtr p = put_string(path1_at, path);
    Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = p.segment;
    r.dx = p.offset;
    return int21(r);
}

// --- files --------------------------------------------------------------------

dos::DosResult<std::uint16_t> DosCalls::open(std::string_view path, std::uint8_t mode) {
    return process_.open(path, mode);
}

dos::DosResult<std::uint16_t> DosCalls::create(std::string_view path, std::uint8_t attributes) {
    return process_.create(path, attributes);
}

// Goes piece by piece through the I/O buffer in DOS memory, from which the bytes are copied to
// `out`. An empty `out` gives 0 without a call.
dos::DosResult<std::size_t> DosCalls::read(std::uint16_t handle, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto chunk = std::uint16_t(std::min(out.size() - done, io_buffer_bytes));
        Regs r;
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = chunk;
        r.ds = at(io_at).segment;
        r.dx = at(io_at).offset;
        r = int21(r);
        if (r.carry()) {
            // Bytes already read are returned as a success; an error is reported when the first
            // piece fails.
            if (done) break;
            return failure<std::size_t>(r);
        }
        const auto got = mem_.span(at(io_at), r.ax);
        std::copy(got.begin(), got.end(), out.begin() + std::ptrdiff_t(done));
        done += r.ax;
        // A short piece is the end of the file, or of a line from the console, where asking again
        // would wait for more typing.
        if (r.ax < chunk) break;
    }
    return done;
}

dos::DosResult<std::size_t> DosCalls::write(std::uint16_t handle, std::span<const std::uint8_t> in) {
    return process_.write(handle, in);
}

dos::DosResult<std::size_t> DosCalls::write(std::uint16_t handle, std::string_view text) {
    return process_.write(handle, text);
}

dos::DosResult<void> DosCalls::close(std::uint16_t handle) { return process_.close(handle); }

dos::DosResult<std::uint32_t> DosCalls::seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin) {
    return process_.seek(handle, offset, dos::Origin(origin));
}

dos::DosResult<void> DosCalls::remove(std::string_view path) {
    return process_.remove(path);
}

dos::DosResult<void> DosCalls::rename(std::string_view from, std::string_view to) {
    // Both names must be in memory for the one call, hence the second area.
    const FarPtr target = put_string(path2_at, to);
    const FarPtr source = put_string(path1_at, from);
    Regs r;
    r.ax = 0x5600;
    r.ds = source.segment;
    r.dx = source.offset;
    r.es = target.segment;
    r.di = target.offset;
    r = int21(r);
    if (r.carry()) return failure(r);
    return {};
}

dos::DosResult<std::uint16_t> DosCalls::attributes(std::string_view path) {
    const Regs r = path_call(0x4300, path);
    if (r.carry()) return failure<std::uint16_t>(r);
    return r.cx;
}

dos::DosResult<std::uint32_t> DosCalls::file_stamp(std::uint16_t handle) {
    Regs r;
    r.ax = 0x5700;
    r.bx = handle;
    r = int21(r);
    if (r.carry()) return failure<std::uint32_t>(r);
    // The date is the high half and the time the low half, so a later stamp is the larger number;
    // set_file_stamp takes it apart the same way.
    return (std::uint32_t(r.dx) << 16) | r.cx;
}

dos::DosResult<void> DosCalls::set_file_stamp(std::uint16_t handle, std::uint32_t stamp) {
    Regs r;
    r.ax = 0x5701;
    r.bx = handle;
    r.dx = std::uint16_t(stamp >> 16);
    r.cx = std::uint16_t(stamp);
    r = int21(r);
    if (r.carry()) return failure(r);
    return {};
}

// Collects the whole list before returning, so the caller may open or delete files without
// disturbing the search. No match at the start is an error, not an empty list; any error later
// ends the list.
dos::DosResult<std::vector<Found>> DosCalls::find_all(std::string_view pattern, std::uint8_t attributes) {
    const FarPtr dta = at(dta_at);
    Regs r;
    // DOS keeps the state of the search in the DTA, so it must be set before 4Eh and left alone
    // until the last 4Fh.
    r.ax = 0x1A00;
    r.ds = dta.segment;
    r.dx = dta.offset;
    int21(r);
    r = path_call(0x4E00, pattern, attributes);
    if (r.carry()) return failure<std::vector<Found>>(r);
    std::vector<Found> found;
    do {
        Found f;
        f.attributes = mem_.read8(dta + 0x15);
        f.time = mem_.read16(dta + 0x16);
        f.date = mem_.read16(dta + 0x18);
        f.size = mem_.read32((dta + 0x1A).linear());
        for (std::uint16_t i = 0; i < 13; ++i) {
            const std::uint8_t c = mem_.read8(dta + std::uint16_t(0x1E + i));
            if (c == 0) break;
            f.name.push_back(char(c));
        }
        found.push_back(std::move(f));
        r = Regs{};
        r.ax = 0x4F00;
        r = int21(r);
    } while (!r.carry());
    return found;
}

// --- handles ------------------------------------------------------------------

dos::DosResult<std::uint16_t> DosCalls::dup(std::uint16_t handle) {
    Regs r;
    r.ax = 0x4500;
    r.bx = handle;
    r = int21(r);
    if (r.carry()) return failure<std::uint16_t>(r);
    return r.ax;
}

dos::DosResult<void> DosCalls::dup2(std::uint16_t handle, std::uint16_t onto) {
    // If `onto` is open, DOS closes it first.
    Regs r;
    r.ax = 0x4600;
    r.bx = handle;
    r.cx = onto;
    r = int21(r);
    if (r.carry()) return failure(r);
    return {};
}

dos::DosResult<std::uint16_t> DosCalls::device_info(std::uint16_t handle) {
    Regs r;
    r.ax = 0x4400;
    r.bx = handle;
    r = int21(r);
    if (r.carry()) return failure<std::uint16_t>(r);
    return r.dx;
}

// --- drives and directories ---------------------------------------------------

int DosCalls::current_drive() {
    // 0 is A: here and in select_drive, whereas current_directory and free_space take 1 for A: and
    // 0 for the current drive.
    Regs r;
    r.ax = 0x1900;
    return int21(r).al();
}

bool DosCalls::select_drive(int drive) {
    Regs r;
    r.ax = 0x0E00;
    r.dx = std::uint16_t(drive);
    int21(r);
    // 0Eh reports no error, so asking back shows whether the drive was taken.
    return current_drive() == drive;
}

dos::DosResult<std::string> DosCalls::current_directory(int drive) {
    const FarPtr p = at(cwd_at);
    Regs r;
    r.ax = 0x4700;
    r.dx = std::uint16_t(drive);
    r.ds = p.segment;
    r.si = p.offset;
    r = int21(r);
    if (r.carry()) return failure<std::string>(r);
    std::string dir;
    for (std::uint16_t i = 0; i < 64; ++i) {
        const std::uint8_t c = mem_.read8(p + i);
        if (c == 0) break;
        dir.push_back(char(c));
    }
    return dir;
}

dos::DosResult<void> DosCalls::make_directory(std::string_view path) {
    const Regs r = path_call(0x3900, path);
    if (r.carry()) return failure(r);
    return {};
}

dos::DosResult<void> DosCalls::remove_directory(std::string_view path) {
    const Regs r = path_call(0x3A00, path);
    if (r.carry()) return failure(r);
    return {};
}

dos::DosResult<void> DosCalls::change_directory(std::string_view path) {
    const Regs r = path_call(0x3B00, path);
    if (r.carry()) return failure(r);
    return {};
}

std::optional<FreeSpace> DosCalls::free_space(int drive) {
    Regs r;
    r.ax = 0x3600;
    r.dx = std::uint16_t(drive);
    r = int21(r);
    // This call signals a bad drive by AX and not by carry.
    if (r.ax == 0xFFFF) return std::nullopt;
    // Sectors per cluster, free clusters and bytes per sector: 2 * 354 * 512 is 362496 bytes.
    return FreeSpace{std::uint32_t(r.ax) * r.bx * r.cx};
}

// --- programs -----------------------------------------------------------------

void DosCalls::put_fcb(std::uint16_t offset, std::string_view word) {
    const FarPtr fcb = at(offset);
    // Drive byte 0 for the default drive, eleven blanks for name and extension, zeros after.
    for (std::uint16_t i = 0; i < 0x25; ++i) mem_.write8(fcb + i, i >= 1 && i <= 11 ? ' ' : 0);
    if (word.size() >= 2 && word[1] == ':') {
        mem_.write8(fcb, std::uint8_t(std::toupper(static_cast<unsigned char>(word[0])) - 'A' + 1));
        word.remove_prefix(2);
    }
    // A switch or a path leaves the name blank; a drive byte set above stays.
    if (!word.empty() && (word[0] == '/' || word.find_first_of("\\") != std::string_view::npos)) return;
    const NameParts name = split_name(upper(word));
    auto fill = [&](std::string_view part, std::uint16_t first, std::uint16_t width) {
        for (std::uint16_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (std::uint16_t j = i; j < width; ++j) mem_.write8(fcb + std::uint16_t(first + j), '?');
                return;
            }
            mem_.write8(fcb + std::uint16_t(first + i), std::uint8_t(part[i]));
        }
    };
    fill(name.name, 1, 8);
    fill(name.ext, 9, 3);
}

dos::DosResult<void> DosCalls::exec(std::string_view path, std::string_view tail) {
    tail = tail.substr(0, std::min(tail.size(), max_tail));
    const FarPtr t = at(tail_at);
    mem_.write8(t, std::uint8_t(tail.size()));
    for (std::size_t i = 0; i < tail.size(); ++i) mem_.write8(t + std::uint16_t(1 + i), std::uint8_t(tail[i]));
    // The carriage return ends the tail but is not counted in its length byte.
    mem_.write8(t + std::uint16_t(1 + tail.size()), 0x0D);

    const auto words = split_words(tail);
    put_fcb(fcb1_at, words.size() > 0 ? std::string_view(words[0]) : std::string_view{});
    put_fcb(fcb2_at, words.size() > 1 ? std::string_view(words[1]) : std::string_view{});

    // Fourteen bytes: the environment segment, then far pointers to the tail at 2 and the two FCBs
    // at 6 and 10.
    const FarPtr block = at(exec_block_at);
    mem_.write16(block, 0);  // the child gets a copy of our environment
    mem_.write_far((block + 2).linear(), t);
    mem_.write_far((block + 6).linear(), at(fcb1_at));
    mem_.write_far((block + 10).linear(), at(fcb2_at));

    const FarPtr p = put_string(path1_at, path);
    Regs r;
    // Loads and runs the program; DOS comes back here when it has ended, and exit_code can then be
    // asked for its result.
    r.ax = 0x4B00;
    r.ds = p.segment;
    r.dx = p.offset;
    r.es = block.segment;
    r.bx = block.offset;
    r = int21(r);
    if (r.carry()) return failure(r);
    return {};
}

std::uint16_t DosCalls::exit_code() {
    Regs r;
    // AL has the exit code and AH the way the program ended, so a caller wanting the code takes
    // the low byte.
    r.ax = 0x4D00;
    return int21(r).ax;
}

char DosCalls::switch_char() {
    Regs r;
    r.ax = 0x3700;
    r = int21(r);
    // FFh means that DOS does not know the call.
    return r.al() == 0xFF ? '/' : char(r.dl());
}

// --- console ------------------------------------------------------------------

std::string DosCalls::read_line(std::uint8_t max) {
    const FarPtr buffer = at(line_at);
    // The size counts the closing carriage return: for 20 characters it is 21. It must fit a byte,
    // so 255 is the limit.
    mem_.write8(buffer, std::uint8_t(std::min<int>(max + 1, 255)));
    mem_.write8(buffer + 1, 0);
    Regs r;
    r.ax = 0x0A00;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    int21(r);
    std::string line;
    const std::uint8_t n = mem_.read8(buffer + 1);
    for (std::uint16_t i = 0; i < n; ++i) line.push_back(char(mem_.read8(buffer + std::uint16_t(2 + i))));
    return line;
}

std::uint8_t DosCalls::read_key() {
    Regs r;
    // Waits without echo. An extended key comes as 0, and the next call gives its scan code.
    r.ax = 0x0800;
    return int21(r).al();
}

}  // namespace slotdisk::shell
