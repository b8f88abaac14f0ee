#include "slotdisk/dosutil/flavours.hpp"

#include "slotdisk/base/text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace slotdisk::dosutil {
namespace {

// pc-2.10 and ms-3.20 carry the sums of rows of the installer's answer table
// (rows 1 and 3), so an installation from their diskettes takes its FORMAT
// answers from that table; the others match no row and get the defaults.
// pc-3.30's FORMAT.COM has the sum for which the patch tool adds its fixed patch.
constexpr std::array<Flavour, 5> table{{
    {"pc-1.10", {1, 10, 0x00}, ibm_names, "IBM Personal Computer DOS Version 1.10", "IBM  1.1", 360,
     {1982, 5, 7, 12, 0, 0},
     {1920, 0x0002E0A1}, {6400, 0x000A1B22}, {4959, 0x00079E53}, {3816, 0x0005A2C4}, 0, false},
    {"pc-2.10", {2, 10, 0x00}, ibm_names, "IBM Personal Computer DOS Version 2.10", "IBM  2.0", 360,
     {1983, 10, 20, 12, 0, 0},
     {4608, 0x0006E977}, {17152, 0x001767BC}, {17792, 0x0018532F}, {6016, 0x0008F1A3}, 1, false},
    {"pc-3.30", {3, 30, 0x00}, ibm_names, "IBM Personal Computer DOS Version 3.30", "IBM  3.3", 1440,
     {1987, 3, 17, 12, 0, 0},
     {22100, 0x001F2E11}, {30159, 0x002A1C3D}, {25307, 0x0023B7A5}, {11616, 0x00079192}, 0, true},
    {"ms-3.20", {3, 20, 0xFF}, microsoft_names, "MS-DOS Version 3.20", "MSDOS3.2", 720,
     {1986, 7, 7, 12, 0, 0},
     {9000, 0x000BF786}, {28672, 0x0026BD4A}, {23210, 0x001C9453}, {9398, 0x0009A3B1}, 3, true},
    {"compaq-3.31", {3, 31, 0x01}, ibm_names, "COMPAQ Personal Computer DOS Version 3.31", "COMPAQ  ", 1440,
     {1987, 11, 10, 12, 0, 0},
     {22971, 0x00205D13}, {30458, 0x002B0E57}, {25809, 0x002406C9}, {12089, 0x000857EB}, 0, true},
}};

}  // namespace

std::uint32_t byte_sum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return sum;
}

std::span<const Flavour> flavours() { return table; }

const Flavour& default_flavour() { return table[2]; }

const Flavour* find_flavour(std::string_view name) {
    for (const auto& f : table)
        if (base::iequals(f.name, name)) return &f;
    return nullptr;
}

std::string flavour_names() {
    std::string out;
    for (const auto& f : table) {
        if (!out.empty()) out += ", ";
        out += f.name;
    }
    return out;
}

}  // namespace slotdisk::dosutil
