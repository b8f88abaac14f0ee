#pragma once
// The DOS flavours the simulated PC can boot: each one is a DOS version with
// its system file names, its VER text and the byte sums its files are built to.

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/fat/volume.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace slotdisk::dosutil {

// The byte sum of a file: every byte as 0..255 added into 32 bits.
std::uint32_t byte_sum(std::span<const std::uint8_t> bytes);

struct SystemNames {
    std::string_view bios;  // "IBMBIO.COM" or "IO.SYS"
    std::string_view dos;   // "IBMDOS.COM" or "MSDOS.SYS"
};
inline constexpr SystemNames ibm_names{"IBMBIO.COM", "IBMDOS.COM"};
inline constexpr SystemNames microsoft_names{"IO.SYS", "MSDOS.SYS"};

// A file the flavour's diskette holds, built to a size and a byte sum.
struct FileShape {
    std::uint32_t size;
    std::uint32_t sum;
};

struct Flavour {
    std::string_view name;      // "pc-3.30"
    dos::DosVersion version;
    SystemNames names;
    std::string_view ver_text;  // what VER prints
    std::string_view oem_name;  // in the boot sectors FORMAT writes (8 characters)
    std::uint32_t diskette_kb;  // the DOS diskette's size
    fat::FileTime file_date;    // the stamp of the diskette's files
    FileShape bios, dos, command, format;
    // The row of the installer's FORMAT answer table whose three sums (BIOS
    // file, DOS file, COMMAND.COM) this flavour's files have; 0: none.
    int answer_row;
    // FORMAT.COM holds the two signed size comparisons a patch tool looks for.
    bool signed_format;
};

std::span<const Flavour> flavours();
const Flavour& default_flavour();  // pc-3.30
// Case-insensitive; nullptr when unknown.
const Flavour* find_flavour(std::string_view name);
// "pc-1.10, pc-2.10, ..." for messages.
std::string flavour_names();

}  // namespace slotdisk::dosutil
