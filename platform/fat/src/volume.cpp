#include "slotdisk/fat/volume.hpp"

#include "layout.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace slotdisk::fat {

using disk::DiskStatus;
namespace bpb = layout::bpb;
namespace dirent = layout::dirent;

namespace {

constexpr std::size_t cache_capacity = 64;
constexpr std::uint32_t no_sector = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t root_dir = 0;
constexpr std::uint32_t entries_per_sector = 512 / dirent::size;
constexpr std::uint32_t max_file_size = std::numeric_limits<std::uint32_t>::max();

bool is_separator(char c) { return c == '\\' || c == '/'; }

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

bool is_dot(const ShortName& n) { return n.bytes[0] == '.'; }

ShortName name_of(std::span<const std::uint8_t> record) {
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

}  // namespace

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

// ---- Mount ------------------------------------------------------------------

struct FatVolume::Found {
    Location where;
    DirEntry entry;
    bool root = false;
};

struct FatVolume::Parent {
    std::uint16_t dir = root_dir;
    ShortName name;
};

FatVolume::FatVolume(disk::BlockDevice& device, VolumeInfo info, Clock clock)
    : device_(&device), info_(info), clock_(std::move(clock)) {
    cache_.reserve(cache_capacity);
}

FatVolume::~FatVolume() = default;

Result<FatVolume> FatVolume::mount(disk::BlockDevice& device, Clock clock) {
    std::vector<std::uint8_t> boot(512);
    if (device.sector_count() == 0) return FatError::corrupt;
    if (auto st = device.read(0, boot); st != DiskStatus::ok) return failure_from(st);

    VolumeInfo v;
    std::uint16_t bytes_per_sector = layout::get16(boot, bpb::bytes_per_sector);
    if (bytes_per_sector == 0) return FatError::corrupt;
    if (bytes_per_sector != 512) return FatError::unsupported;
    v.sectors_per_cluster = boot[bpb::sectors_per_cluster];
    if (v.sectors_per_cluster == 0 || (v.sectors_per_cluster & (v.sectors_per_cluster - 1)) != 0)
        return FatError::corrupt;
    v.reserved_sectors = layout::get16(boot, bpb::reserved_sectors);
    v.fat_count = boot[bpb::fat_count];
    v.root_entries = layout::get16(boot, bpb::root_entries);
    v.media_byte = boot[bpb::media];
    v.sectors_per_fat = layout::get16(boot, bpb::sectors_per_fat);
    v.sectors_per_track = layout::get16(boot, bpb::sectors_per_track);
    v.heads = layout::get16(boot, bpb::heads);
    v.hidden_sectors = layout::get32(boot, bpb::hidden_sectors);
    v.total_sectors = layout::get16(boot, bpb::total_sectors16);
    if (v.total_sectors == 0) v.total_sectors = layout::get32(boot, bpb::total_sectors32);
    if (v.reserved_sectors == 0 || v.fat_count == 0 || v.fat_count > 2 || v.total_sectors == 0)
        return FatError::corrupt;
    // FAT32 keeps its FAT size and root elsewhere.
    if (v.sectors_per_fat == 0 || v.root_entries == 0) return FatError::unsupported;
    if (v.total_sectors > device.sector_count()) return FatError::corrupt;

    std::uint32_t root_sectors = (std::uint32_t{v.root_entries} * dirent::size + 511) / 512;
    v.first_root_sector = v.reserved_sectors + std::uint32_t{v.fat_count} * v.sectors_per_fat;
    v.first_data_sector = v.first_root_sector + root_sectors;
    if (v.first_data_sector >= v.total_sectors) return FatError::corrupt;
    v.cluster_count = (v.total_sectors - v.first_data_sector) / v.sectors_per_cluster;
    if (v.cluster_count == 0) return FatError::corrupt;
    if (v.cluster_count > 65524) return FatError::unsupported;
    v.type = v.cluster_count < 4085 ? FatType::fat12 : FatType::fat16;
    std::uint32_t entries = v.cluster_count + 2;
    std::uint32_t fat_bytes = v.type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * 2;
    if (fat_bytes > std::uint32_t{v.sectors_per_fat} * 512) return FatError::corrupt;

    FatVolume volume(device, v, std::move(clock));
    if (auto r = volume.count_free(); !r) return r.failure();
    return volume;
}

void FatVolume::set_clock(Clock clock) { clock_ = std::move(clock); }

DateTime FatVolume::now() const { return clock_ ? clock_() : DateTime{}; }

template <class T>
Result<T> FatVolume::finish(Result<T> result) {
    auto flushed = flush();
    if (!result || flushed) return result;
    return flushed.failure();
}

Result<void> FatVolume::writable() const {
    if (device_->write_protected()) return Failure{FatError::write_protected, DiskStatus::write_protected};
    return {};
}

// ---- Sector cache -------------------------------------------------------------

void FatVolume::discard_cache() {
    cache_.clear();
}

Result<void> FatVolume::write_sector_out(std::uint32_t lba, std::span<const std::uint8_t> data) {
    // Only the first FAT copy is ever read or cached; the others follow it.
    bool in_fat = lba >= info_.reserved_sectors && lba < info_.reserved_sectors + info_.sectors_per_fat;
    unsigned copies = in_fat ? info_.fat_count : 1;
    for (unsigned k = 0; k < copies; ++k) {
        auto st = device_->write(lba + k * info_.sectors_per_fat, data);
        if (st != DiskStatus::ok) return failure_from(st);
    }
    return {};
}

Result<std::uint8_t*> FatVolume::sector(std::uint32_t lba, bool for_write) {
    if (lba >= info_.total_sectors) return FatError::corrupt;
    for (auto& s : cache_) {
        if (s.lba == lba) {
            s.last_use = ++use_counter_;
            s.dirty = s.dirty || for_write;
            return s.data.data();
        }
    }
    CachedSector* slot;
    if (cache_.size() < cache_capacity) {
        slot = &cache_.emplace_back();
        slot->data.resize(512);
    } else {
        slot = &*std::min_element(cache_.begin(), cache_.end(),
                                  [](const auto& a, const auto& b) { return a.last_use < b.last_use; });
        if (slot->dirty) {
            if (auto r = write_sector_out(slot->lba, slot->data); !r) return r.failure();
            slot->dirty = false;
        }
    }
    slot->lba = no_sector;
    if (auto st = device_->read(lba, slot->data); st != DiskStatus::ok) return failure_from(st);
    slot->lba = lba;
    slot->dirty = for_write;
    slot->last_use = ++use_counter_;
    return slot->data.data();
}

Result<void> FatVolume::flush() {
    std::vector<CachedSector*> dirty;
    for (auto& s : cache_)
        if (s.dirty) dirty.push_back(&s);
    std::sort(dirty.begin(), dirty.end(), [](auto* a, auto* b) { return a->lba < b->lba; });
    for (auto* s : dirty) {
        if (auto r = write_sector_out(s->lba, s->data); !r) return r;
        s->dirty = false;
    }
    return {};
}

// A run of whole sectors (out.size() / 512 of them) past the cache: one
// device call unless a cached sector lies inside the run.
Result<void> FatVolume::read_direct(std::uint32_t lba, std::span<std::uint8_t> out) {
    const auto count = static_cast<std::uint32_t>(out.size() / 512);
    if (lba >= info_.total_sectors || count > info_.total_sectors - lba) return FatError::corrupt;
    bool cached = false;
    for (auto& s : cache_) cached = cached || (s.lba >= lba && s.lba - lba < count);
    if (!cached) {
        if (auto st = device_->read(lba, out); st != DiskStatus::ok) return failure_from(st);
        return {};
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto part = out.subspan(std::size_t{i} * 512, 512);
        bool hit = false;
        for (auto& s : cache_) {
            if (s.lba == lba + i) {
                std::copy(s.data.begin(), s.data.end(), part.begin());
                hit = true;
                break;
            }
        }
        if (!hit)
            if (auto st = device_->read(lba + i, part); st != DiskStatus::ok) return failure_from(st);
    }
    return {};
}

Result<void> FatVolume::write_direct(std::uint32_t lba, std::span<const std::uint8_t> in) {
    const auto count = static_cast<std::uint32_t>(in.size() / 512);
    if (lba >= info_.total_sectors || count > info_.total_sectors - lba) return FatError::corrupt;
    for (auto& s : cache_) {
        if (s.lba >= lba && s.lba - lba < count) {
            auto part = in.subspan(std::size_t{s.lba - lba} * 512, 512);
            std::copy(part.begin(), part.end(), s.data.begin());
            s.dirty = false;
        }
    }
    // Runs of file data never reach into the FAT, which alone has copies.
    if (count > 1) {
        if (auto st = device_->write(lba, in); st != DiskStatus::ok) return failure_from(st);
        return {};
    }
    return write_sector_out(lba, in);
}

// How many whole sectors from file position `pos` (sector-aligned) lie one
// after another on the disk, up to `wanted`; clusters are followed while the
// chain stays contiguous.
Result<std::uint32_t> FatVolume::contiguous_sectors(OpenFile& f, std::uint32_t pos, std::uint16_t cluster,
                                                    std::uint32_t wanted, bool extend) {
    const std::uint32_t bpc = info_.bytes_per_cluster();
    const std::uint32_t per_cluster = bpc / 512;
    std::uint32_t run = std::min(wanted, (bpc - pos % bpc) / 512);
    std::uint32_t index = pos / bpc;
    while (run < wanted) {
        auto next = cluster_at(f, index + 1, extend);
        if (!next) return next.failure();
        if (*next != cluster + 1) break;
        cluster = *next;
        ++index;
        run = std::min(wanted, run + per_cluster);
    }
    return run;
}

// ---- FAT ----------------------------------------------------------------------

bool FatVolume::valid_cluster(std::uint16_t cluster) const {
    return cluster >= 2 && cluster <= info_.cluster_count + 1;
}

bool FatVolume::is_end(std::uint16_t value) const {
    return info_.type == FatType::fat12 ? value >= 0xFF8 : value >= 0xFFF8;
}

std::uint32_t FatVolume::cluster_sector(std::uint16_t cluster) const {
    return info_.first_data_sector + std::uint32_t{cluster - 2u} * info_.sectors_per_cluster;
}

Result<std::uint16_t> FatVolume::fat_entry(std::uint16_t cluster) {
    // A FAT12 entry may straddle two sectors, so both bytes are fetched on their own.
    auto byte_at = [this](std::uint32_t offset) -> Result<std::uint8_t> {
        auto s = sector(info_.reserved_sectors + offset / 512, false);
        if (!s) return s.failure();
        return (*s)[offset % 512];
    };
    std::uint32_t offset = info_.type == FatType::fat12 ? cluster + cluster / 2u : cluster * 2u;
    auto lo = byte_at(offset);
    if (!lo) return lo.failure();
    auto hi = byte_at(offset + 1);
    if (!hi) return hi.failure();
    std::uint16_t v = static_cast<std::uint16_t>(*lo | (*hi << 8));
    if (info_.type == FatType::fat12) v = (cluster & 1) ? static_cast<std::uint16_t>(v >> 4) : (v & 0xFFF);
    return v;
}

Result<void> FatVolume::set_fat_entry(std::uint16_t cluster, std::uint16_t value) {
    auto update = [this](std::uint32_t offset, std::uint8_t keep_mask, std::uint8_t bits) -> Result<void> {
        auto s = sector(info_.reserved_sectors + offset / 512, true);
        if (!s) return s.failure();
        auto& b = (*s)[offset % 512];
        b = static_cast<std::uint8_t>((b & keep_mask) | bits);
        return {};
    };
    if (info_.type == FatType::fat16) {
        std::uint32_t offset = cluster * 2u;
        if (auto r = update(offset, 0, static_cast<std::uint8_t>(value)); !r) return r;
        return update(offset + 1, 0, static_cast<std::uint8_t>(value >> 8));
    }
    std::uint32_t offset = cluster + cluster / 2u;
    value &= 0xFFF;
    if (cluster & 1) {
        if (auto r = update(offset, 0x0F, static_cast<std::uint8_t>(value << 4)); !r) return r;
        return update(offset + 1, 0, static_cast<std::uint8_t>(value >> 4));
    }
    if (auto r = update(offset, 0, static_cast<std::uint8_t>(value)); !r) return r;
    return update(offset + 1, 0xF0, static_cast<std::uint8_t>(value >> 8));
}

// The next cluster of a chain, or 0 at its end.
Result<std::uint16_t> FatVolume::next_cluster(std::uint16_t cluster) {
    auto v = fat_entry(cluster);
    if (!v) return v;
    if (is_end(*v)) return std::uint16_t{0};
    if (!valid_cluster(*v)) return FatError::corrupt;
    return v;
}

Result<void> FatVolume::count_free() {
    free_clusters_ = 0;
    for (std::uint32_t c = 2; c <= info_.cluster_count + 1; ++c) {
        auto v = fat_entry(static_cast<std::uint16_t>(c));
        if (!v) return v.failure();
        if (*v == 0) ++free_clusters_;
    }
    return {};
}

Result<std::uint16_t> FatVolume::allocate_cluster(std::uint16_t previous) {
    if (free_clusters_ == 0) return FatError::disk_full;
    std::uint32_t count = info_.cluster_count;
    std::uint32_t start = valid_cluster(next_free_hint_) ? next_free_hint_ - 2u : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto c = static_cast<std::uint16_t>(2 + (start + i) % count);
        auto v = fat_entry(c);
        if (!v) return v.failure();
        if (*v != 0) continue;
        if (auto r = set_fat_entry(c, 0xFFFF); !r) return r.failure();
        if (previous != 0)
            if (auto r = set_fat_entry(previous, c); !r) return r.failure();
        --free_clusters_;
        next_free_hint_ = static_cast<std::uint16_t>(c + 1);
        return c;
    }
    free_clusters_ = 0;
    return FatError::disk_full;
}

Result<void> FatVolume::free_chain(std::uint16_t first) {
    std::uint16_t c = first;
    for (std::uint32_t steps = 0; steps <= info_.cluster_count; ++steps) {
        if (!valid_cluster(c)) return FatError::corrupt;
        auto next = fat_entry(c);
        if (!next) return next.failure();
        if (*next == 0) return FatError::corrupt;  // free in the middle of a chain: a loop or damage
        if (auto r = set_fat_entry(c, 0); !r) return r;
        free_clusters_ = std::min(free_clusters_ + 1, info_.cluster_count);
        if (is_end(*next)) return {};
        c = *next;
    }
    return FatError::corrupt;
}

// ---- Directories ----------------------------------------------------------------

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

Result<std::uint8_t*> FatVolume::entry_bytes(Location where, bool for_write) {
    std::uint32_t sector_index = where.index / entries_per_sector;
    std::uint32_t lba;
    if (where.dir_cluster == root_dir) {
        lba = info_.first_root_sector + sector_index;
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
    auto s = sector(lba, for_write);
    if (!s) return s;
    return *s + (where.index % entries_per_sector) * dirent::size;
}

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

Result<std::optional<DirEntry>> FatVolume::lookup(std::uint16_t dir_cluster, const ShortName& name) {
    auto all = entries(dir_cluster);
    if (!all) return all.failure();
    for (auto& e : *all)
        if (e.name == name && !e.is_label()) return std::optional<DirEntry>(e);
    return std::optional<DirEntry>();
}

Result<std::uint16_t> FatVolume::resolve_dir(std::string_view path) {
    auto parts = split_path(path);
    if (!parts) return parts.failure();
    std::uint16_t dir = root_dir;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        auto part = (*parts)[i];
        bool last = i + 1 == parts->size();
        if (part == ".") continue;
        if (part == ".." && dir == root_dir) return FatError::path_not_found;
        auto name = parse_name(part);
        if (!name) return FatError::path_not_found;
        auto found = lookup(dir, *name);
        if (!found) return found.failure();
        if (!*found) return FatError::path_not_found;
        if (!(*found)->is_directory()) return last ? FatError::not_a_directory : FatError::path_not_found;
        std::uint16_t c = (*found)->first_cluster;
        if (c == 0 && part == "..") {
            dir = root_dir;
            continue;
        }
        if (!valid_cluster(c)) return FatError::corrupt;
        dir = c;
    }
    return dir;
}

Result<FatVolume::Parent> FatVolume::resolve_parent(std::string_view path) {
    auto parts = split_path(path);
    if (!parts) return parts.failure();
    if (parts->empty()) return FatError::invalid_name;
    std::string_view last = parts->back();
    auto dir = resolve_dir(path.substr(0, static_cast<std::size_t>(last.data() - path.data())));
    if (!dir) return dir.error() == FatError::not_a_directory ? Failure{FatError::path_not_found} : dir.failure();
    auto name = parse_name(last);
    if (!name) return name.failure();
    return Parent{*dir, *name};
}

Result<FatVolume::Found> FatVolume::resolve(std::string_view path) {
    auto parts = split_path(path);
    if (!parts) return parts.failure();
    if (parts->empty()) return Found{{}, root_entry(), true};
    auto parent = resolve_parent(path);
    if (!parent) return parent.failure();
    if (parent->dir == root_dir && is_dot(parent->name)) {
        if (parts->back() == ".") return Found{{}, root_entry(), true};
        return FatError::path_not_found;
    }
    auto found = lookup(parent->dir, parent->name);
    if (!found) return found.failure();
    if (!*found) return FatError::file_not_found;
    return Found{{parent->dir, (*found)->index}, **found, false};
}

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
    auto c = allocate_cluster(last);
    if (!c) return c.failure();
    std::vector<std::uint8_t> zeros(512, 0);
    for (std::uint32_t i = 0; i < info_.sectors_per_cluster; ++i)
        if (auto r = write_direct(cluster_sector(*c) + i, zeros); !r) return r.failure();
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

Result<void> FatVolume::erase_entry(Location where) {
    auto p = entry_bytes(where, true);
    if (!p) return p.failure();
    (*p)[0] = dirent::deleted;
    // Long-name parts in front of the entry belong to it.
    while (where.index > 0) {
        --where.index;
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
        if (attribute_mask & attr::volume_label) {
            if (e.is_label()) out.push_back(e);
            continue;
        }
        if (e.is_label()) continue;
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

Result<void> FatVolume::make_directory(std::string_view path) {
    if (auto w = writable(); !w) return w;
    auto parent = resolve_parent(path);
    if (!parent) return finish(Result<void>(parent.failure()));
    if (is_dot(parent->name)) return FatError::file_exists;
    auto existing = lookup(parent->dir, parent->name);
    if (!existing) return finish(Result<void>(existing.failure()));
    if (*existing) return finish(Result<void>(FatError::file_exists));

    auto c = allocate_cluster(0);
    if (!c) return finish(Result<void>(c.failure()));
    DateTime when = now();
    std::vector<std::uint8_t> first(512, 0);
    ShortName dot, dotdot;
    dot.bytes[0] = dotdot.bytes[0] = dotdot.bytes[1] = '.';
    auto self = make_record(dot, attr::directory, *c, 0, when);
    auto up = make_record(dotdot, attr::directory, parent->dir, 0, when);
    std::copy(self.begin(), self.end(), first.begin());
    std::copy(up.begin(), up.end(), first.begin() + dirent::size);
    std::vector<std::uint8_t> zeros(512, 0);
    for (std::uint32_t i = 0; i < info_.sectors_per_cluster; ++i) {
        if (auto r = write_direct(cluster_sector(*c) + i, i == 0 ? first : zeros); !r) {
            (void)free_chain(*c);
            return finish(r);
        }
    }
    auto entry = make_record(parent->name, attr::directory, *c, 0, when);
    if (auto added = add_entry(parent->dir, entry); !added) {
        (void)free_chain(*c);
        return finish(Result<void>(added.failure()));
    }
    return finish(Result<void>());
}

Result<void> FatVolume::remove_directory(std::string_view path) {
    if (auto w = writable(); !w) return w;
    auto found = resolve(path);
    if (!found) return finish(Result<void>(found.failure()));
    if (found->root || is_dot(found->entry.name)) return FatError::access_denied;
    if (!found->entry.is_directory()) return FatError::not_a_directory;
    std::uint16_t c = found->entry.first_cluster;
    if (!valid_cluster(c)) return FatError::corrupt;
    auto inside = entries(c);
    if (!inside) return finish(Result<void>(inside.failure()));
    for (auto& e : *inside)
        if (!is_dot(e.name)) return finish(Result<void>(FatError::directory_not_empty));
    if (auto r = free_chain(c); !r) return finish(r);
    return finish(erase_entry(found->where));
}

Result<void> FatVolume::remove(std::string_view path) {
    if (auto w = writable(); !w) return w;
    auto found = resolve(path);
    if (!found) return finish(Result<void>(found.failure()));
    const auto& e = found->entry;
    if (found->root || e.is_directory()) return FatError::access_denied;
    if (e.is_label()) return FatError::file_not_found;
    if ((e.attributes & attr::read_only) || is_open(found->where)) return FatError::access_denied;
    if (e.first_cluster != 0)
        if (auto r = free_chain(e.first_cluster); !r) return finish(r);
    return finish(erase_entry(found->where));
}

Result<void> FatVolume::rename(std::string_view from, std::string_view to) {
    if (auto w = writable(); !w) return w;
    auto src = resolve(from);
    if (!src) return finish(Result<void>(src.failure()));
    if (src->root || is_dot(src->entry.name)) return FatError::access_denied;
    auto dst = resolve_parent(to);
    if (!dst) return finish(Result<void>(dst.failure()));
    if (is_dot(dst->name)) return FatError::invalid_name;
    auto clash = lookup(dst->dir, dst->name);
    if (!clash) return finish(Result<void>(clash.failure()));
    if (*clash) return finish(Result<void>(FatError::file_exists));

    bool moving = dst->dir != src->where.dir_cluster;
    bool is_dir = src->entry.is_directory();
    if (moving && is_dir) {
        auto inside = is_ancestor(src->entry.first_cluster, dst->dir);
        if (!inside) return finish(Result<void>(inside.failure()));
        if (*inside) return FatError::access_denied;  // into itself
    }
    auto p = entry_bytes(src->where, false);
    if (!p) return finish(Result<void>(p.failure()));
    std::array<std::uint8_t, 32> record;
    std::copy_n(*p, record.size(), record.begin());
    std::copy(dst->name.bytes.begin(), dst->name.bytes.end(), record.begin());

    Location new_place;
    if (!moving) {
        // Same slot; any long name in front no longer fits the new name.
        if (auto r = erase_entry(src->where); !r) return finish(r);
        auto w = entry_bytes(src->where, true);
        if (!w) return finish(Result<void>(w.failure()));
        std::copy(record.begin(), record.end(), *w);
        new_place = src->where;
    } else {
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
    for (auto& [id, f] : files_)
        if (f.entry == src->where) f.entry = new_place;
    return finish(Result<void>());
}

Result<void> FatVolume::set_attributes(std::string_view path, std::uint8_t attributes) {
    if (auto w = writable(); !w) return w;
    auto found = resolve(path);
    if (!found) return finish(Result<void>(found.failure()));
    if (found->root || is_dot(found->entry.name)) return FatError::access_denied;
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
        text.erase(text.find_last_not_of(' ') + 1);
        return finish(Result<std::string>(text));
    }
    return finish(Result<std::string>(std::string()));
}

Result<void> FatVolume::set_label(std::string_view text) {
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
    if ((*boot)[bpb::boot_signature] == 0x29) {
        auto w = sector(0, true);
        if (!w) return finish(Result<void>(w.failure()));
        std::string_view stored = text.empty() ? std::string_view("NO NAME    ") : std::string_view(name.bytes.data(), 11);
        std::copy(stored.begin(), stored.end(), *w + bpb::label);
    }
    return finish(Result<void>());
}

// ---- Files ------------------------------------------------------------------------

bool FatVolume::is_open(Location where) const {
    return std::any_of(files_.begin(), files_.end(), [&](const auto& f) { return f.second.entry == where; });
}

Result<FatVolume::OpenFile*> FatVolume::handle(FileHandle file) {
    auto it = files_.find(file.id);
    if (it == files_.end()) return FatError::invalid_handle;
    return &it->second;
}

Result<const FatVolume::OpenFile*> FatVolume::handle(FileHandle file) const {
    auto it = files_.find(file.id);
    if (it == files_.end()) return FatError::invalid_handle;
    return &it->second;
}

Result<FileHandle> FatVolume::create(std::string_view path, std::uint8_t attributes) {
    return create_impl(path, attributes, false);
}

Result<FileHandle> FatVolume::create_new(std::string_view path, std::uint8_t attributes) {
    return create_impl(path, attributes, true);
}

Result<FileHandle> FatVolume::create_impl(std::string_view path, std::uint8_t attributes, bool must_be_new) {
    if (auto w = writable(); !w) return w.failure();
    if (attributes & (attr::volume_label | attr::directory | 0xC0)) return FatError::access_denied;
    attributes |= attr::archive;
    auto parent = resolve_parent(path);
    if (!parent) return finish(Result<FileHandle>(parent.failure()));
    if (is_dot(parent->name)) return FatError::access_denied;
    auto existing = lookup(parent->dir, parent->name);
    if (!existing) return finish(Result<FileHandle>(existing.failure()));

    OpenFile file;
    file.mode = OpenMode::read_write;
    file.modified = now();
    auto record = make_record(parent->name, attributes, 0, 0, file.modified);
    if (*existing) {
        const auto& e = **existing;
        Location where{parent->dir, e.index};
        if (must_be_new) return finish(Result<FileHandle>(FatError::file_exists));
        if (e.is_directory() || (e.attributes & attr::read_only) || is_open(where)) return FatError::access_denied;
        if (e.first_cluster != 0)
            if (auto r = free_chain(e.first_cluster); !r) return finish(Result<FileHandle>(r.failure()));
        auto p = entry_bytes(where, true);
        if (!p) return finish(Result<FileHandle>(p.failure()));
        std::copy(record.begin(), record.end(), *p);
        file.entry = where;
    } else {
        auto added = add_entry(parent->dir, record);
        if (!added) return finish(Result<FileHandle>(added.failure()));
        file.entry = *added;
    }
    FileHandle h{next_handle_++};
    files_.emplace(h.id, file);
    auto done = finish(Result<FileHandle>(h));
    if (!done) files_.erase(h.id);  // a failed write: the caller never gets the handle
    return done;
}

Result<FileHandle> FatVolume::open(std::string_view path, OpenMode mode) {
    auto found = resolve(path);
    if (!found) return finish(Result<FileHandle>(found.failure()));
    const auto& e = found->entry;
    if (found->root || e.is_directory()) return FatError::access_denied;
    if (e.is_label()) return FatError::file_not_found;
    if (mode != OpenMode::read && (e.attributes & attr::read_only)) return FatError::access_denied;
    OpenFile file;
    file.entry = found->where;
    file.first_cluster = e.first_cluster;
    file.size = e.size;
    file.mode = mode;
    file.modified = e.modified;
    FileHandle h{next_handle_++};
    files_.emplace(h.id, file);
    return finish(Result<FileHandle>(h));
}

Result<void> FatVolume::close(FileHandle file) {
    if (files_.erase(file.id) == 0) return FatError::invalid_handle;
    return {};
}

Result<std::uint32_t> FatVolume::size(FileHandle file) const {
    auto f = handle(file);
    if (!f) return f.failure();
    return (*f)->size;
}

Result<std::uint32_t> FatVolume::position(FileHandle file) const {
    auto f = handle(file);
    if (!f) return f.failure();
    return (*f)->position;
}

Result<DateTime> FatVolume::file_time(FileHandle file) const {
    auto f = handle(file);
    if (!f) return f.failure();
    return (*f)->modified;
}

Result<void> FatVolume::set_file_time(FileHandle file, DateTime when) {
    auto f = handle(file);
    if (!f) return f.failure();
    if (auto w = writable(); !w) return w;
    (*f)->modified = when;
    return finish(store_entry(**f));
}

Result<std::uint32_t> FatVolume::seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    auto f = handle(file);
    if (!f) return f.failure();
    std::int64_t base = origin == SeekOrigin::begin ? 0 : origin == SeekOrigin::current ? (*f)->position : (*f)->size;
    std::int64_t target = base + offset;
    if (target < 0 || target > std::int64_t{max_file_size}) return FatError::invalid_position;
    (*f)->position = static_cast<std::uint32_t>(target);
    return (*f)->position;
}

// The cluster holding byte index*cluster_size of the file; extend allocates
// missing clusters (the caller has checked there is room).
Result<std::uint16_t> FatVolume::cluster_at(OpenFile& file, std::uint32_t index, bool extend) {
    if (index >= info_.cluster_count) return extend ? FatError::disk_full : FatError::corrupt;
    if (file.first_cluster == 0) {
        if (!extend) return FatError::corrupt;
        auto c = allocate_cluster(0);
        if (!c) return c;
        file.first_cluster = *c;
        file.walk_index = 0;
        file.walk_cluster = *c;
    }
    if (file.walk_cluster == 0 || index < file.walk_index) {
        if (!valid_cluster(file.first_cluster)) return FatError::corrupt;
        file.walk_index = 0;
        file.walk_cluster = file.first_cluster;
    }
    while (file.walk_index < index) {
        auto next = next_cluster(file.walk_cluster);
        if (!next) return next;
        if (*next == 0) {
            if (!extend) return FatError::corrupt;  // the size claims more than the chain holds
            next = allocate_cluster(file.walk_cluster);
            if (!next) return next;
        }
        file.walk_cluster = *next;
        ++file.walk_index;
    }
    return file.walk_cluster;
}

Result<std::size_t> FatVolume::read(FileHandle file, std::span<std::uint8_t> out) {
    auto h = handle(file);
    if (!h) return h.failure();
    OpenFile& f = **h;
    if (f.mode == OpenMode::write) return FatError::access_denied;
    if (f.position >= f.size || out.empty()) return std::size_t{0};
    std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size(), f.size - f.position));
    std::uint32_t bpc = info_.bytes_per_cluster();
    std::uint32_t done = 0;
    std::vector<std::uint8_t> buffer(512);
    while (done < count) {
        std::uint32_t pos = f.position + done;
        auto c = cluster_at(f, pos / bpc, false);
        if (!c) return finish(Result<std::size_t>(c.failure()));
        std::uint32_t lba = cluster_sector(*c) + (pos % bpc) / 512;
        std::uint32_t offset = pos % 512;
        if (offset == 0 && count - done >= 512) {
            auto run = contiguous_sectors(f, pos, *c, (count - done) / 512, false);
            if (!run) return finish(Result<std::size_t>(run.failure()));
            if (auto r = read_direct(lba, out.subspan(done, std::size_t{*run} * 512)); !r)
                return finish(Result<std::size_t>(r.failure()));
            done += *run * 512;
            continue;
        }
        std::uint32_t n = std::min<std::uint32_t>(512 - offset, count - done);
        if (auto r = read_direct(lba, buffer); !r) return finish(Result<std::size_t>(r.failure()));
        std::copy_n(buffer.begin() + offset, n, out.begin() + done);
        done += n;
    }
    f.position += count;
    return finish(Result<std::size_t>(count));
}

// Fills [from, to) of the file with zeros, allocating as it goes.
Result<void> FatVolume::zero_range(OpenFile& f, std::uint32_t from, std::uint32_t to) {
    std::uint32_t bpc = info_.bytes_per_cluster();
    std::vector<std::uint8_t> buffer(512);
    for (std::uint32_t pos = from; pos < to;) {
        auto c = cluster_at(f, pos / bpc, true);
        if (!c) return c.failure();
        std::uint32_t lba = cluster_sector(*c) + (pos % bpc) / 512;
        std::uint32_t offset = pos % 512;
        std::uint32_t n = std::min<std::uint32_t>(512 - offset, to - pos);
        if (n == 512) {
            std::fill(buffer.begin(), buffer.end(), 0);
            if (auto r = write_direct(lba, buffer); !r) return r;
        } else {
            auto s = sector(lba, true);
            if (!s) return s.failure();
            std::fill_n(*s + offset, n, 0);
        }
        pos += n;
    }
    return {};
}

Result<std::size_t> FatVolume::write(FileHandle file, std::span<const std::uint8_t> in) {
    auto h = handle(file);
    if (!h) return h.failure();
    OpenFile& f = **h;
    if (f.mode == OpenMode::read) return FatError::access_denied;
    if (auto w = writable(); !w) return w.failure();
    if (in.empty()) return std::size_t{0};

    std::uint64_t bpc = info_.bytes_per_cluster();
    std::uint64_t have = (std::uint64_t{f.size} + bpc - 1) / bpc;
    std::uint64_t room = (have + free_clusters_) * bpc;
    std::uint64_t end = std::min<std::uint64_t>({std::uint64_t{f.position} + in.size(), room, max_file_size});
    if (end <= f.position) return FatError::disk_full;
    auto count = static_cast<std::uint32_t>(end - f.position);

    if (f.position > f.size)
        if (auto r = zero_range(f, f.size, f.position); !r) return finish(Result<std::size_t>(r.failure()));
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t pos = f.position + done;
        auto c = cluster_at(f, static_cast<std::uint32_t>(pos / bpc), true);
        if (!c) return finish(Result<std::size_t>(c.failure()));
        std::uint32_t lba = cluster_sector(*c) + static_cast<std::uint32_t>((pos % bpc) / 512);
        std::uint32_t offset = pos % 512;
        std::uint32_t n = std::min<std::uint32_t>(512 - offset, count - done);
        if (n == 512) {
            auto run = contiguous_sectors(f, pos, *c, (count - done) / 512, true);
            if (!run) return finish(Result<std::size_t>(run.failure()));
            n = *run * 512;
            if (auto r = write_direct(lba, in.subspan(done, n)); !r) return finish(Result<std::size_t>(r.failure()));
        } else {
            auto s = sector(lba, true);
            if (!s) return finish(Result<std::size_t>(s.failure()));
            std::copy_n(in.begin() + done, n, *s + offset);
        }
        done += n;
    }
    f.position += count;
    f.size = std::max(f.size, f.position);
    f.modified = now();
    if (auto r = store_entry(f); !r) return finish(Result<std::size_t>(r.failure()));
    return finish(Result<std::size_t>(std::size_t{count}));
}

Result<void> FatVolume::resize(OpenFile& f, std::uint32_t new_size) {
    std::uint32_t bpc = info_.bytes_per_cluster();
    std::uint32_t keep = static_cast<std::uint32_t>((std::uint64_t{new_size} + bpc - 1) / bpc);
    if (new_size < f.size) {
        if (keep == 0) {
            if (f.first_cluster != 0)
                if (auto r = free_chain(f.first_cluster); !r) return r;
            f.first_cluster = 0;
        } else {
            auto last = cluster_at(f, keep - 1, false);
            if (!last) return last.failure();
            auto next = fat_entry(*last);
            if (!next) return next.failure();
            if (auto r = set_fat_entry(*last, 0xFFFF); !r) return r;
            if (!is_end(*next)) {
                if (!valid_cluster(*next)) return FatError::corrupt;
                if (auto r = free_chain(*next); !r) return r;
            }
        }
        f.walk_index = 0;
        f.walk_cluster = 0;
    } else if (new_size > f.size) {
        std::uint32_t have = static_cast<std::uint32_t>((std::uint64_t{f.size} + bpc - 1) / bpc);
        if (keep - have > free_clusters_) return FatError::disk_full;
        if (auto r = zero_range(f, f.size, new_size); !r) return r;
    }
    f.size = new_size;
    return {};
}

Result<void> FatVolume::truncate(FileHandle file) {
    auto h = handle(file);
    if (!h) return h.failure();
    OpenFile& f = **h;
    if (f.mode == OpenMode::read) return FatError::access_denied;
    if (auto w = writable(); !w) return w;
    if (auto r = resize(f, f.position); !r) return finish(r);
    f.modified = now();
    return finish(store_entry(f));
}

Result<void> FatVolume::store_entry(OpenFile& f) {
    auto p = entry_bytes(f.entry, true);
    if (!p) return p.failure();
    std::span<std::uint8_t> record(*p, dirent::size);
    layout::put32(record, dirent::file_size, f.size);
    layout::put16(record, dirent::first_cluster, f.first_cluster);
    layout::put16(record, dirent::time, f.modified.dos_time());
    layout::put16(record, dirent::date, f.modified.dos_date());
    record[dirent::attributes] |= attr::archive;
    // Other handles on the same file see the new chain and size.
    for (auto& [id, other] : files_) {
        if (&other == &f || !(other.entry == f.entry)) continue;
        other.first_cluster = f.first_cluster;
        other.size = f.size;
        other.modified = f.modified;
        other.walk_index = 0;
        other.walk_cluster = 0;
    }
    return {};
}

Result<std::vector<std::uint8_t>> FatVolume::read_file(std::string_view path) {
    auto h = open(path, OpenMode::read);
    if (!h) return h.failure();
    auto n = size(*h);
    // A size no chain on this volume could hold is damage, not a reason to allocate.
    if (*n > std::uint64_t{info_.cluster_count} * info_.bytes_per_cluster()) {
        (void)close(*h);
        return FatError::corrupt;
    }
    std::vector<std::uint8_t> data(*n);
    auto got = read(*h, data);
    (void)close(*h);
    if (!got) return got.failure();
    data.resize(*got);
    return data;
}

Result<void> FatVolume::write_file(std::string_view path, std::span<const std::uint8_t> data,
                                   std::uint8_t attributes) {
    auto h = create(path, attributes & ~attr::read_only);
    if (!h) return h.failure();
    auto wrote = write(*h, data);
    (void)close(*h);
    if (!wrote) return wrote.failure();
    if (*wrote < data.size()) return FatError::disk_full;
    if (attributes & attr::read_only) return set_attributes(path, attributes | attr::archive);
    return {};
}

}  // namespace slotdisk::fat
