/*
 * Makes the program files of a DOS flavour and recognises them again. shaped_program() pads a
 * native program to the exact size and byte sum in the flavour table, around comparison bytes
 * where the flavour's FORMAT.COM has them, and diskette_files() lists the results in the order a
 * system diskette needs. In the other direction, flavour_of_bios_file() reads the flavour from the
 * name inside a file, and find_compare_patterns() tells signed jumps from unsigned ones. What is
 * made and what is looked for must therefore change together.
 */
#include "slotdisk/dosutil/program_files.hpp"

#include "slotdisk/dosutil/format_patterns.hpp"

#include "slotdisk/dos/drive.hpp"
#include "slotdisk/dos/program_file.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace slotdisk::dosutil {
namespace {

constexpr std::string_view bios_prefix = "DOSBIO/";
constexpr std::string_view dos_prefix = "DOSKERNEL/";

// The two comparisons as FORMAT.COM holds them (wild cards filled in), and
// where they lie in the file: clear of the bytes the patch tool's fixed patch
// overwrites (543..545 and 3034..3043).
constexpr std::array<std::uint8_t, 23> first_comparison = {
    0x3D, 0x00, 0x00, 0x75, 0x03, 0xE9, 0x4C, 0x01, 0x3B, 0x1E, 0x62, 0x0B,
    0x7D, 0x08, 0xBA, 0xD5, 0x0C, 0xE8, 0x6E, 0x04, 0xEB, 0x13, 0x90};
constexpr std::array<std::uint8_t, 26> second_comparison = {
    0xA1, 0x58, 0x0B, 0xF7, 0x36, 0x5A, 0x0B, 0x03, 0x06, 0x5C, 0x0B, 0xA3, 0x5E,
    0x0B, 0x3B, 0x1E, 0x62, 0x0B, 0x7F, 0x06, 0xBA, 0xF1, 0x0C, 0xE8, 0x44, 0x04};
// With lengths of 23 and 26 bytes they take 1,792..1,814 and 3,328..3,353. A flavour with
// signed_format needs a FORMAT.COM that reaches past the last of these, or shaped_program()
// throws.
constexpr std::size_t first_comparison_at = 0x0700;
constexpr std::size_t second_comparison_at = 0x0D00;

// Fill bytes never start a comparison pattern, so a search cannot run into
// one from a failed attempt just before it.
constexpr std::array<std::uint8_t, 2> forbidden_fill = {0x3D, 0xA1};

struct Placed {
    std::size_t at;  // file offset
    std::span<const std::uint8_t> bytes;
};

// A program file of exactly shape.size bytes and byte sum shape.sum.
std::vector<std::uint8_t> shaped_program(std::string_view native_name, FileShape shape,
                                         std::span<const Placed> placed = {}) {
    const std::size_t base = dos::program_file_base_size();
    if (shape.size < base) throw std::logic_error("a program file shape is smaller than its header");
    std::vector<std::uint8_t> padding(shape.size - base, 0);
    std::vector<bool> fixed(padding.size(), false);
    for (const auto& p : placed) {
        if (p.at < base || p.at + p.bytes.size() > shape.size) throw std::logic_error("placed bytes outside the file");
        std::copy(p.bytes.begin(), p.bytes.end(), padding.begin() + std::ptrdiff_t(p.at - base));
        std::fill(fixed.begin() + std::ptrdiff_t(p.at - base),
                  fixed.begin() + std::ptrdiff_t(p.at - base + p.bytes.size()), true);
    }
    const std::uint32_t known = byte_sum(dos::make_program_file(native_name)) + byte_sum(padding);
    const auto free_count = std::uint32_t(std::count(fixed.begin(), fixed.end(), false));
    // The first test guards the unsigned subtraction below. The last one makes sure no free byte
    // has to exceed 255, which also keeps low + 1 in range when there is a remainder. A throw here
    // means that the flavour's size and sum do not go together.
    if (shape.sum < known || free_count == 0 || shape.sum - known > 255u * free_count)
        throw std::logic_error("a program file's sum cannot be reached at its size");
    const std::uint32_t wanted = shape.sum - known;
    const auto low = std::uint8_t(wanted / free_count);
    // The remainder is spread as one extra on the first free bytes: 1,000 over 300 bytes is 3 with
    // 100 left, so 100 bytes of 4 and 200 of 3 make 400 + 600.
    std::uint32_t high_count = wanted % free_count;
    for (std::size_t i = 0; i < padding.size(); ++i) {
        if (fixed[i]) continue;
        padding[i] = high_count > 0 ? std::uint8_t(low + 1) : low;
        if (high_count > 0) --high_count;
        if (std::find(forbidden_fill.begin(), forbidden_fill.end(), padding[i]) != forbidden_fill.end())
            throw std::logic_error("a program file's fill would start a comparison pattern");
    }
    return dos::make_program_file(native_name, padding);
}

std::string flavour_program(std::string_view prefix, const Flavour& f) {
    return std::string(prefix) + std::string(f.name);
}

// The further utilities of a DOS diskette, from the version that brought them.
struct Utility {
    std::string_view file;
    std::uint8_t major, minor;
};
constexpr std::array<Utility, 20> further_utilities{{
    {"DISKCOPY.COM", 1, 0}, {"DISKCOMP.COM", 1, 0}, {"COMP.COM", 1, 0},    {"EDLIN.COM", 1, 0},
    {"MODE.COM", 1, 0},     {"DEBUG.COM", 1, 0},    {"FDISK.COM", 2, 0},   {"PRINT.COM", 2, 0},
    {"BACKUP.COM", 2, 0},   {"RESTORE.COM", 2, 0},  {"TREE.COM", 2, 0},    {"MORE.COM", 2, 0},
    {"FIND.EXE", 2, 0},     {"SORT.EXE", 2, 0},     {"RECOVER.COM", 2, 0}, {"ASSIGN.COM", 2, 0},
    {"LABEL.COM", 3, 0},    {"ATTRIB.EXE", 3, 0},   {"XCOPY.EXE", 3, 20},  {"REPLACE.EXE", 3, 20},
}};

// A negative pattern entry matches any byte. The length test comes first, so file[at + i] stays in
// range.
bool matches(std::span<const std::uint8_t> file, std::size_t at, const std::vector<int>& pattern) {
    if (at + pattern.size() > file.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] >= 0 && file[at + i] != pattern[i]) return false;
    return true;
}

std::vector<ComparePattern> make_patterns() {
    std::vector<ComparePattern> out;
    for (const auto& c : format_comparisons) {
        ComparePattern p{{}, c.jump_at, c.signed_jump, c.unsigned_jump};
        for (const std::uint16_t word : c.pattern) {
            if (word == end_of_pattern) break;
            p.bytes.push_back(word == any_byte ? -1 : int(word));
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> bios_file(const Flavour& f) { return shaped_program(flavour_program(bios_prefix, f), f.bios); }

std::vector<std::uint8_t> dos_file(const Flavour& f) { return shaped_program(flavour_program(dos_prefix, f), f.dos); }

std::vector<std::uint8_t> command_file(const Flavour& f) { return shaped_program(command_program, f.command); }

std::vector<std::uint8_t> format_file(const Flavour& f) {
    if (!f.signed_format) return shaped_program(format_program, f.format);
    // The placed bytes count towards the sum and the fill makes up the rest, so the file still has
    // the size and sum of f.format.
    const Placed placed[] = {{first_comparison_at, first_comparison}, {second_comparison_at, second_comparison}};
    return shaped_program(format_program, f.format, placed);
}

std::vector<DisketteFile> diskette_files(const Flavour& f) {
    constexpr std::uint8_t system = dos::attr::hidden | dos::attr::system | dos::attr::read_only;
    std::vector<DisketteFile> files;
    // The first three entries must keep their places: prepare_fixed_disk() copies them by
    // position, and a boot checks root slots 0 and 1 for the system files.
    files.push_back({std::string(f.names.bios), system, bios_file(f)});
    files.push_back({std::string(f.names.dos), system, dos_file(f)});
    files.push_back({"COMMAND.COM", dos::attr::archive, command_file(f)});
    files.push_back({"FORMAT.COM", dos::attr::archive, format_file(f)});
    files.push_back({"SYS.COM", dos::attr::archive, dos::make_program_file(sys_program)});
    files.push_back({"CHKDSK.COM", dos::attr::archive, dos::make_program_file(chkdsk_program)});
    for (const auto& u : further_utilities) {
        // Leaves out what is newer than the flavour. XCOPY.EXE is listed from 3.20: for ms-3.20
        // the minor 20 is not below 20, so it stays; for pc-2.10 the major 2 is below 3, so it
        // goes.
        if (f.version.major < u.major || (f.version.major == u.major && f.version.minor < u.minor)) continue;
        files.push_back({std::string(u.file), dos::attr::archive, dos::make_program_file(not_available_program)});
    }
    return files;
}

const Flavour* flavour_of_bios_file(std::span<const std::uint8_t> bytes) {
    const auto name = dos::program_name(bytes);
    // DOSBIO/pc-2.10 yields pc-2.10, which find_flavour() looks up without regard to case. A file
    // with no program name, another prefix or an unknown flavour gives nullptr.
    if (!name || !name->starts_with(bios_prefix)) return nullptr;
    return find_flavour(std::string_view(*name).substr(bios_prefix.size()));
}

std::span<const ComparePattern> compare_patterns() {
    // Built on the first call and kept until the program ends, so the returned spans stay valid.
    static const std::vector<ComparePattern> patterns = make_patterns();
    return patterns;
}

std::vector<PatternHit> find_compare_patterns(std::span<const std::uint8_t> file) {
    std::vector<PatternHit> hits;
    for (const auto& p : compare_patterns()) {
        for (const std::uint8_t jump : {p.signed_jump, p.unsigned_jump}) {
            std::vector<int> wanted = p.bytes;
            // The jump byte is searched for in both forms, so a pattern gives at most two hits,
            // the first place of each form. The offset in a hit is the start of the pattern; the
            // jump lies jump_at bytes further on.
            wanted[p.jump_at] = jump;
            for (std::size_t at = 0; at + wanted.size() <= file.size(); ++at)
                if (matches(file, at, wanted)) {
                    hits.push_back({at, jump == p.signed_jump});
                    break;
                }
        }
    }
    return hits;
}

bool has_signed_comparisons(std::span<const std::uint8_t> file) {
    const auto hits = find_compare_patterns(file);
    return std::any_of(hits.begin(), hits.end(), [](const PatternHit& h) { return h.is_signed; });
}

}  // namespace slotdisk::dosutil
