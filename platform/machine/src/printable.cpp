/*
 * Copies text for display a character at a time, passing printable ASCII, new lines and accepted
 * multi-byte sequences through and writing other bytes as \xNN.
 */
#include "slotdisk/machine/printable.hpp"

#include <cstdint>

namespace slotdisk {
namespace {

// Always two digits, so 0x1B becomes \x1B and 0x07 becomes \x07.
void escape(std::string& out, std::uint8_t byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
    const auto lead = std::uint8_t(text[i]);
    const std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed, which also keeps the loop
    // below within bounds.
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((std::uint8_t(text[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = std::uint8_t(text[i]);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            out += char(byte);
            ++i;
            continue;
        }
        const std::size_t n = byte >= 0x80 ? utf8_sequence(text, i) : 0;
        // U+0080..U+009F are C1 controls: a terminal may act on them too.
        const bool c1 = n == 2 && byte == 0xC2 && std::uint8_t(text[i + 1]) < 0xA0;
        if (n == 0 || c1) {
            // Escapes one byte and looks again at the next, so ordinary text after a bad byte
            // survives. C2 85 comes out as \xC2\x85, its second byte failing as a lead.
            escape(out, byte);
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace slotdisk
