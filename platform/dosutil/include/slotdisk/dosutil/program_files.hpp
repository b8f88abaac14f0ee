#pragma once
// The bytes of every program file on a flavour's DOS diskette, and how the
// system files are told apart again.

#include "slotdisk/dosutil/flavours.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::dosutil {

// Native program names.
inline constexpr std::string_view format_program = "FORMAT";
inline constexpr std::string_view sys_program = "SYS";
inline constexpr std::string_view chkdsk_program = "CHKDSK";
inline constexpr std::string_view command_program = "COMMAND";
inline constexpr std::string_view not_available_program = "NOT-AVAILABLE";

struct DisketteFile {
    std::string name;        // "FORMAT.COM"
    std::uint8_t attributes = 0;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> bios_file(const Flavour& f);
std::vector<std::uint8_t> dos_file(const Flavour& f);
std::vector<std::uint8_t> command_file(const Flavour& f);
std::vector<std::uint8_t> format_file(const Flavour& f);

// Every file of the flavour's DOS diskette, the system files first.
std::vector<DisketteFile> diskette_files(const Flavour& f);

// The flavour whose BIOS system file these bytes are; nullptr when none.
const Flavour* flavour_of_bios_file(std::span<const std::uint8_t> bytes);

// The two size comparisons in FORMAT.COM that a patch tool makes unsigned.
// A pattern as bytes; -1 matches any byte.
struct ComparePattern {
    std::vector<int> bytes;
    std::size_t jump_at;         // the offset of the conditional jump in the pattern
    std::uint8_t signed_jump;    // 7Dh / 7Fh
    std::uint8_t unsigned_jump;  // 73h / 77h
};
std::span<const ComparePattern> compare_patterns();
// Where each pattern occurs in `file` (its first occurrence), signed or unsigned form.
struct PatternHit {
    std::size_t offset;
    bool is_signed;
};
std::vector<PatternHit> find_compare_patterns(std::span<const std::uint8_t> file);
// True when a FORMAT program file still compares sizes signed (at most 32767 sectors).
bool has_signed_comparisons(std::span<const std::uint8_t> file);

}  // namespace slotdisk::dosutil
