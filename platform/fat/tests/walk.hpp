/*
 * Walks a mounted volume depth-first from the root with a stack of paths, and reads each file it
 * can open in 4096-byte pieces. The paths gathered on the way then feed the optional changes, so
 * those act on names the listing gave before anything was altered.
 */
#pragma once
// Touches everything a volume holds and then changes it: every directory
// (each visited once), every file read to its end, then a few writes. Used
// on damaged images, where it must only ever get errors back.

#include "slotdisk/fat/volume.hpp"

#include <set>
#include <string>
#include <vector>

namespace slotdisk::fat::testing {

// A file whose read fails counts under both files and errors; failures of the later changes are
// not counted.
struct WalkCounts {
    unsigned directories = 0, files = 0, errors = 0;
};

inline WalkCounts walk_volume(FatVolume& vol, bool modify) {
    WalkCounts counts;
    std::set<std::uint16_t> seen;
    std::vector<std::string> pending{""};
    std::vector<std::string> files;
    std::vector<std::uint8_t> buffer(4096);
    (void)vol.label();
    while (!pending.empty()) {
        std::string dir = pending.back();
        pending.pop_back();
        auto listing = vol.list(dir);
        if (!listing) {
            ++counts.errors;
            continue;
        }
        ++counts.directories;
        for (const auto& e : *listing) {
            // The dot entries lead back to the directory itself and its parent.
            if (e.is_label() || e.name.bytes[0] == '.') continue;
            std::string path = dir + "\\" + e.display_name();
            if (e.is_directory()) {
                // Keyed by first cluster, not path, so a loop of directories ends although its
                // paths keep growing.
                if (seen.insert(e.first_cluster).second) pending.push_back(path);
                continue;
            }
            // Kept before the open, so files that fail to open are still renamed or removed below.
            files.push_back(path);
            auto h = vol.open(path);
            if (!h) {
                ++counts.errors;
                continue;
            }
            ++counts.files;
            while (true) {
                auto n = vol.read(*h, buffer);
                if (!n) ++counts.errors;
                if (!n || *n == 0) break;
            }
            (void)vol.close(*h);
        }
    }
    (void)vol.find("\\", "*.*", attr::hidden | attr::system | attr::directory);
    if (!modify) return counts;

    (void)vol.make_directory("\\NEWDIR");
    if (auto h = vol.create("\\NEWDIR\\NEW.TXT")) {
        std::vector<std::uint8_t> data(3000, 0x41);
        (void)vol.write(*h, data);
        (void)vol.seek(*h, 100);
        (void)vol.truncate(*h);
        (void)vol.close(*h);
    }
    (void)vol.rename("\\NEWDIR\\NEW.TXT", "\\MOVED.TXT");
    // With five files, 0, 2 and 4 are removed while 1 and 3 move to R1 and R3.
    for (std::size_t i = 0; i < files.size() && i < 16; ++i) {
        if (i % 2) (void)vol.rename(files[i], "\\NEWDIR\\R" + std::to_string(i));
        else (void)vol.remove(files[i]);
    }
    (void)vol.remove_directory("\\NEWDIR");
    (void)vol.set_label("FUZZED");
    return counts;
}

}  // namespace slotdisk::fat::testing
