// The FAT: reading and writing entries (FAT12 packs two in three bytes),
// walking chains, allocating and freeing clusters.

#include "volume_parts.hpp"

#include <algorithm>
#include <vector>

namespace slotdisk::fat {

// Numbering starts at 2, so a volume with 100 clusters uses 2 to 101. Values read from disk are
// checked here before they are followed.
bool FatVolume::valid_cluster(std::uint16_t cluster) const {
    return cluster >= 2 && cluster <= info_.cluster_count + 1;
}

// A range of values marks the end of a chain, not just the one that allocate_cluster writes.
bool FatVolume::is_end(std::uint16_t value) const {
    return info_.type == FatType::fat12 ? value >= 0xFF8 : value >= 0xFFF8;
}

// The cluster must be at least 2, or the subtraction wraps. With data at sector 100 and 4 sectors
// per cluster, cluster 5 starts at 112.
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
    // A FAT12 entry takes one and a half bytes. Clusters 4 and 5 start at offsets 6 and 7 and
    // share byte 7: the even one uses the low 12 bits of its pair, the odd one the high 12.
    // Cluster 341 starts at 511, the last byte of a sector.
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
    // Replaces only the bits outside keep_mask, so the neighbour's half of a shared byte survives.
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
    // Cuts the general end mark 0xFFFF down to 0xFFF. Storing 0xABC for cluster 5 then puts C in
    // the high half of byte 7 and 0xAB in byte 8.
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
    // End marks lie outside the valid range, so they must be tested first. Zero can signal the end
    // because no valid cluster has that number; a free entry inside a chain is corrupt.
    if (is_end(*v)) return std::uint16_t{0};
    if (!valid_cluster(*v)) return FatError::corrupt;
    return v;
}

Result<void> FatVolume::count_free() {
    // The whole table at once: an entry at a time costs a cache lookup per
    // byte, and every mount counts.
    const std::uint32_t last = info_.cluster_count + 1;
    // Room up to the second byte of the last entry: for last = 5, FAT12 needs 5 + 2 + 2 = 9 bytes,
    // offsets 0 to 8.
    const std::uint32_t bytes = info_.type == FatType::fat12 ? last + last / 2u + 2 : last * 2u + 2;
    std::vector<std::uint8_t> table;
    table.reserve(bytes + 512);
    for (std::uint32_t at = 0; at < bytes; at += 512) {
        auto s = sector(info_.reserved_sectors + at / 512, false);
        if (!s) return s.failure();
        table.insert(table.end(), *s, *s + 512);
    }
    // Reset only after the whole table has been read, so a disk error leaves the former count.
    free_clusters_ = 0;
    for (std::uint32_t c = 2; c <= last; ++c) {
        std::uint16_t v;
        if (info_.type == FatType::fat16) {
            v = static_cast<std::uint16_t>(table[c * 2] | table[c * 2 + 1] << 8);
        } else {
            const std::uint32_t o = c + c / 2;
            v = static_cast<std::uint16_t>(table[o] | table[o + 1] << 8);
            v = (c & 1) ? static_cast<std::uint16_t>(v >> 4) : (v & 0xFFF);
        }
        if (v == 0) ++free_clusters_;
    }
    return {};
}

// Takes the next free cluster and marks it as a chain end. A previous of 0 starts a new chain;
// otherwise that cluster is linked to the new one.
Result<std::uint16_t> FatVolume::allocate_cluster(std::uint16_t previous) {
    if (free_clusters_ == 0) return FatError::disk_full;
    std::uint32_t count = info_.cluster_count;
    std::uint32_t start = valid_cluster(next_free_hint_) ? next_free_hint_ - 2u : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The search starts at the hint and wraps: with 100 clusters and hint 101, it tries 101,
        // then 2.
        auto c = static_cast<std::uint16_t>(2 + (start + i) % count);
        auto v = fat_entry(c);
        if (!v) return v.failure();
        if (*v != 0) continue;
        // The end mark is set before the link, so the longer chain is already closed when previous
        // points to it.
        if (auto r = set_fat_entry(c, 0xFFFF); !r) return r.failure();
        if (previous != 0)
            if (auto r = set_fat_entry(previous, c); !r) return r.failure();
        --free_clusters_;
        next_free_hint_ = static_cast<std::uint16_t>(c + 1);
        return c;
    }
    // The full scan found nothing, so the count was too high; zero spares the next call the
    // search.
    free_clusters_ = 0;
    return FatError::disk_full;
}

Result<void> FatVolume::free_chain(std::uint16_t first) {
    released_ = true;
    if (undo_) undo_->released = true;
    std::uint16_t c = first;
    for (std::uint32_t steps = 0; steps <= info_.cluster_count; ++steps) {
        if (!valid_cluster(c)) return FatError::corrupt;
        // The link is read before the entry is cleared, since clearing it loses the way to the
        // rest.
        auto next = fat_entry(c);
        if (!next) return next.failure();
        if (*next == 0) return FatError::corrupt;  // free in the middle of a chain: a loop or damage
        if (auto r = set_fat_entry(c, 0); !r) return r;
        // The cap keeps the count from exceeding the number of clusters.
        free_clusters_ = std::min(free_clusters_ + 1, info_.cluster_count);
        if (is_end(*next)) return {};
        c = *next;
    }
    return FatError::corrupt;
}
}  // namespace slotdisk::fat
