// The 32-byte directory entry, and path splitting.

#include "volume_parts.hpp"

#include <algorithm>

namespace slotdisk::fat {

namespace dirent = layout::dirent;

namespace detail {

// Both separator characters are accepted, so one path may mix them.
static bool is_separator(char c) { return c == '\\' || c == '/'; }

// "\A\B\" -> {"A", "B"}; an empty component in the middle is path_not_found.
Result<std::vector<std::string_view>> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    // One leading separator is optional, so "\A" and "A" give the same parts, and "" or "\" gives
    // none. A trailing one is harmless: after "A" in "\A\" the index equals the size and the loop
    // ends.
    std::size_t i = (!path.empty() && is_separator(path[0])) ? 1 : 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !is_separator(path[j])) ++j;
        if (j == i) return FatError::path_not_found;
        // The parts are views into the caller's text, not copies. They must not outlive it, and
        // resolve_parent subtracts their pointers from its path.
        parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

static ShortName name_of(std::span<const std::uint8_t> record) {
    ShortName n;
    std::copy_n(record.begin(), 11, n.bytes.begin());
    return n;
}

// The index is not stored in the record; the caller passes the slot number so that the entry can
// be found again for writing.
DirEntry decode(std::span<const std::uint8_t> record, std::uint32_t index) {
    DirEntry e;
    e.name = name_of(record);
    e.attributes = record[dirent::attributes];
    e.size = layout::get32(record, dirent::file_size);
    e.first_cluster = layout::get16(record, dirent::first_cluster);
    e.modified = FileTime::from_dos(layout::get16(record, dirent::date), layout::get16(record, dirent::time));
    e.index = index;
    return e;
}

std::array<std::uint8_t, 32> make_record(const ShortName& name, std::uint8_t attributes, std::uint16_t cluster,
                                         std::uint32_t size, FileTime when) {
    // Bytes that no line below sets stay zero.
    std::array<std::uint8_t, 32> r{};
    std::copy(name.bytes.begin(), name.bytes.end(), r.begin());
    r[dirent::attributes] = attributes;
    layout::put16(r, dirent::time, when.dos_time());
    layout::put16(r, dirent::date, when.dos_date());
    layout::put16(r, dirent::first_cluster, cluster);
    layout::put32(r, dirent::file_size, size);
    return r;
}

// A live short entry: not free, not the end, not a long-name part.
bool live(std::span<const std::uint8_t> record) {
    return record[0] != dirent::end_marker && record[0] != dirent::deleted &&
           record[dirent::attributes] != attr::long_name;
}

// The root has no record of its own, so resolve hands out this substitute.
DirEntry root_entry() {
    DirEntry e;
    e.attributes = attr::directory;
    return e;
}

}  // namespace detail

}  // namespace slotdisk::fat
