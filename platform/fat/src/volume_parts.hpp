#pragma once
// What the files making up FatVolume share: the directory-entry codec, the
// path splitter and the end-of-operation flush. Private to this library.

#include "slotdisk/fat/volume.hpp"

#include "layout.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace slotdisk::fat {

namespace detail {

inline constexpr std::uint16_t root_dir = 0;  // the cluster number that stands for the root
inline constexpr std::uint32_t entries_per_sector = 512 / layout::dirent::size;
inline constexpr std::uint32_t max_file_size = std::numeric_limits<std::uint32_t>::max();

// "\A\B\" -> {"A", "B"}; an empty component in the middle is path_not_found.
Result<std::vector<std::string_view>> split_path(std::string_view path);

// "." or "..".
inline bool is_dot(const ShortName& n) { return n.bytes[0] == '.'; }

DirEntry decode(std::span<const std::uint8_t> record, std::uint32_t index);
std::array<std::uint8_t, 32> make_record(const ShortName& name, std::uint8_t attributes, std::uint16_t cluster,
                                         std::uint32_t size, FileTime when);
// A live short entry: not free, not the end, not a long-name part.
bool live(std::span<const std::uint8_t> record);
// What stat() reports for the root directory, which has no entry of its own.
DirEntry root_entry();

}  // namespace detail

struct FatVolume::Found {
    Location where;
    DirEntry entry;
    bool root = false;
};

struct FatVolume::Parent {
    std::uint16_t dir = detail::root_dir;
    ShortName name;
};

template <class T>
Result<T> FatVolume::finish(Result<T> result) {
    if (result) {
        auto flushed = flush();
        if (flushed) {
            // Written on top of the disk as it is: what was given up is
            // stale now.
            if (undo_ && device_writes_ != writes_at_start_) given_up_.clear();
            undo_.reset();
            return result;
        }
        if (!undo_) {
            // A read that changed nothing: what an earlier failure owes
            // was refused again.
            give_up_unwritten();
            return result;
        }
        result = flushed.failure();
    }
    roll_back();
    return result;
}

}  // namespace slotdisk::fat
