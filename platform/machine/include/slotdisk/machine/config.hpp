#pragma once
// machine.ini: the machine folder's description of the PC.

#include "slotdisk/machine/printable.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk {

// The message shows control bytes of the file escaped.
struct ConfigError : std::runtime_error {
    explicit ConfigError(const std::string& message) : std::runtime_error(printable(message)) {}
};

struct DisketteSlot {
    std::string image;  // relative to the machine folder; empty: no diskette
    // The older per-drive key: when given, the tab of the image in this
    // drive, whatever the image's own entry says.
    std::optional<bool> write_protected;
};

struct FixedDiskConfig {
    std::string image;
    std::uint16_t cylinders = 615;
    std::uint16_t heads = 4;
    std::uint16_t sectors = 17;
};

// A host folder that the booted DOS serves as a drive: the next free letter
// after the fixed disks, in the order given.
struct FolderDrive {
    std::string name;              // its key in [folders]
    std::filesystem::path path;    // relative to the machine folder, or absolute
    bool lasting = true;           // false: this run only (--folder), never saved
};

struct MachineConfig {
    static constexpr int max_diskette_drives = 4;
    static constexpr int max_fixed_disks = 4;

    std::filesystem::path folder;  // where relative image names are found
    int floppy_drives = 2;
    bool mono = false;
    std::array<DisketteSlot, max_diskette_drives> diskettes;  // a, b, c, d
    std::vector<FixedDiskConfig> fixed_disks;                 // disk0 = 80h, ...
    // The write-protect tab of each diskette image that has an entry, by the
    // image's name as the drive sections give it; an image without one has
    // its tab off.
    std::map<std::string, bool> write_protect_tabs;
    std::vector<FolderDrive> folders;

    std::filesystem::path resolve(const std::string& image) const { return folder / image; }
    std::filesystem::path resolve_folder(const FolderDrive& f) const {
        return f.path.is_absolute() ? f.path : folder / f.path;
    }
};

// Throws ConfigError naming the file and line.
MachineConfig parse_machine_ini(std::string_view text, const std::string& file_name);
MachineConfig load_machine_ini(const std::filesystem::path& folder);
std::string format_machine_ini(const MachineConfig& config);
// Written to a temporary file and renamed, so the file is never half-written.
void save_machine_ini(const MachineConfig& config);

}  // namespace slotdisk
