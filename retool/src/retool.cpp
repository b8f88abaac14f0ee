#include "slotdisk/retool/retool.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::retool {

namespace {

struct FixedPatch {
    std::uint32_t offset;
    std::span<const std::uint8_t> bytes;
};
constexpr std::uint8_t call_at_543[] = {0xE8, 0xBB, 0x09};
constexpr std::uint8_t routine_at_3034[] = {0x0D, 0x0A, 0x24, 0x53, 0x43, 0xE8, 0x54, 0xF6, 0x5B, 0xC3};
// The runs cover offsets 543 to 545 and 3034 to 3043, so they overwrite in place only in a file of
// at least 3044 bytes.
constexpr FixedPatch fixed_patch[] = {{543, call_at_543}, {3034, routine_at_3034}};

constexpr std::string_view banner[] = {
    "Format Patch Utility Version 1.0",
    "(C) Slotdisk. All rights reserved.",
    "",
};
constexpr std::string_view created[] = {
    "The file SFORMAT.COM has been created on Slotdisk.",
    "Always use it to format your Slotdisk.",
    "Use the DOS FORMAT command to format floppies.",
};
constexpr std::string_view not_listed[] = {
    "Your FORMAT command is not on our list of files",
    "requiring a patch.  No patch was performed.",
};
constexpr std::string_view not_found = "Error -- Unable to find FORMAT.COM";
constexpr std::string_view not_written = "Error -- Unable to write SFORMAT.COM";

constexpr std::uint32_t sum_failed = 0xFFFFFFFF;
// The copy is patched under this name and becomes SFORMAT.COM only whole:
// a run cut short never leaves an SFORMAT.COM that passes for done.
constexpr std::string_view work_name = "sformat.$$$";
constexpr std::string_view result_name = "sformat.com";

void print_lines(system::System& p, std::span<const std::string_view> lines) {
    for (std::string_view line : lines) {
        (void)p.write(1, line);
        (void)p.write(1, "\r\n");
    }
}

// The byte sum of a file read in 8192-byte blocks; all bits set when the
// file cannot be opened or a block cannot be read.
std::uint32_t file_sum(system::System& p, std::string_view name) {
    const auto handle = p.open(name, 0);
    if (!handle) return sum_failed;
    std::vector<std::uint8_t> block(system::sum_block_bytes);
    const auto sum = system::sum_of_file(p, *handle, block);
    (void)p.close(*handle);
    return sum.value_or(sum_failed);
}

// True once DOS says the file is not there.
bool remove_file(system::System& p, std::string_view name) {
    const auto removed = p.remove(name);
    return removed || removed.error() == dos::DosError::file_not_found;
}

// The copy, open for reading and writing through DOS handles. Reads go
// through a small buffer so the byte-wise search stays cheap.
class DosPatchFile final : public PatchFile {
public:
    DosPatchFile(system::System& p, std::uint16_t handle) : p_(p), handle_(handle) {}
    int read_byte() override {
        if (next_ == filled_) {
            next_ = 0;
            filled_ = 0;
            const auto got = p_.read(handle_, buffer_);
            if (!got) {
                read_fault_ = true;
                return read_failed;
            }
            filled_ = *got;
            if (filled_ == 0) return end_of_file;
        }
        return buffer_[next_++];
    }
    bool seek(std::uint32_t offset) override {
        next_ = filled_ = 0;
        const auto at = p_.seek(handle_, std::int32_t(offset), dos::Origin::begin);
        return at && *at == offset;
    }
    bool write(std::span<const std::uint8_t> bytes) override {
        next_ = filled_ = 0;
        const auto written = p_.write(handle_, bytes);
        return written && *written == bytes.size();
    }

    // A read that failed: the copy could not be read, as opposed to written.
    bool read_fault() const { return read_fault_; }

private:
    system::System& p_;
    std::uint16_t handle_;
    bool read_fault_ = false;
    std::array<std::uint8_t, 512> buffer_{};
    std::size_t next_ = 0, filled_ = 0;
};

// Byte position tracking on top of any PatchFile, for the remembered offset.
class CountingReader {
public:
    explicit CountingReader(PatchFile& f) : f_(f) {}
    int next() {
        const int b = f_.read_byte();
        if (b >= 0) ++position_;
        return b;
    }
    std::uint32_t position() const { return position_; }

private:
    PatchFile& f_;
    std::uint32_t position_ = 0;
};

}  // namespace

int patch_patterns(PatchFile& file, std::span<const std::uint16_t> pattern) {
    if (!file.seek(0)) return patch_failed;
    CountingReader in(file);
    for (;;) {
        int byte = in.next();
        if (byte == read_failed) return patch_failed;
        if (byte == end_of_file) return 0;
        if (byte != pattern[0]) continue;
        std::optional<std::uint32_t> jump_at;
        std::uint8_t replacement = 0;
        bool matched = true;
        for (std::size_t k = 1; pattern[k] != end_of_pattern; ++k) {
            byte = in.next();
            if (byte == read_failed) return patch_failed;
            if (byte == end_of_file) return 0;
            if (pattern[k] == any_byte) continue;
            if (byte != pattern[k]) {
                // The search resumes after the byte that failed.
                matched = false;
                break;
            }
            if (byte == 0x7D || byte == 0x7F) {
                jump_at = in.position() - 1;
                replacement = byte == 0x7D ? 0x73 : 0x77;
            }
        }
        if (!matched || !jump_at) continue;
        if (!file.seek(*jump_at) || !file.write(std::span(&replacement, 1))) return patch_failed;
        return 1;
    }
}

bool apply_fixed_patch(PatchFile& file) {
    for (const auto& [offset, bytes] : fixed_patch)
        if (!file.seek(offset) || !file.write(bytes)) return false;
    return true;
}

int retool_main(system::System& p) {
    print_lines(p, banner);
    auto fail = [&p](std::string_view message) {
        print_lines(p, std::span(&message, 1));
        (void)remove_file(p, work_name);
        return 1;
    };
    // An SFORMAT.COM of an earlier run must not pass for this run's.
    if (!remove_file(p, result_name)) return fail(not_written);
    system::run_command(p, "copy format.com " + std::string(work_name));
    // A copy cut short by a fault is no copy of FORMAT.COM.
    const std::uint32_t sum = file_sum(p, work_name);
    const auto handle = sum == sum_failed || sum != file_sum(p, "format.com")
                            ? dos::DosResult<std::uint16_t>(dos::DosError::file_not_found)
                            : p.open(work_name, 2);
    if (!handle) return fail(not_found);
    DosPatchFile copy(p, *handle);
    int count = 0;
    bool sound = true;
    if (sum == known_format_sum) {
        sound = apply_fixed_patch(copy);
        count = 1;
    }
    for (const auto& pattern : {std::span<const std::uint16_t>(pattern_1), std::span<const std::uint16_t>(pattern_2)}) {
        if (!sound) break;
        const int patched = patch_patterns(copy, pattern);
        if (patched == patch_failed) sound = false;
        else count += patched;
    }
    // Closing writes back what DOS still holds.
    if (!p.close(*handle)) sound = false;
    if (!sound) return fail(copy.read_fault() ? not_found : not_written);
    if (count == 0) {
        print_lines(p, not_listed);
        (void)remove_file(p, work_name);
        return 0;
    }
    if (!p.rename(work_name, result_name)) return fail(not_written);
    print_lines(p, created);
    return 0;
}

}  // namespace slotdisk::retool
