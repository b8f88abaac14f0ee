// The 32-byte directory entry and its date/time fields, and path splitting.

#include "volume_parts.hpp"

#include <algorithm>

namespace slotdisk::fat {

namespace dirent = layout::dirent;

namespace detail {

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// "\A\B\" -> {"A", "B"}; an empty component in the middle is path_not_found.
Result<std::vector<std::string_view>> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = (!path.empty() && is_separator(path[0])) ? 1 : 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !is_separator(path[j])) ++j;
        if (j == i) return FatError::path_not_found;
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

DirEntry decode(std::span<const std::uint8_t> record, std::uint32_t index) {
    DirEntry e;
    e.name = name_of(record);
    e.attributes = record[dirent::attributes];
    e.size = layout::get32(record, dirent::file_size);
    e.first_cluster = layout::get16(record, dirent::first_cluster);
    e.modified = DateTime::from_dos(layout::get16(record, dirent::date), layout::get16(record, dirent::time));
    e.index = index;
    return e;
}

std::array<std::uint8_t, 32> make_record(const ShortName& name, std::uint8_t attributes, std::uint16_t cluster,
                                         std::uint32_t size, DateTime when) {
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

DirEntry root_entry() {
    DirEntry e;
    e.attributes = attr::directory;
    return e;
}

}  // namespace detail

// ---- DateTime ---------------------------------------------------------------

std::uint16_t DateTime::dos_date() const {
    unsigned y = std::clamp<unsigned>(year, 1980, 2107) - 1980;
    return static_cast<std::uint16_t>(y << 9 | (month & 15u) << 5 | (day & 31u));
}

std::uint16_t DateTime::dos_time() const {
    return static_cast<std::uint16_t>((hour & 31u) << 11 | (minute & 63u) << 5 | ((second / 2u) & 31u));
}

DateTime DateTime::from_dos(std::uint16_t date, std::uint16_t time) {
    DateTime t;
    t.year = static_cast<std::uint16_t>(1980 + (date >> 9));
    t.month = static_cast<std::uint8_t>((date >> 5) & 15);
    t.day = static_cast<std::uint8_t>(date & 31);
    t.hour = static_cast<std::uint8_t>(time >> 11);
    t.minute = static_cast<std::uint8_t>((time >> 5) & 63);
    t.second = static_cast<std::uint8_t>((time & 31) * 2);
    return t;
}
}  // namespace slotdisk::fat
