// The sector cache: 64 sectors, least recently used out first; a FAT sector
// goes to every FAT copy when written. A changed sector stays until the end
// of its operation (the cache grows past 64 rather than write it early), so
// flush() alone orders the writes. Each operation keeps what it changed as it
// was before, to undo a failure.

#include "volume_parts.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace slotdisk::fat {

using disk::DiskStatus;

namespace {

constexpr std::size_t cache_capacity = 64;
constexpr std::uint32_t no_sector = std::numeric_limits<std::uint32_t>::max();

}  // namespace

FatVolume::FatVolume(disk::BlockDevice& device, VolumeInfo info, Clock clock)
    : device_(&device), info_(info), clock_(std::move(clock)) {
    cache_.reserve(cache_capacity);
}

void FatVolume::discard_cache() {
    cache_.clear();
    given_up_.clear();
    last_hit_ = 0;
}

void FatVolume::discard_clean_sectors() {
    std::erase_if(cache_, [](const CachedSector& s) { return !s.dirty; });
    last_hit_ = 0;
}

bool FatVolume::has_unwritten_sectors() const {
    return !given_up_.empty() ||
           std::any_of(cache_.begin(), cache_.end(), [](const CachedSector& s) { return s.dirty; });
}

Result<void> FatVolume::write_back() {
    if (auto r = flush(); !r) return r;
    return send_given_up();
}

// Sent in the order flush() gives them; the cache read since may hold what
// they replace, so it is read afresh.
Result<void> FatVolume::send_given_up() {
    if (given_up_.empty()) return {};
    std::vector<CachedSector> owed = std::move(given_up_);
    given_up_.clear();
    cache_.clear();
    last_hit_ = 0;
    cache_.insert(cache_.end(), owed.begin(), owed.end());
    released_ = given_up_released_;
    if (auto r = flush(); !r) {
        given_up_ = std::move(owed);
        cache_.clear();
        released_ = false;
        return r;
    }
    cache_.clear();
    (void)count_free();
    return {};
}

bool FatVolume::ignore_last_fault() {
    if (!last_refused_ || !last_refused_->file_data) return false;
    auto& ignored = last_refused_->write ? ignored_writes_ : ignored_reads_;
    for (std::uint32_t i = 0; i < last_refused_->count; ++i) ignored.insert(last_refused_->lba + i);
    last_refused_.reset();
    return true;
}

void FatVolume::forget_ignored() {
    ignored_reads_.clear();
    ignored_writes_.clear();
    last_refused_.reset();
}

namespace {

// Whether a run of sectors has one in `set`.
bool any_in(const std::set<std::uint32_t>& set, std::uint32_t lba, std::uint32_t count) {
    auto it = set.lower_bound(lba);
    return it != set.end() && *it - lba < count;
}

}  // namespace

disk::DiskStatus FatVolume::device_read(std::uint32_t lba, std::span<std::uint8_t> out, bool file_data) {
    const auto count = static_cast<std::uint32_t>(out.size() / 512);
    if (!any_in(ignored_reads_, lba, count)) {
        const auto st = device_->read(lba, out);
        if (st != DiskStatus::ok) last_refused_ = Refused{lba, count, false, file_data};
        return st;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ignored_reads_.count(lba + i)) continue;  // the buffer keeps what it holds
        if (auto st = device_read(lba + i, out.subspan(std::size_t{i} * 512, 512), file_data); st != DiskStatus::ok)
            return st;
    }
    return DiskStatus::ok;
}

disk::DiskStatus FatVolume::device_write(std::uint32_t lba, std::span<const std::uint8_t> in, bool file_data) {
    const auto count = static_cast<std::uint32_t>(in.size() / 512);
    if (!any_in(ignored_writes_, lba, count)) {
        const auto st = device_->write(lba, in);
        if (st != DiskStatus::ok) last_refused_ = Refused{lba, count, true, file_data};
        else ++device_writes_;
        return st;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ignored_writes_.count(lba + i)) continue;
        if (auto st = device_write(lba + i, in.subspan(std::size_t{i} * 512, 512), file_data); st != DiskStatus::ok)
            return st;
    }
    return DiskStatus::ok;
}

void FatVolume::give_up_unwritten() {
    // Kept aside, no longer in the way: the disk may take them later (the
    // same diskette back, the fault gone), as long as nothing else was
    // written meanwhile. The earliest copy of a sector is the one owed.
    if (given_up_.empty()) given_up_released_ = released_;
    for (auto& s : cache_) {
        if (!s.dirty) continue;
        const bool known = std::any_of(given_up_.begin(), given_up_.end(),
                                       [&](const CachedSector& g) { return g.lba == s.lba; });
        if (!known) given_up_.push_back(std::move(s));
    }
    cache_.clear();
    last_hit_ = 0;
    released_ = false;
    (void)count_free();  // the FAT as the disk holds it
    for (auto& [id, f] : files_) {
        f.walk_index = 0;
        f.walk_cluster = 0;
    }
}

FatVolume::Operation::Operation(FatVolume& volume) : volume_(volume), exceptions_(std::uncaught_exceptions()) {
    // What an earlier failure still owes goes out first, in its own order.
    // Refused a second time, it is set aside: carried on in the cache it
    // would fail every later call, reads too, so the volume goes on as the
    // disk is, trying it again before each call.
    if (volume_.has_unwritten_sectors() && !volume_.flush()) volume_.give_up_unwritten();
    (void)volume_.send_given_up();
    volume_.writes_at_start_ = volume_.device_writes_;
    volume_.undo_.emplace(Undo{volume.free_clusters_, volume.next_free_hint_, volume.files_, {}, false});
}

FatVolume::Operation::~Operation() {
    // Unwinding (the power went): nothing more reaches the device.
    if (volume_.undo_) volume_.roll_back(std::uncaught_exceptions() <= exceptions_);
}

void FatVolume::remember(const CachedSector& s) {
    if (!undo_) return;
    undo_->sectors.try_emplace(s.lba, Undo::Before{s.data, s.dirty, s.directory, false});
}

void FatVolume::roll_back(bool write) {
    if (!undo_) {
        if (write) (void)flush();  // what earlier operations still owe
        return;
    }
    Undo undo = std::move(*undo_);
    undo_.reset();
    free_clusters_ = undo.free_clusters;
    next_free_hint_ = undo.next_free_hint;
    files_ = std::move(undo.files);
    bool sent = false;
    for (auto& [undone_lba, before] : undo.sectors) {
        const auto lba = undone_lba;
        auto it = std::find_if(cache_.begin(), cache_.end(), [lba](const CachedSector& s) { return s.lba == lba; });
        CachedSector& s = it != cache_.end() ? *it : cache_.emplace_back();
        s.lba = lba;
        s.data = std::move(before.data);
        s.directory = before.directory;
        s.dirty = before.dirty || before.sent;
        s.last_use = ++use_counter_;
        sent = sent || before.sent;
    }
    last_hit_ = 0;
    // What reached the device goes back in the reverse order of the way out.
    // When the device still refuses, the order holds for the next try.
    released_ = sent && !undo.released;
    if (sent && write) (void)flush();
}

Result<void> FatVolume::write_sector_out(std::uint32_t lba, std::span<const std::uint8_t> data, bool file_data) {
    if (undo_)
        if (auto it = undo_->sectors.find(lba); it != undo_->sectors.end()) it->second.sent = true;
    // Only the first FAT copy is ever read or cached; the others follow it.
    bool in_fat = lba >= info_.reserved_sectors && lba < info_.reserved_sectors + info_.sectors_per_fat;
    unsigned copies = in_fat ? info_.fat_count : 1;
    for (unsigned k = 0; k < copies; ++k) {
        auto st = device_write(lba + k * info_.sectors_per_fat, data, file_data && !in_fat);
        if (st != DiskStatus::ok) return failure_from(st);
    }
    return {};
}

Result<std::uint8_t*> FatVolume::sector(std::uint32_t lba, bool for_write, bool directory) {
    if (lba >= info_.total_sectors) return FatError::corrupt;
    auto hit = [&](CachedSector& s) {
        if (for_write) remember(s);
        s.last_use = ++use_counter_;
        s.dirty = s.dirty || for_write;
        // A freed directory cluster may come back as file data.
        if (directory) s.directory = true;
        else if (for_write && s.lba >= info_.first_data_sector) s.directory = false;
        return s.data.data();
    };
    if (last_hit_ < cache_.size() && cache_[last_hit_].lba == lba) return hit(cache_[last_hit_]);
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        if (cache_[i].lba != lba) continue;
        last_hit_ = i;
        return hit(cache_[i]);
    }
    // The least recently used clean sector makes room; changed ones wait for flush().
    CachedSector* slot = nullptr;
    if (cache_.size() >= cache_capacity) {
        for (auto& s : cache_)
            if (!s.dirty && (!slot || s.last_use < slot->last_use)) slot = &s;
    }
    if (!slot) {
        slot = &cache_.emplace_back();
        slot->data.resize(512);
    }
    slot->lba = no_sector;
    slot->dirty = false;
    const bool is_directory = directory || (lba >= info_.first_root_sector && lba < info_.first_data_sector);
    // Only a file's partial sector read before it is changed can be passed
    // over; a directory sector may be read here without saying so.
    const bool file_data = for_write && !is_directory && lba >= info_.first_data_sector;
    if (auto st = device_read(lba, slot->data, file_data); st != DiskStatus::ok) return failure_from(st);
    slot->lba = lba;
    slot->directory = is_directory;
    if (for_write) remember(*slot);
    slot->dirty = for_write;
    slot->last_use = ++use_counter_;
    last_hit_ = std::size_t(slot - cache_.data());
    return slot->data.data();
}

Result<void> FatVolume::flush() {
    // File data, then FAT and directory in the order that keeps every entry
    // pointing at clusters the FAT holds for it (see the header).
    const bool released = std::exchange(released_, false);
    auto rank = [&](const CachedSector& s) {
        const bool in_fat = s.lba >= info_.reserved_sectors && s.lba < info_.first_root_sector;
        if (!in_fat && !s.directory) return 0;
        return in_fat == released ? 2 : 1;
    };
    std::vector<CachedSector*> dirty;
    for (auto& s : cache_)
        if (s.dirty) dirty.push_back(&s);
    std::sort(dirty.begin(), dirty.end(), [&](auto* a, auto* b) {
        const int ra = rank(*a), rb = rank(*b);
        return ra != rb ? ra < rb : a->lba < b->lba;
    });
    for (auto* s : dirty) {
        if (auto r = write_sector_out(s->lba, s->data, rank(*s) == 0 && s->lba >= info_.first_data_sector); !r) {
            released_ = released;  // the rest goes out in the same order later
            return r;
        }
        s->dirty = false;
    }
    if (cache_.size() > cache_capacity) {
        // Back to size, keeping the sectors used last.
        std::sort(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) { return a.last_use > b.last_use; });
        cache_.resize(cache_capacity);
        last_hit_ = 0;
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
        if (auto st = device_read(lba, out, true); st != DiskStatus::ok) return failure_from(st);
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
            if (auto st = device_read(lba + i, part, true); st != DiskStatus::ok) return failure_from(st);
    }
    return {};
}

Result<void> FatVolume::write_direct(std::uint32_t lba, std::span<const std::uint8_t> in, bool file_data) {
    const auto count = static_cast<std::uint32_t>(in.size() / 512);
    if (lba >= info_.total_sectors || count > info_.total_sectors - lba) return FatError::corrupt;
    for (auto& s : cache_) {
        if (s.lba >= lba && s.lba - lba < count) {
            remember(s);
            if (undo_) undo_->sectors.at(s.lba).sent = true;
            auto part = in.subspan(std::size_t{s.lba - lba} * 512, 512);
            std::copy(part.begin(), part.end(), s.data.begin());
            s.dirty = false;
        }
    }
    // Runs of file data never reach into the FAT, which alone has copies.
    if (count > 1) {
        if (auto st = device_write(lba, in, file_data); st != DiskStatus::ok) return failure_from(st);
        return {};
    }
    return write_sector_out(lba, in, file_data);
}
}  // namespace slotdisk::fat
