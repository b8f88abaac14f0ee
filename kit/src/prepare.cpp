// PREPARE: "prepare x" makes the directories SUB1 to SUB16 at the root of
// drive x, into which the delivered menu's selections change. Directories
// that are already there stay as they are, with what they hold.

#include "slotdisk/kit/prepare.hpp"

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace

int prepare_main(system::System& process) {
    const auto drive = drive_word(process.command_tail());
    if (!drive) {
        process.print("Usage: PREPARE d   (d: the drive to prepare)\r\n");
        return 1;
    }
    int made = 0;
    for (int n = 1; n <= directory_count; ++n) {
        const std::string path = std::string{*drive, ':', '\\'} + "SUB" + std::to_string(n);
        if (process.make_directory(path)) ++made;
    }
    process.print(std::to_string(made) + " directories made on drive " + std::string(1, *drive) + ":\r\n");
    return 0;
}

}  // namespace slotdisk::kit
