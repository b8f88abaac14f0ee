/*
 * Turns names and wildcard patterns into 11 upper-case bytes padded with blanks, so that matching
 * is a plain compare of byte against byte. parse_name and parse_pattern both cut the text with
 * split and let fill check and copy each part into a ShortName that starts out blank. to_string
 * goes the other way and drops the padding.
 */
#include "slotdisk/base/short_name.hpp"

#include "slotdisk/base/text.hpp"

#include <algorithm>

namespace slotdisk::base {

namespace {

// Splits "NAME.EXT" at its only dot; false when there is more than one.
bool split(std::string_view text, std::string_view& base, std::string_view& ext) {
    auto dot = text.find('.');
    if (dot == std::string_view::npos) {
        base = text;
        ext = {};
        return true;
    }
    // A dot at the end leaves an empty extension, so "README." and "README" give the same name.
    base = text.substr(0, dot);
    ext = text.substr(dot + 1);
    return ext.find('.') == std::string_view::npos;
}

// Fills `width` bytes from part; '*' (patterns only) fills the rest with '?'.
bool fill(std::string_view part, char* out, std::size_t width, bool pattern) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (pattern && c == '*') {
            // With the star right after a full field, as in "ABCDEFGH*", i is 8 and nothing is
            // left to fill.
            std::fill(out + std::min(i, width), out + width, '?');
            return true;  // DOS ignores what follows a star
        }
        // Characters past the width are checked too, so truncating does not hide an invalid one.
        if (!(valid_name_char(c) || (pattern && c == '?'))) return false;
        if (i < width) out[i] = upper(c);  // callers have refused over-long parts unless truncating
    }
    return true;
}

}  // namespace

bool valid_name_char(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string ShortName::to_string() const {
    auto trim = [](std::string_view s) {
        auto end = s.find_last_not_of(' ');
        return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
    };
    std::string out(trim(base()));
    if (!out.empty() && out[0] == '\x05') out[0] = '\xE5';
    auto ext = trim(extension());
    if (!ext.empty()) {
        out += '.';
        out += ext;
    }
    return out;
}

std::optional<ShortName> parse_name(std::string_view name, bool truncate) {
    ShortName out;
    // These must be taken before split, which refuses ".." for its second dot and leaves "." with
    // an empty base.
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), out.bytes.begin());
        return out;
    }
    std::string_view base, ext;
    if (name.empty() || !split(name, base, ext) || base.empty()) return std::nullopt;
    if (!truncate && (base.size() > 8 || ext.size() > 3)) return std::nullopt;
    if (!fill(base, out.bytes.data(), 8, false) || !fill(ext, out.bytes.data() + 8, 3, false))
        return std::nullopt;
    // A first byte of E5h marks a deleted entry in a FAT directory, so it is stored as 05h;
    // to_string turns it back.
    if (static_cast<unsigned char>(out.bytes[0]) == 0xE5) out.bytes[0] = '\x05';
    return out;
}

std::optional<ShortName> parse_pattern(std::string_view pattern) {
    ShortName out;
    std::string_view base, ext;
    if (pattern.empty() || !split(pattern, base, ext)) return std::nullopt;
    if (base.empty() && ext.empty()) return std::nullopt;
    // Without a star, a part longer than its field is a bad pattern, not a truncation.
    auto too_long = [](std::string_view part, std::size_t width) {
        // Only what stands before the star counts: "A*BCDEFGHIJ" passes, "ABCDEFGHI*" does not.
        auto star = part.find('*');
        return (star == std::string_view::npos ? part.size() : star) > width;
    };
    if (too_long(base, 8) || too_long(ext, 3)) return std::nullopt;
    if (!fill(base, out.bytes.data(), 8, true) || !fill(ext, out.bytes.data() + 8, 3, true))
        return std::nullopt;
    // The same swap as in parse_name, or a pattern starting with E5h would miss the stored 05h.
    if (static_cast<unsigned char>(out.bytes[0]) == 0xE5) out.bytes[0] = '\x05';
    return out;
}

bool matches(const ShortName& pattern, const ShortName& name) {
    for (std::size_t i = 0; i < 11; ++i)
        if (pattern.bytes[i] != '?' && pattern.bytes[i] != name.bytes[i]) return false;
    return true;
}

bool matches(std::string_view pattern, std::string_view name) {
    auto p = parse_pattern(pattern);
    auto n = parse_name(name);
    return p && n && matches(*p, *n);
}

}  // namespace slotdisk::base
