#pragma once
// The card's master boot record and placeholder boot sector, as built.

#include <array>
#include <cstdint>

namespace slotdisk::install {

using SectorImage = std::array<std::uint8_t, 512>;
const SectorImage& master_boot_image();
const SectorImage& placeholder_boot_image();

}  // namespace slotdisk::install
