#pragma once
// 8.3 short names and DOS wildcard patterns, as both a FAT directory and a
// host folder shown as a drive use them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::base {

// A name as stored in a directory entry: 8 name bytes and 3 extension bytes,
// upper case, padded with spaces.
struct ShortName {
    std::array<char, 11> bytes{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

    std::string_view base() const { return {bytes.data(), 8}; }
    std::string_view extension() const { return {bytes.data() + 8, 3}; }
    // "NAME.EXT", or "NAME" without an extension.
    std::string to_string() const;
    friend bool operator==(const ShortName&, const ShortName&) = default;
};

// Whether DOS accepts c in a file name (letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and bytes >= 80h).
bool valid_name_char(char c);

// "readme.txt" -> "README  TXT"; nullopt for an invalid name. Names longer
// than 8.3 are invalid unless truncate is set, which cuts each part as DOS
// does. "." and ".." are accepted.
std::optional<ShortName> parse_name(std::string_view name, bool truncate = false);

// A search pattern: like a name, but '?' matches any character (also the
// padding) and '*' fills the rest of its part with '?'. "*" alone matches
// names without an extension, as in DOS; "*.*" matches all.
std::optional<ShortName> parse_pattern(std::string_view pattern);

// Whether a stored name matches a pattern from parse_pattern.
bool matches(const ShortName& pattern, const ShortName& name);

// Parses and matches in one go; false for an invalid pattern or name.
bool matches(std::string_view pattern, std::string_view name);

}  // namespace slotdisk::base
