#pragma once
// Directory entry attribute bits, as DOS calls and FAT entries both carry them.

#include <cstdint>

namespace slotdisk::base::attr {

inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volume_label = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
inline constexpr std::uint8_t long_name = 0x0F;  // a long-name part of later systems, never shown

}  // namespace slotdisk::base::attr
