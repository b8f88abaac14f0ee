#pragma once
// The card's two boot records as assembled: the master boot record and the
// placeholder boot sector of the DOS partition. The installer copies and
// fits them before writing them.

#include <array>
#include <cstdint>

namespace slotdisk::install {

using SectorImage = std::array<std::uint8_t, 512>;

const SectorImage& master_boot_image();
const SectorImage& placeholder_boot_image();

}  // namespace slotdisk::install
