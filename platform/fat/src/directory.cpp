// Directories: finding slots and entries, resolving paths, and the
// operations on names (make/remove directory, remove, rename, attributes, label).

#include "volume_parts.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace slotdisk::fat {

using namespace detail;
namespace bpb = layout::bpb;
namespace dirent = layout::dirent;

// Lists the sectors of a directory in slot order. The root is a fixed run of sectors; a
// sub-directory is followed through its FAT chain, where a next cluster of 0 means the chain has
// ended. The chain may take at most cluster_count steps, so one that loops back on itself ends as
// corrupt instead of running forever.
Result<std::vector<std::uint32_t>> FatVolume::dir_sectors(std::uint16_t dir_cluster) {
    std::vector<std::uint32_t> out;
    if (dir_cluster == root_dir) {
        for (std::uint32_t s = info_.first_root_sector; s < info_.first_data_sector; ++s) out.push_back(s);
        return out;
    }
    std::uint16_t c = dir_cluster;
    for (std::uint32_t steps = 0; steps < info_.cluster_count; ++steps) {
        if (!valid_cluster(c)) return FatError::corrupt;
        for (std::uint32_t i = 0; i < info_.sectors_per_cluster; ++i) out.push_back(cluster_sector(c) + i);
        auto next = next_cluster(c);
        if (!next) return next.failure();
        if (*next == 0) return out;
        c = *next;
    }
    return FatError::corrupt;
}

// Turns a slot number into a pointer to its record inside the cached sector. With 16 records a
// sector and 2 sectors a cluster, slot 37 lies in directory sector 2, so one hop leads to the
// second cluster, sector 0 there, at byte 5 * 32 = 160. Pass for_write before changing the bytes,
// so the sector cache knows of the change.
Result<std::uint8_t*> FatVolume::entry_bytes(Location where, bool for_write) {
    std::uint32_t sector_index = where.index / entries_per_sector;
    std::uint32_t lba;
    if (where.dir_cluster == root_dir) {
        lba = info_.first_root_sector + sector_index;
        // The root has no chain to run out of, so its limit is the start of the data area.
        if (lba >= info_.first_data_sector) return FatError::corrupt;
    } else {
        std::uint16_t c = where.dir_cluster;
        std::uint32_t hops = sector_index / info_.sectors_per_cluster;
        if (hops >= info_.cluster_count) return FatError::corrupt;
        for (std::uint32_t i = 0; i < hops; ++i) {
            auto next = next_cluster(c);
            if (!next) return next.failure();
            if (*next == 0) return FatError::corrupt;
            c = *next;
        }
        if (!valid_cluster(c)) return FatError::corrupt;
        lba = cluster_sector(c) + sector_index % info_.sectors_per_cluster;
    }
    auto s = sector(lba, for_write, true);
    if (!s) return s;
    return *s + (where.index % entries_per_sector) * dirent::size;
}

// Decodes the live records up to the end marker. The index counts skipped slots too, so it can be
// put into a Location and given back to entry_bytes.
Result<std::vector<DirEntry>> FatVolume::entries(std::uint16_t dir_cluster) {
    auto sectors = dir_sectors(dir_cluster);
    if (!sectors) return sectors.failure();
    std::vector<DirEntry> out;
    std::uint32_t index = 0;
    for (auto lba : *sectors) {
        auto s = sector(lba, false);
        if (!s) return s.failure();
        for (std::uint32_t i = 0; i < entries_per_sector; ++i, ++index) {
            std::span<const std::uint8_t> record(*s + i * dirent::size, dirent::size);
            if (record[0] == dirent::end_marker) return out;
            if (live(record)) out.push_back(decode(record, index));
        }
    }
    return out;
}

// An absent name is a successful result holding an empty optional; a failure means the directory
// could not be read. Labels are passed over, so a file may bear the same name as the volume label.
Result<std::optional<DirEntry>> FatVolume::lookup(std::uint16_t dir_cluster, const ShortName& name) {
    auto all = entries(dir_cluster);
    if (!all) return all.failure();
    for (auto& e : *all)
        if (e.name == name && !e.is_label()) return std::optional<DirEntry>(e);
    return std::optional<DirEntry>();
}

// Walks the path from the root and returns the first cluster of the directory it names, or
// root_dir for an empty path. Except at the root, ".." is looked up as an ordinary entry on the
// disk.
Result<std::uint16_t> FatVolume::resolve_dir(std::string_view path) {
    auto parts = split_path(path);
    if (!parts) return parts.failure();
    std::uint16_t dir = root_dir;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        auto part = (*parts)[i];
        bool last = i + 1 == parts->size();
        if (part == ".") continue;
        // The root holds no ".." entry, so climbing above it is refused before the lookup.
        if (part == ".." && dir == root_dir) return FatError::path_not_found;
        auto name = parse_name(part);
        if (!name) return FatError::path_not_found;
        auto found = lookup(dir, *name);
        if (!found) return found.failure();
        if (!*found) return FatError::path_not_found;
        // A file as the last component is told apart from one on the way; resolve_parent folds the
        // two together again, because there even the last directory is on the way to something.
        if (!(*found)->is_directory()) return last ? FatError::not_a_directory : FatError::path_not_found;
        std::uint16_t c = (*found)->first_cluster;
        // A ".." entry stores cluster 0 when the parent is the root. In another entry 0 is no
        // directory cluster and falls through to the corrupt check.
        if (c == 0 && part == "..") {
            dir = root_dir;
            continue;
        }
        if (!valid_cluster(c)) return FatError::corrupt;
        dir = c;
    }
    return dir;
}

// Resolves everything before the last component and parses the last one without looking it up, so
// it also serves names that do not exist yet.
Result<FatVolume::Parent> FatVolume::resolve_parent(std::string_view path) {
    auto parts = split_path(path);
    if (!parts) return parts.failure();
    if (parts->empty()) return FatError::invalid_name;
    std::string_view last = parts->back();
    // The parts are views into `path`, so the pointer difference is the length of the prefix: for
    // \DOS\FORMAT.COM the last part starts at 5 and the prefix is \DOS\.
    auto dir = resolve_dir(path.substr(0, static_cast<std::size_t>(last.data() - path.data())));
    if (!dir) return dir.error() == FatError::not_a_directory ? Failure{FatError::path_not_found} : dir.failure();
    auto name = parse_name(last);
    if (!name) return name.failure();
    return Parent{*dir, *name};
}

// Finds an existing entry together with its slot. The root has no entry of its own, so it comes
// back as a made-up one with the root flag set; callers must test that flag before they use the
// location.
Result<FatVolume::Found> FatVolume::resolve(std::string_view path) {
    auto parts = split_path(path);
    if (!parts) return parts.failure();
    if (parts->empty()) return Found{{}, root_entry(), true};
    auto parent = resolve_parent(path);
    if (!parent) return parent.failure();
    // In a sub-directory "." and ".." are real entries and the lookup finds them, which is why the
    // changing operations test is_dot themselves. The root has neither, so they are settled here.
    if (parent->dir == root_dir && is_dot(parent->name)) {
        if (parts->back() == ".") return Found{{}, root_entry(), true};
        return FatError::path_not_found;
    }
    auto found = lookup(parent->dir, parent->name);
    if (!found) return found.failure();
    if (!*found) return FatError::file_not_found;
    return Found{{parent->dir, (*found)->index}, **found, false};
}

// Returns the first deleted or unused slot, without marking it taken. A full sub-directory is
// extended by a cluster, so this can change the FAT and must run inside an Operation.
Result<FatVolume::Location> FatVolume::free_slot(std::uint16_t dir_cluster) {
    auto sectors = dir_sectors(dir_cluster);
    if (!sectors) return sectors.failure();
    std::uint32_t index = 0;
    for (auto lba : *sectors) {
        auto s = sector(lba, false);
        if (!s) return s.failure();
        for (std::uint32_t i = 0; i < entries_per_sector; ++i, ++index) {
            std::uint8_t first = (*s)[i * dirent::size];
            if (first == dirent::end_marker || first == dirent::deleted) return Location{dir_cluster, index};
        }
    }
    if (dir_cluster == root_dir) return FatError::access_denied;  // the root cannot grow
    // Grow the directory by one zeroed cluster.
    std::uint16_t last = static_cast<std::uint16_t>(
        (sectors->back() - info_.first_data_sector) / info_.sectors_per_cluster + 2);
    // The chain's last cluster is worked back from its last sector: with data starting at sector
    // 33 and 2 sectors a cluster, sector 38 gives 5 / 2 + 2 = 4.
    auto c = allocate_cluster(last);
    if (!c) return c.failure();
    // Without the zeros, old file data in the cluster would be read as directory entries, as
    // nothing would mark the end.
    std::vector<std::uint8_t> zeros(512, 0);
    for (std::uint32_t i = 0; i < info_.sectors_per_cluster; ++i)
        if (auto r = write_direct(cluster_sector(*c) + i, zeros, false); !r) return r.failure();
    // After the scan the index equals the number of old slots, which is the first slot of the new
    // cluster: 32 when slots 0 to 31 were taken.
    return Location{dir_cluster, index};
}

Result<FatVolume::Location> FatVolume::add_entry(std::uint16_t dir_cluster, std::span<const std::uint8_t, 32> record) {
    auto where = free_slot(dir_cluster);
    if (!where) return where;
    auto p = entry_bytes(*where, true);
    if (!p) return p.failure();
    std::copy(record.begin(), record.end(), *p);
    return where;
}

// Marks the entry deleted and leaves the rest of its record. It then steps backwards over
// long-name parts: with the entry in slot 10 and parts in 8 and 9, it deletes 9 and 8 and stops at
// 7.
Result<void> FatVolume::erase_entry(Location where) {
    auto p = entry_bytes(where, true);
    if (!p) return p.failure();
    (*p)[0] = dirent::deleted;
    // Long-name parts in front of the entry belong to it.
    while (where.index > 0) {
        --where.index;
        // Looked at without for_write first, so that a neighbour which turns out not to be a
        // long-name part is not treated as changed.
        auto q = entry_bytes(where, false);
        if (!q) return q.failure();
        if ((*q)[dirent::attributes] != attr::long_name || (*q)[0] == dirent::deleted || (*q)[0] == 0) break;
        auto w = entry_bytes(where, true);
        if (!w) return w.failure();
        (*w)[0] = dirent::deleted;
    }
    return {};
}

// Whether `ancestor` is dir_cluster or one of the directories above it.
Result<bool> FatVolume::is_ancestor(std::uint16_t ancestor, std::uint16_t dir_cluster) {
    ShortName dotdot;
    dotdot.bytes[0] = dotdot.bytes[1] = '.';
    std::uint16_t c = dir_cluster;
    // Climbs by the ".." entries until it meets the ancestor or the root. The step limit turns a
    // loop of damaged ".." entries into corrupt.
    for (std::uint32_t steps = 0; steps <= info_.cluster_count; ++steps) {
        if (c == ancestor) return true;
        if (c == root_dir) return false;
        auto up = lookup(c, dotdot);
        if (!up) return up.failure();
        if (!*up) return FatError::corrupt;
        c = (*up)->first_cluster;
        if (c != root_dir && !valid_cluster(c)) return FatError::corrupt;
    }
    return FatError::corrupt;
}

Result<std::vector<DirEntry>> FatVolume::list(std::string_view dir_path) {
    auto dir = resolve_dir(dir_path);
    if (!dir) return dir.failure();
    return finish(entries(*dir));
}

Result<std::vector<DirEntry>> FatVolume::find(std::string_view dir_path, std::string_view pattern,
                                              std::uint8_t attribute_mask) {
    auto pat = parse_pattern(pattern);
    if (!pat) return pat.failure();
    auto all = list(dir_path);
    if (!all) return all;
    std::vector<DirEntry> out;
    for (auto& e : *all) {
        if (!matches(*pat, e.name)) continue;
        // With the label bit in the mask the other bits do not matter: labels that match the
        // pattern are returned and nothing else.
        if (attribute_mask & attr::volume_label) {
            if (e.is_label()) out.push_back(e);
            continue;
        }
        if (e.is_label()) continue;
        // Read-only and archive do not take part in the choice. A hidden system file (06h)
        // searched with mask 02h leaves 04h uncovered and is left out.
        std::uint8_t special = e.attributes & (attr::hidden | attr::system | attr::directory);
        if ((special & ~attribute_mask) == 0) out.push_back(e);
    }
    return out;
}

Result<DirEntry> FatVolume::stat(std::string_view path) {
    auto found = resolve(path);
    if (!found) return found.failure();
    return finish(Result<DirEntry>(found->entry));
}

// Builds the directory's cluster before adding its entry to the parent. If a later step fails, for
// example because the root is full, the Operation takes the allocation back.
Result<void> FatVolume::make_directory(std::string_view path) {
    Operation op(*this);
    if (auto w = writable(); !w) return w;
    auto parent = resolve_parent(path);
    if (!parent) return finish(Result<void>(parent.failure()));
    if (is_dot(parent->name)) return FatError::file_exists;
    auto existing = lookup(parent->dir, parent->name);
    if (!existing) return finish(Result<void>(existing.failure()));
    if (*existing) return finish(Result<void>(FatError::file_exists));

    auto c = allocate_cluster(0);
    if (!c) return finish(Result<void>(c.failure()));
    FileTime when = now();
    std::vector<std::uint8_t> first(512, 0);
    ShortName dot, dotdot;
    dot.bytes[0] = dotdot.bytes[0] = dotdot.bytes[1] = '.';
    auto self = make_record(dot, attr::directory, *c, 0, when);
    // parent->dir is 0 for the root, the value resolve_dir and is_ancestor expect in "..". The
    // record goes into slot 1, where rename looks for it.
    auto up = make_record(dotdot, attr::directory, parent->dir, 0, when);
    std::copy(self.begin(), self.end(), first.begin());
    std::copy(up.begin(), up.end(), first.begin() + dirent::size);
    std::vector<std::uint8_t> zeros(512, 0);
    for (std::uint32_t i = 0; i < info_.sectors_per_cluster; ++i)
        if (auto r = write_direct(cluster_sector(*c) + i, i == 0 ? first : zeros, false); !r) return finish(r);
    auto entry = make_record(parent->name, attr::directory, *c, 0, when);
    if (auto added = add_entry(parent->dir, entry); !added) return finish(Result<void>(added.failure()));
    return finish(Result<void>());
}

Result<void> FatVolume::remove_directory(std::string_view path) {
    Operation op(*this);
    if (auto w = writable(); !w) return w;
    auto found = resolve(path);
    if (!found) return finish(Result<void>(found.failure()));
    // A path such as DOS\. resolves to the dot entry inside DOS; removing that would free the
    // directory's cluster while its real entry stayed in the parent.
    if (found->root || is_dot(found->entry.name)) return FatError::access_denied;
    if (!found->entry.is_directory()) return FatError::not_a_directory;
    std::uint16_t c = found->entry.first_cluster;
    // Cluster 0 must not get past here, since entries() would take it for the root directory.
    if (!valid_cluster(c)) return FatError::corrupt;
    auto inside = entries(c);
    if (!inside) return finish(Result<void>(inside.failure()));
    for (auto& e : *inside)
        if (!is_dot(e.name)) return finish(Result<void>(FatError::directory_not_empty));
    // The chain can be freed first because erase_entry walks the parent's chain and not this one.
    if (auto r = free_chain(c); !r) return finish(r);
    return finish(erase_entry(found->where));
}

Result<void> FatVolume::remove(std::string_view path) {
    Operation op(*this);
    if (auto w = writable(); !w) return w;
    auto found = resolve(path);
    if (!found) return finish(Result<void>(found.failure()));
    const auto& e = found->entry;
    if (found->root || e.is_directory()) return FatError::access_denied;
    if (e.is_label()) return FatError::file_not_found;
    // Open files are recognised by the slot of their entry, and removing one would free clusters
    // its handle still uses.
    if ((e.attributes & attr::read_only) || is_open(found->where)) return FatError::access_denied;
    // An empty file has first cluster 0 and owns no chain.
    if (e.first_cluster != 0)
        if (auto r = free_chain(e.first_cluster); !r) return finish(r);
    return finish(erase_entry(found->where));
}

// Within one directory the record is rewritten in its slot; otherwise it is copied to the new
// directory and then erased from the old one. The file's clusters stay where they are in both
// cases.
Result<void> FatVolume::rename(std::string_view from, std::string_view to) {
    Operation op(*this);
    if (auto w = writable(); !w) return w;
    auto src = resolve(from);
    if (!src) return finish(Result<void>(src.failure()));
    if (src->root || is_dot(src->entry.name)) return FatError::access_denied;
    auto dst = resolve_parent(to);
    if (!dst) return finish(Result<void>(dst.failure()));
    if (is_dot(dst->name)) return FatError::invalid_name;
    auto clash = lookup(dst->dir, dst->name);
    if (!clash) return finish(Result<void>(clash.failure()));
    // This also refuses a rename to the name the entry already has, because the lookup finds the
    // source itself.
    if (*clash) return finish(Result<void>(FatError::file_exists));

    bool moving = dst->dir != src->where.dir_cluster;
    bool is_dir = src->entry.is_directory();
    if (moving && is_dir) {
        // Moving \A to \A\B\C would cut the tree loose from the root: the climb from B reaches A,
        // so the move is denied.
        auto inside = is_ancestor(src->entry.first_cluster, dst->dir);
        if (!inside) return finish(Result<void>(inside.failure()));
        if (*inside) return FatError::access_denied;  // into itself
    }
    auto p = entry_bytes(src->where, false);
    if (!p) return finish(Result<void>(p.failure()));
    std::array<std::uint8_t, 32> record;
    std::copy_n(*p, record.size(), record.begin());
    // Just the 11 name bytes are replaced; attributes, time, first cluster and size move along
    // unchanged.
    std::copy(dst->name.bytes.begin(), dst->name.bytes.end(), record.begin());

    Location new_place;
    if (!moving) {
        // Same slot; any long name in front no longer fits the new name.
        if (auto r = erase_entry(src->where); !r) return finish(r);
        // erase_entry has marked this slot deleted as well, so the whole record is put back over
        // it.
        auto w = entry_bytes(src->where, true);
        if (!w) return finish(Result<void>(w.failure()));
        std::copy(record.begin(), record.end(), *w);
        new_place = src->where;
    } else {
        // Adding comes before erasing, so a full destination fails while the source entry is still
        // untouched.
        auto added = add_entry(dst->dir, record);
        if (!added) return finish(Result<void>(added.failure()));
        if (auto r = erase_entry(src->where); !r) return finish(r);
        new_place = *added;
        if (is_dir) {
            // The moved directory's ".." now names its new parent.
            auto up = entry_bytes(Location{src->entry.first_cluster, 1}, false);
            if (!up) return finish(Result<void>(up.failure()));
            if ((*up)[0] == '.' && (*up)[1] == '.') {
                auto w = entry_bytes(Location{src->entry.first_cluster, 1}, true);
                if (!w) return finish(Result<void>(w.failure()));
                layout::put16(std::span<std::uint8_t>(*w, dirent::size), dirent::first_cluster, dst->dir);
            }
        }
    }
    // Handles hold the slot of their entry, so those on a moved file must follow it. Files open
    // inside a moved directory need nothing: their location names that directory's own cluster,
    // which has not changed.
    for (auto& [id, f] : files_)
        if (f.entry == src->where) f.entry = new_place;
    return finish(Result<void>());
}

Result<void> FatVolume::set_attributes(std::string_view path, std::uint8_t attributes) {
    Operation op(*this);
    if (auto w = writable(); !w) return w;
    auto found = resolve(path);
    if (!found) return finish(Result<void>(found.failure()));
    if (found->root || is_dot(found->entry.name)) return FatError::access_denied;
    // The label and directory bits and the two top bits cannot be asked for. The directory bit is
    // carried over from the entry, so 02h set on a directory (10h) is stored as 12h.
    if (attributes & (attr::volume_label | attr::directory | 0xC0)) return FatError::access_denied;
    if (found->entry.is_label()) return FatError::file_not_found;
    auto p = entry_bytes(found->where, true);
    if (!p) return finish(Result<void>(p.failure()));
    (*p)[dirent::attributes] = static_cast<std::uint8_t>(attributes | (found->entry.attributes & attr::directory));
    return finish(Result<void>());
}

// ---- Volume label ----------------------------------------------------------------

Result<std::string> FatVolume::label() {
    auto all = entries(root_dir);
    if (!all) return finish(Result<std::string>(all.failure()));
    for (auto& e : *all) {
        if (!e.is_label()) continue;
        std::string text(e.name.bytes.begin(), e.name.bytes.end());
        // For a name of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0,
        // so the text becomes empty.
        text.erase(text.find_last_not_of(' ') + 1);
        return finish(Result<std::string>(text));
    }
    return finish(Result<std::string>(std::string()));
}

// Checks the text and folds it to upper case before touching the disk. Blanks are allowed inside a
// label but not at its start.
Result<void> FatVolume::set_label(std::string_view text) {
    Operation op(*this);
    if (auto w = writable(); !w) return w;
    if (text.size() > 11) return FatError::invalid_name;
    ShortName name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != ' ' && !valid_name_char(c)) return FatError::invalid_name;
        name.bytes[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!text.empty() && name.bytes[0] == ' ') return FatError::invalid_name;

    auto all = entries(root_dir);
    if (!all) return finish(Result<void>(all.failure()));
    std::optional<Location> existing;
    for (auto& e : *all)
        if (e.is_label()) existing = Location{root_dir, e.index};
    if (text.empty()) {
        if (existing)
            if (auto r = erase_entry(*existing); !r) return finish(r);
    } else {
        auto record = make_record(name, attr::volume_label, 0, 0, now());
        // An existing label is overwritten in its slot, which works even when the root directory
        // is full.
        if (existing) {
            auto p = entry_bytes(*existing, true);
            if (!p) return finish(Result<void>(p.failure()));
            std::copy(record.begin(), record.end(), *p);
        } else if (auto added = add_entry(root_dir, record); !added) {
            return finish(Result<void>(added.failure()));
        }
    }
    // Later systems also keep the label in the extended boot sector; keep the two equal.
    auto boot = sector(0, false);
    if (!boot) return finish(Result<void>(boot.failure()));
    // The signature 29h says that the label field is present. Without it those bytes may be boot
    // code, so the sector is left alone.
    if ((*boot)[bpb::boot_signature] == 0x29) {
        auto w = sector(0, true);
        if (!w) return finish(Result<void>(w.failure()));
        // Both texts are exactly 11 bytes, the width of the field; NO NAME stands for a removed
        // label.
        std::string_view stored = text.empty() ? std::string_view("NO NAME    ") : std::string_view(name.bytes.data(), 11);
        std::copy(stored.begin(), stored.end(), *w + bpb::label);
    }
    return finish(Result<void>());
}
}  // namespace slotdisk::fat
