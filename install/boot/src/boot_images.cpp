// Interim images with the fixed fields only; the assembled programs replace them.
#include "slotdisk/install/boot_images.hpp"

#include <algorithm>

namespace slotdisk::install {

const SectorImage& master_boot_image() {
    static const SectorImage image = [] {
        SectorImage s{};
        const std::uint8_t entry[16] = {0x80, 1, 1, 0, 1, 3, 0x51, 0x30, 0x11, 0, 0, 0, 0xF3, 0x50, 0, 0};
        std::copy(std::begin(entry), std::end(entry), s.begin() + 0x1EE);
        s[0] = 0xEB; s[1] = 0xFE;
        s[0x1FE] = 0x55; s[0x1FF] = 0xAA;
        return s;
    }();
    return image;
}

const SectorImage& placeholder_boot_image() {
    static const SectorImage image = [] {
        SectorImage s{};
        const std::uint8_t head[0x1F] = {0xEB, 0x1D, 0x90, 'I', 'B', 'M', ' ', ' ', '2', '.', '0', 0x00, 0x02, 8,
                                         1, 0, 2, 0x00, 0x02, 0xF3, 0x50, 0xF8, 8, 0, 17, 0, 4, 0, 17, 0, 0x80};
        std::copy(std::begin(head), std::end(head), s.begin());
        s[0x1F] = 0xEB; s[0x20] = 0xFE;
        s[0x1FE] = 0x55; s[0x1FF] = 0xAA;
        return s;
    }();
    return image;
}

}  // namespace slotdisk::install
