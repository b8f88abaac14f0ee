#pragma once
// Program files on simulated disks: real .COM bytes whose header names the
// native program they stand for. On a real PC the file prints one line and
// ends with exit code 1.
//
// Layout: EB 32 (jump over the header), "SLOTDISK PROGRAM" at 02h, the format
// version (1) at 12h, the name's length at 13h, the name (ASCII, zero-padded)
// in 20h bytes at 14h, then the 8086 code at 34h, its message, and whatever
// padding the builder adds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::dos {

inline constexpr std::string_view program_signature = "SLOTDISK PROGRAM";
inline constexpr std::size_t max_program_name = 32;
inline constexpr std::string_view real_pc_message = "This program requires the Slotdisk simulated PC.";

// Throws std::invalid_argument for an empty name or one longer than max_program_name.
std::vector<std::uint8_t> make_program_file(std::string_view native_name,
                                            std::span<const std::uint8_t> padding = {});
// The length of a program file without padding.
std::size_t program_file_base_size();
// The native program a file stands for; nullopt when it is not one of ours.
std::optional<std::string> program_name(std::span<const std::uint8_t> file);

}  // namespace slotdisk::dos
