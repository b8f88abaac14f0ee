#pragma once
// RETOOL: makes SFORMAT.COM from FORMAT.COM in the current directory, with
// FORMAT's two signed size comparisons turned unsigned.

#include "slotdisk/dosutil/format_patterns.hpp"
#include "slotdisk/system/system.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace slotdisk::dos {
class ProgramRegistry;
}

namespace slotdisk::retool {

// The two comparisons RETOOL searches for, shared with the FORMAT.COM files
// of our DOS diskettes.
using dosutil::any_byte;
using dosutil::end_of_pattern;
inline constexpr const auto& pattern_1 = dosutil::format_pattern_1;
inline constexpr const auto& pattern_2 = dosutil::format_pattern_2;

// The byte sum of the one FORMAT.COM that also gets the fixed patch.
inline constexpr std::uint32_t known_format_sum = 0x79192;

// What read_byte gives besides a byte.
inline constexpr int end_of_file = -1;
inline constexpr int read_failed = -2;

// What RETOOL does to the copy, behind a file's read, seek and write.
class PatchFile {
public:
    virtual ~PatchFile() = default;
    // 0 to 255, end_of_file only at a clean end, read_failed on a fault.
    virtual int read_byte() = 0;
    // False when DOS did not do the whole of it.
    virtual bool seek(std::uint32_t offset) = 0;
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// What patch_patterns gives for a fault: the copy is then no copy to keep.
inline constexpr int patch_failed = -1;

// 1 when the pattern's first complete match was found and its jump byte
// rewritten (7Dh -> 73h, 7Fh -> 77h), 0 when the file ended without one,
// patch_failed when a read, seek or write failed.
int patch_patterns(PatchFile& file, std::span<const std::uint16_t> pattern);
// False when a seek or write failed.
bool apply_fixed_patch(PatchFile& file);

// The program RETOOL, on our PC and as RETOOL.COM.
int retool_main(system::System& system);
// RETOOL for the DOS program registry (native only).
void register_retool(dos::ProgramRegistry& registry);

}  // namespace slotdisk::retool
