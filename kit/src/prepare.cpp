// PREPARE: "prepare x" makes the directories SUB1 to SUB16 at the root of
// drive x, into which the delivered menu's selections change. Directories
// that are already there stay as they are, with what they hold.

#include "slotdisk/kit/kit.hpp"

#include <string>

namespace slotdisk::kit {
namespace {

constexpr int directory_count = 16;

// The first word of the command tail, as a drive letter.
std::optional<char> drive_word(std::string_view tail) {
    const auto start = tail.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    const char c = tail[start];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const auto after = start + 1;
    const bool alone = after == tail.size() || tail[after] == ' ' || tail[after] == '\t' || tail[after] == ':';
    if (!letter || !alone) return std::nullopt;
    return char(c & ~0x20);
}

// INT 21h 39h; false when DOS refuses (the directory may already exist).
bool make_directory(dos::Process& process, std::string_view path) {
    // The top of the program's scratch area: the process's own helpers use its bottom.
    const FarPtr at = process.scratch() + std::uint16_t(dos::Process::scratch_bytes - 0x100);
    Memory& memory = process.machine().memory();
    for (std::size_t i = 0; i < path.size(); ++i) memory.write8(at + std::uint16_t(i), std::uint8_t(path[i]));
    memory.write8(at + std::uint16_t(path.size()), 0);
    Regs r;
    r.ax = 0x3900;
    r.ds = at.segment;
    r.dx = at.offset;
    return !process.int21(r).carry();
}

}  // namespace

int prepare_main(dos::Process& process) {
    const auto drive = drive_word(process.command_tail());
    if (!drive) {
        process.print("Usage: PREPARE d   (d: the drive to prepare)\r\n");
        return 1;
    }
    int made = 0;
    for (int n = 1; n <= directory_count; ++n) {
        const std::string path = std::string{*drive, ':', '\\'} + "SUB" + std::to_string(n);
        if (make_directory(process, path)) ++made;
    }
    process.print(std::to_string(made) + " directories made on drive " + std::string(1, *drive) + ":\r\n");
    return 0;
}

}  // namespace slotdisk::kit
