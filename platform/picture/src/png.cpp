/*
 * Encodes a raster as a PNG in memory: signature, then IHDR with the size and format, one IDAT
 * with all rows compressed by zlib, and an empty IEND. encode_png prepares the contents and chunk
 * frames each part, appending to the same byte vector, so the order of the calls is the order in
 * the file.
 */
#include "slotdisk/picture/picture.hpp"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

namespace slotdisk::picture {
namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Highest byte first, as PNG wants: 720 becomes 00 00 02 D0.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// A chunk: its length, type, data and the CRC of type and data.
void chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put32(out, std::uint32_t(data.size()));
    // Taken after the length is written, so the CRC leaves the length out. An index is kept, not a
    // pointer, because the inserts may move the vector's storage. For the same reason data must
    // not point into out.
    const std::size_t crc_from = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + crc_from, uInt(out.size() - crc_from));
    put32(out, std::uint32_t(crc));
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Raster& raster) {
    std::vector<std::uint8_t> header;
    put32(header, std::uint32_t(raster.width));
    put32(header, std::uint32_t(raster.height));
    // 8 bits a sample, truecolour, deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});

    // Each row starts with its filter type; 0 (none) keeps the bytes as they are.
    const std::size_t stride = std::size_t(raster.width) * 3;
    std::vector<std::uint8_t> rows;
    rows.reserve((stride + 1) * std::size_t(raster.height));
    for (int y = 0; y < raster.height; ++y) {
        rows.push_back(0);
        // raster.rgb must hold width * height * 3 bytes; the iterators are not checked.
        const auto row = raster.rgb.begin() + std::ptrdiff_t(std::size_t(y) * stride);
        rows.insert(rows.end(), row, row + std::ptrdiff_t(stride));
    }
    // Holds the room available going into compress2 and the bytes used coming out, hence the
    // resize afterwards.
    uLongf packed_size = compressBound(uLong(rows.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the picture");
    packed.resize(packed_size);

    std::vector<std::uint8_t> png(std::begin(signature), std::end(signature));
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

}  // namespace slotdisk::picture
