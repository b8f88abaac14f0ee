#pragma once
// Small pieces the utilities share.

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/fat_drive.hpp"
#include "slotdisk/dosutil/flavours.hpp"
#include "slotdisk/fat/volume.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::dosutil::detail {

// A number right-aligned in ten columns, as the DOS utilities print sizes.
inline std::string column(std::uint64_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%10llu", static_cast<unsigned long long>(n));
    return buffer;
}

// A command tail split into its drive ("X:", as 0 = A), switches (upper-case
// letters after '/') and other words.
struct Tail {
    std::optional<int> drive;
    std::string switches;
    std::vector<std::string> words;
};
inline Tail parse_tail(std::string_view tail) {
    Tail t;
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        if (word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0])) && !t.drive)
            t.drive = std::toupper(static_cast<unsigned char>(word[0])) - 'A';
        else
            t.words.push_back(word);
        word.clear();
    };
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c == '/') {
            flush();
            if (i + 1 < tail.size()) t.switches.push_back(char(std::toupper(static_cast<unsigned char>(tail[++i]))));
        } else if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r') {
            flush();
        } else {
            word.push_back(c);
        }
    }
    flush();
    return t;
}

// What the utilities say of a letter that names no drive they can work on.
inline constexpr std::string_view invalid_drive_message = "Invalid drive specified\r\n";

inline std::string drive_name(int letter) { return std::string(1, char('A' + letter)) + ":"; }

// The running DOS's major version (INT 21h 30h).
inline std::uint8_t dos_major(dos::Process& p) {
    Regs r;
    r.ax = 0x3000;
    return p.int21(r).al();
}

// The current drive (INT 21h 19h), 0 = A.
inline int current_drive(dos::Process& p) {
    Regs r;
    r.ax = 0x1900;
    return p.int21(r).al();
}

// The system files of a drive, read through DOS.
struct SystemFiles {
    SystemNames names;
    std::vector<std::uint8_t> bios, dos;
    std::vector<std::uint8_t> command;  // empty when not wanted or absent
    // The copies keep the originals' dates, as DOS's own transfer does.
    std::optional<fat::FileTime> bios_time, dos_time, command_time;
};
std::optional<SystemFiles> read_system_files(dos::Process& p, int letter, bool with_command);
// Whole file through DOS; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_dos_file(dos::Process& p, const std::string& path,
                                                       std::optional<fat::FileTime>* stamp = nullptr);
// Writes the system files to the volume's root as its next entries (the
// first two on an empty root) with the system attributes, COMMAND.COM after them.
fat::Result<void> write_system_files(fat::FatVolume& volume, const SystemFiles& files);

// Whether every FAT copy starts with the media byte and end mark that FORMAT
// puts there. Without them the volume was never formatted (or its FAT is
// gone), whatever its boot sector says, and other systems refuse it.
bool fat_copies_marked(disk::BlockDevice& device, const fat::VolumeInfo& info);

// The program file the process was loaded from; empty when none.
std::vector<std::uint8_t> own_program_file(dos::Process& p);

}  // namespace slotdisk::dosutil::detail
