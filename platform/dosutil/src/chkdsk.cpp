// CHKDSK: checks a volume's FAT against its directories, says what is wrong
// in DOS's words, mends it with /F, and sums up the volume and the memory DOS
// has free.
//
// It works on the sectors themselves, below the file system driver, since
// what it looks at is exactly what that driver trusts: chains that loop,
// leave the volume or are shared, sizes that do not fit their chains, and
// directories that are their own ancestors. Without /F every correction is
// made in memory only, so the summary shows the volume as it would be.

#include "common.hpp"
#include "keys.hpp"
#include "volumes.hpp"

#include <array>
#include <map>
#include <set>

namespace slotdisk::dosutil::detail {
namespace {

using disk::sector_size;

// The FAT as CHKDSK works on it: every copy is read, the first whose
// reserved entries are sound is the one worked on, and /F writes it back to
// every copy.
class FatTable {
public:
    // Gives nothing when the volume has no FAT copy or when any sector of any copy cannot be read.
    static std::optional<FatTable> load(disk::BlockDevice& device, const fat::VolumeInfo& info) {
        FatTable t;
        t.info_ = info;
        const std::size_t bytes = std::size_t(info.sectors_per_fat) * sector_size;
        for (std::uint32_t copy = 0; copy < info.fat_count; ++copy) {
            std::vector<std::uint8_t> table(bytes);
            for (std::uint32_t s = 0; s < info.sectors_per_fat; ++s)
                if (device.read(info.reserved_sectors + copy * info.sectors_per_fat + s,
                                std::span(table).subspan(s * sector_size, sector_size)) != disk::DiskStatus::ok)
                    return std::nullopt;
            t.copies_.push_back(std::move(table));
        }
        if (t.copies_.empty()) return std::nullopt;
        // If no copy has sound reserved entries, chosen_ stays 0 and the first copy is worked on.
        for (std::size_t copy = 0; copy < t.copies_.size(); ++copy)
            if (t.reserved_entries_sound(t.copies_[copy])) {
                t.chosen_ = copy;
                break;
            }
        // Corrections go into bytes_, while copies_ stays as read, so the copies can still be
        // compared with what the disk holds.
        t.bytes_ = t.copies_[t.chosen_];
        return t;
    }
    bool fat16() const { return info_.type == fat::FatType::fat16; }
    // Clusters are numbered from 2, so a volume of 100 clusters ends at cluster 101.
    std::uint32_t last() const { return info_.cluster_count + 1; }
    bool valid(std::uint32_t n) const { return n >= 2 && n <= last(); }
    std::uint16_t end_mark() const { return fat16() ? 0xFFFF : 0x0FFF; }
    bool is_end(std::uint16_t v) const { return v >= (fat16() ? 0xFFF8 : 0x0FF8); }
    bool is_bad(std::uint16_t v) const { return v == (fat16() ? 0xFFF7 : 0x0FF7); }

    // An entry past the end of the table reads as 0, that is, as free.
    std::uint16_t entry(std::uint32_t n) const { return entry_of(bytes_, n); }
    void set(std::uint32_t n, std::uint16_t v) {
        // The index of the entry's last byte. Entry 5 occupies bytes 10 and 11 in a FAT16, and
        // parts of bytes 7 and 8 in a FAT12.
        const std::size_t end = fat16() ? std::size_t(n) * 2 + 1 : std::size_t(n) * 3 / 2 + 1;
        if (end >= bytes_.size() || entry(n) == v) return;  // past a FAT too short for its clusters
        changed_ = true;
        if (fat16()) {
            const std::size_t at = std::size_t(n) * 2;
            bytes_[at] = std::uint8_t(v);
            bytes_[at + 1] = std::uint8_t(v >> 8);
            return;
        }
        // Two 12-bit entries share three bytes, so the neighbour's four bits must be kept. Setting
        // entry 3 to ABCh reads the pair at byte 4, keeps its low nibble (say 5, part of entry 2)
        // and stores ABC5h. An even entry keeps the top nibble instead.
        const std::size_t at = std::size_t(n) * 3 / 2;
        std::uint16_t pair = std::uint16_t(bytes_[at] | (bytes_[at + 1] << 8));
        pair = (n & 1) ? std::uint16_t((pair & 0x000F) | (v << 4)) : std::uint16_t((pair & 0xF000) | (v & 0x0FFF));
        bytes_[at] = std::uint8_t(pair);
        bytes_[at + 1] = std::uint8_t(pair >> 8);
    }

    // Entry 0 holds the media byte with the other bits set, entry 1 an end
    // mark (a FAT16's top two bits may carry the volume's clean flags).
    std::uint16_t media_entry() const { return std::uint16_t((fat16() ? 0xFF00 : 0x0F00) | info_.media_byte); }
    bool reserved_entries_sound(const std::vector<std::uint8_t>& table) const {
        const std::uint16_t second = entry_of(table, 1);
        // Entry 0 must match exactly. For a FAT16 the two flag bits of entry 1 are forced on
        // before the test, so 3FFFh counts as FFFFh and passes.
        return entry_of(table, 0) == media_entry() &&
               (fat16() ? (second | 0xC000) >= 0xFFF8 : second >= 0x0FF8);
    }
    // Copies (numbered from 1) whose reserved entries are wrong.
    std::vector<std::size_t> copies_without_media() const {
        std::vector<std::size_t> out;
        for (std::size_t copy = 0; copy < copies_.size(); ++copy)
            if (!reserved_entries_sound(copies_[copy])) out.push_back(copy + 1);
        return out;
    }
    // The copy worked on (from 1), and the copies whose entries for the
    // volume's clusters differ from it.
    std::size_t chosen_copy() const { return chosen_ + 1; }
    std::vector<std::size_t> copies_differing() const {
        std::vector<std::size_t> out;
        for (std::size_t copy = 0; copy < copies_.size(); ++copy) {
            if (copy == chosen_) continue;
            // Starts at 0, so a copy that differs just in its reserved entries is listed too.
            // Bytes behind the last cluster's entry are not compared.
            for (std::uint32_t n = 0; n <= last(); ++n)
                if (entry_of(copies_[copy], n) != entry_of(copies_[chosen_], n)) {
                    out.push_back(copy + 1);
                    break;
                }
        }
        return out;
    }
    // Sound reserved entries, and every copy made equal to the one worked on.
    void mend_copies() {
        set(0, media_entry());
        // Entry 0 has just been set, so if the test still fails, entry 1 is the cause. An entry 1
        // that is already sound keeps its flag bits.
        if (!reserved_entries_sound(bytes_)) set(1, end_mark());
        // set() notices changes to the working table but not stale copies on the disk. Without
        // this, a good working table would leave changed_ false and the bad copies would never be
        // rewritten.
        if (!copies_differing().empty() || chosen_ != 0) changed_ = true;
    }
    bool changed() const { return changed_; }
    // Every copy; false when one cannot be written.
    bool save(disk::BlockDevice& device) const {
        bool ok = true;
        // The write stands to the left of "&& ok", so it is still carried out after an earlier
        // failure and as much as possible of each copy reaches the disk.
        for (std::uint32_t copy = 0; copy < info_.fat_count; ++copy)
            for (std::uint32_t s = 0; s < info_.sectors_per_fat; ++s)
                ok = device.write(info_.reserved_sectors + copy * info_.sectors_per_fat + s,
                                  std::span(bytes_).subspan(s * sector_size, sector_size)) == disk::DiskStatus::ok &&
                     ok;
        return ok;
    }

private:
    // Decodes one entry from any copy. In a FAT12 the bytes C5h ABh at offset 4 form the pair
    // ABC5h; entry 3 is odd and takes its upper 12 bits, ABCh, while an even entry takes the lower
    // 12.
    std::uint16_t entry_of(const std::vector<std::uint8_t>& table, std::uint32_t n) const {
        if (fat16()) {
            const std::size_t at = std::size_t(n) * 2;
            return at + 1 < table.size() ? std::uint16_t(table[at] | (table[at + 1] << 8)) : 0;
        }
        const std::size_t at = std::size_t(n) * 3 / 2;
        if (at + 1 >= table.size()) return 0;
        const std::uint16_t pair = std::uint16_t(table[at] | (table[at + 1] << 8));
        return (n & 1) ? std::uint16_t(pair >> 4) : std::uint16_t(pair & 0x0FFF);
    }

    fat::VolumeInfo info_;
    std::vector<std::vector<std::uint8_t>> copies_;
    std::size_t chosen_ = 0;
    std::vector<std::uint8_t> bytes_;
    bool changed_ = false;
};

// Directory sectors, read once and kept with the changes made to them.
class DirectorySectors {
public:
    explicit DirectorySectors(disk::BlockDevice& device) : device_(device) {}
    // Gives a pointer into the cache, or null when the sector cannot be read. The pointer stays
    // good while other sectors are loaded, since a map does not move its elements and the data is
    // not resized. Changes made through it reach the disk only after mark_changed().
    std::uint8_t* sector(std::uint32_t lba) {
        auto it = sectors_.find(lba);
        if (it == sectors_.end()) {
            std::vector<std::uint8_t> data(sector_size);
            if (device_.read(lba, data) != disk::DiskStatus::ok) return nullptr;
            it = sectors_.emplace(lba, Cached{std::move(data), false}).first;
        }
        return it->second.data.data();
    }
    // The sector must have been loaded through sector() before; at() throws for an unknown one.
    void mark_changed(std::uint32_t lba) { sectors_.at(lba).changed = true; }
    // Writes the changed sectors in rising order and carries on after a failure, so one bad sector
    // does not hold back the others.
    bool save() {
        bool ok = true;
        for (auto& [lba, s] : sectors_)
            if (s.changed) ok = device_.write(lba, s.data) == disk::DiskStatus::ok && ok;
        return ok;
    }

private:
    struct Cached {
        std::vector<std::uint8_t> data;
        bool changed;
    };
    disk::BlockDevice& device_;
    std::map<std::uint32_t, Cached> sectors_;
};

// FAT fields are little-endian. Going byte by byte works at odd addresses and on a host of either
// byte order.
std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) { return std::uint32_t(get16(p)) | (std::uint32_t(get16(p + 2)) << 16); }
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, std::uint16_t(v));
    put16(p + 2, std::uint16_t(v >> 16));
}

// Where a directory entry lives.
struct Slot {
    std::uint32_t lba = 0;
    std::uint16_t offset = 0;
};

// Turns the space-padded 8 + 3 field into a readable name: "README  TXT" becomes "README.TXT", and
// an empty extension gets no dot.
std::string entry_name(const std::uint8_t* e) {
    std::string base(reinterpret_cast<const char*>(e), 8), ext(reinterpret_cast<const char*>(e + 8), 3);
    // E5h in the first byte marks a deleted entry, so a name that really begins with that
    // character is stored with 05h in its place.
    if (!base.empty() && base[0] == 0x05) base[0] = char(0xE5);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// Totals gathered during the directory walk. The byte counts are whole clusters in use, not file
// lengths.
struct Summary {
    std::uint64_t hidden_bytes = 0, directory_bytes = 0, user_bytes = 0;
    unsigned hidden_files = 0, directories = 0, user_files = 0;
};

std::string label_line(const std::string& name, const fat::FileTime& t) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Hour 0 becomes 12 with "a", 12 stays 12 with "p", and 13 becomes 1 with "p".
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char buffer[96];
    // The month comes from the disk and may lie outside 1 to 12; it is clamped so that it cannot
    // index past the table.
    std::snprintf(buffer, sizeof buffer, "Volume %-11s created %s %d, %d %d:%02d%c\r\n", name.c_str(),
                  std::string(months[std::clamp(int(t.month), 1, 12) - 1]).c_str(), t.day, t.year, hour12, t.minute,
                  t.hour < 12 ? 'a' : 'p');
    return buffer;
}

// Runs the checks over one FAT table and one sector cache, both in memory. The order matters:
// check_directories() fills owner_, check_lost_chains() relies on it, and write_back() comes after
// both. summary() and table() give the corrected state once the checks are done.
class Checker {
public:
    Checker(dos::Process& p, disk::BlockDevice& device, const fat::VolumeInfo& info, FatTable table, int letter,
            bool fix)
        : p_(p), device_(device), info_(info), table_(std::move(table)), dirs_(device), letter_(letter), fix_(fix) {}

    // The label comes first, as DOS shows it above any error.
    void show_label() {
        for (std::uint32_t lba = info_.first_root_sector; lba < info_.first_data_sector; ++lba) {
            const std::uint8_t* sector = dirs_.sector(lba);
            if (!sector) return;
            for (std::uint16_t offset = 0; offset < sector_size; offset += 32) {
                const std::uint8_t* e = sector + offset;
                if (e[0] == 0x00) return;
                // A long-name entry's attribute also has the volume label bit set, so it must be
                // ruled out before that bit is tested.
                if (e[0] == 0xE5 || e[11] == fat::attr::long_name || !(e[11] & fat::attr::volume_label)) continue;
                std::string name = entry_name(e);
                // A label is one run of 11 characters, but entry_name() splits it as 8 + 3:
                // "SLOTDISKONE" comes back as "SLOTDISK.ONE", and the dot is taken out again.
                std::erase(name, '.');
                p_.print(label_line(name, fat::FileTime::from_dos(get16(e + 24), get16(e + 22))));
                return;
            }
        }
    }

    // The FAT's own structure: the media byte and end mark in entries 0 and 1
    // of every copy, and copies equal to each other. Without them other
    // systems give up on the volume, so they are errors, not details.
    void check_fat_copies() {
        // The problems are collected before anything is printed, so sound copies produce no output
        // and do not count as an error.
        std::vector<std::string> problems;
        for (const std::size_t copy : table_.copies_without_media())
            problems.push_back("FAT " + std::to_string(copy) + " lacks its media entries");
        for (const std::size_t copy : table_.copies_differing())
            problems.push_back("FAT " + std::to_string(copy) + " differs from FAT " +
                               std::to_string(table_.chosen_copy()));
        if (problems.empty()) return;
        error_header();
        p_.print("File allocation table bad, drive " + drive_name(letter_) + "\r\n");
        for (const auto& problem : problems) p_.print("   " + problem + "\r\n");
        table_.mend_copies();
    }

    // Cluster 0 stands for the root, which is also its own parent here.
    void check_directories() { check_directory(drive_name(letter_) + "\\", 0, 0, 0); }

    // Used clusters that no file owns, in chains; asks what to do with them.
    void check_lost_chains(KeyInput& input) {
        std::set<std::uint32_t> lost;
        // A cluster is lost when its entry is neither free nor bad and the directory walk gave it
        // no owner. Before that walk, every used cluster would look lost.
        for (std::uint32_t c = 2; c <= table_.last(); ++c) {
            const std::uint16_t v = table_.entry(c);
            if (v != 0 && !table_.is_bad(v) && !owner_.contains(c)) lost.insert(c);
        }
        if (lost.empty()) return;
        // What the lost entries point to. A lost cluster that is not in this set has no
        // predecessor and is therefore the head of a chain.
        std::set<std::uint32_t> pointed;
        for (auto c : lost) pointed.insert(table_.entry(c));
        std::vector<std::vector<std::uint32_t>> chains;
        std::set<std::uint32_t> taken;
        auto follow = [&](std::uint32_t head) {
            std::vector<std::uint32_t> chain;
            for (std::uint32_t c = head;;) {
                chain.push_back(c);
                taken.insert(c);
                const std::uint16_t next = table_.entry(c);
                if (table_.is_end(next)) break;
                // Chains that run into each other are cut here too. With 5 and 6 both pointing to
                // 7, the first pass takes 5 and 7; the second finds 7 taken and ends 6 as a chain
                // of its own.
                if (!lost.contains(next) || taken.contains(next)) {
                    table_.set(c, table_.end_mark());  // a link out of the chain, or a loop
                    break;
                }
                c = next;
            }
            chains.push_back(std::move(chain));
        };
        // Heads go first. With 9 pointing to 4, starting at the lowest number would take 4 alone
        // and then cut 9 off, making two chains out of one.
        for (auto c : lost)
            if (!pointed.contains(c)) follow(c);
        for (auto c : lost)  // what is left are loops with no way in
            if (!taken.contains(c)) follow(c);

        error_header();
        const std::uint64_t bytes = std::uint64_t{lost.size()} * info_.bytes_per_cluster();
        p_.print(std::to_string(lost.size()) + " lost clusters found in " + std::to_string(chains.size()) +
                 " chains.\r\nConvert lost chains to files (Y/N)? ");
        // The question is asked even without /F, so redirected input has one answer used up here
        // in both modes.
        const bool convert = input.yes_no();
        if (!fix_) {
            p_.print(column(bytes) + " bytes disk space would be freed\r\n");
            return;
        }
        // On "N" the entries are set to 0, and the final count then sees these clusters as free.
        if (!convert) {
            for (auto c : lost) table_.set(c, 0);
            p_.print(column(bytes) + " bytes disk space freed\r\n");
            return;
        }
        // When the root is full, the files already made stay and the remaining chains keep their
        // clusters, so a later run can find them again.
        for (const auto& chain : chains) {
            if (!add_recovered_file(chain)) {
                p_.print("Insufficient room in root directory\r\nErase files in root and repeat CHKDSK\r\n");
                break;
            }
        }
    }

    // The directories are still written when the FAT could not be, and each failure gets its own
    // message. Without /F nothing is written and the result counts as success.
    bool write_back() {
        if (!fix_) return true;
        bool ok = true;
        if (table_.changed() && !table_.save(device_)) {
            p_.print("Disk error writing FAT 1\r\n");
            ok = false;
        }
        if (!dirs_.save()) {
            p_.print("Disk error writing directory\r\n");
            ok = false;
        }
        return ok;
    }

    Summary summary() const { return summary_; }
    const FatTable& table() const { return table_; }
    bool errors() const { return errors_; }

private:
    // The sectors of a directory: the root's fixed area, or a chain already checked.
    std::vector<std::uint32_t> directory_sectors(std::uint32_t cluster) const {
        std::vector<std::uint32_t> lbas;
        if (cluster == 0) {
            for (std::uint32_t s = info_.first_root_sector; s < info_.first_data_sector; ++s) lbas.push_back(s);
            return lbas;
        }
        // Stops at a cluster met before, so a looping chain cannot run forever.
        std::set<std::uint32_t> seen;
        for (std::uint32_t c = cluster; table_.valid(c) && seen.insert(c).second;) {
            // The data area begins with cluster 2. If it starts at sector 12 with 2 sectors per
            // cluster, cluster 5 begins at 12 + 3 * 2 = 18.
            const std::uint32_t first = info_.first_data_sector + (c - 2) * info_.sectors_per_cluster;
            for (std::uint32_t s = 0; s < info_.sectors_per_cluster; ++s) lbas.push_back(first + s);
            const std::uint16_t next = table_.entry(c);
            if (table_.is_end(next)) break;
            c = next;
        }
        return lbas;
    }

    // Prints the notice once, before the first problem, and sets errors_, which run_chkdsk() later
    // uses to decide whether DOS must read the disk afresh.
    void error_header() {
        if (errors_) return;
        errors_ = true;
        if (!fix_) p_.print("Errors found, F parameter not specified\r\nCorrections will not be written to disk\r\n\r\n");
    }
    void report(const std::string& path, std::string_view problem) {
        error_header();
        p_.print(path + "\r\n   " + std::string(problem) + "\r\n");
    }

    // `path` ends in '\\'; `parent` is the cluster ".." names (0: the root).
    void check_directory(const std::string& path, std::uint32_t cluster, std::uint32_t parent, int depth) {
        const std::vector<std::uint32_t> lbas = directory_sectors(cluster);
        if (cluster != 0 && !lbas.empty()) check_dot_entries(path, lbas.front(), cluster, parent);
        for (std::uint32_t lba : lbas) {
            std::uint8_t* sector = dirs_.sector(lba);
            if (!sector) return;
            for (std::uint16_t offset = 0; offset < sector_size; offset += 32) {
                std::uint8_t* e = sector + offset;
                if (e[0] == 0x00) return;
                if (e[0] == 0xE5 || e[11] == fat::attr::long_name) continue;
                // Noted before labels are skipped, so a recovered file cannot get the same 11
                // bytes as a label either.
                if (cluster == 0) root_names_.insert(std::string(reinterpret_cast<const char*>(e), 11));
                if (e[11] & fat::attr::volume_label) continue;
                const std::string name = entry_name(e);
                // These must not reach check_entry(): the clusters they name already have an owner
                // or are 0, so it would delete them as invalid.
                if (name == "." || name == "..") {
                    if (cluster == 0) {  // the root has neither
                        report(path + name, "Invalid sub-directory entry.");
                        e[0] = 0xE5;
                        dirs_.mark_changed(lba);
                    }
                    continue;
                }
                check_entry(path + name, Slot{lba, offset}, cluster, depth);
            }
        }
    }

    // A sub-directory starts with "." (itself) and ".." (its parent). Wrong
    // clusters in them are set right; missing entries are only reported,
    // since their slots may hold files.
    void check_dot_entries(const std::string& path, std::uint32_t lba, std::uint32_t cluster, std::uint32_t parent) {
        std::uint8_t* sector = dirs_.sector(lba);
        if (!sector) return;
        // Drops the trailing backslash, so that the message names the directory itself.
        const std::string directory = path.substr(0, path.size() - 1);
        // For a directory directly below the root the parent is 0, which is also what its ".."
        // entry stores.
        const std::pair<std::string_view, std::uint32_t> wanted[] = {{".          ", cluster}, {"..         ", parent}};
        for (std::size_t i = 0; i < 2; ++i) {
            std::uint8_t* e = sector + i * 32;
            const std::string_view name(reinterpret_cast<const char*>(e), 11);
            if (name != wanted[i].first || !(e[11] & fat::attr::directory)) {
                report(directory, i == 0 ? "Cannot recover . entry, processing continued"
                                         : "Cannot recover .. entry, processing continued");
                continue;
            }
            if (get16(e + 26) != wanted[i].second) {
                report(directory, i == 0 ? "Invalid . entry, corrected" : "Invalid .. entry, corrected");
                put16(e + 26, std::uint16_t(wanted[i].second));
                dirs_.mark_changed(lba);
            }
        }
    }

    // Settles one entry in stages: the first cluster, then the chain, then the size against the
    // chain's length. Each stage relies on the one before, so the totals at the end count clusters
    // this entry really owns.
    void check_entry(const std::string& path, Slot slot, std::uint32_t dir_cluster, int depth) {
        // The caller has just read this sector, so it comes from the cache and cannot be null.
        std::uint8_t* e = dirs_.sector(slot.lba) + slot.offset;
        const bool directory = (e[11] & fat::attr::directory) != 0;
        std::uint32_t first = get16(e + 26);
        std::uint32_t size = get32(e + 28);
        // Captures by reference, so it writes first and size as they are at the time of the call.
        const auto store = [&] {
            put16(e + 26, std::uint16_t(first));
            if (!directory) put32(e + 28, size);
            dirs_.mark_changed(slot.lba);
        };

        // The depth limit bounds the recursion. A directory removed for its depth leaves clusters
        // without an owner, and these turn up later as lost chains.
        if (directory && (first == 0 || !table_.valid(first) || owner_.contains(first) || depth >= max_depth)) {
            // No clusters of its own, or another directory's (one that
            // contains itself): the entry goes, the clusters stay with their owner.
            report(path, "Invalid sub-directory entry.");
            e[0] = 0xE5;
            dirs_.mark_changed(slot.lba);
            return;
        }
        if (first != 0 && !table_.valid(first)) {
            report(path, "First cluster number is invalid, entry truncated");
            // The size goes to 0 together with the cluster. With an empty chain and no clusters
            // needed, the size check below then stays silent.
            first = size = 0;
            store();
        } else if (first != 0 && owner_.contains(first)) {
            cross_linked(path, first);
            first = size = 0;  // the clusters stay with the file that has them first
            store();
        }

        std::vector<std::uint32_t> chain;
        std::set<std::uint32_t> in_chain;
        for (std::uint32_t c = first; c != 0;) {
            chain.push_back(c);
            in_chain.insert(c);
            owner_[c] = path;
            const std::uint16_t next = table_.entry(c);
            if (table_.is_end(next)) break;
            // A next value of 0 or 1 is not valid and ends up here as well. in_chain must be
            // tested before owner_: this file already owns its earlier clusters, so a loop would
            // otherwise be reported as cross linked with itself.
            if (!table_.valid(next) || table_.is_bad(next) || in_chain.contains(next)) {
                report(path, "Has invalid cluster, file truncated");
                table_.set(c, table_.end_mark());
                break;
            }
            if (owner_.contains(next)) {
                cross_linked(path, next);
                table_.set(c, table_.end_mark());
                break;
            }
            c = next;
        }

        const std::uint32_t cluster_bytes = info_.bytes_per_cluster();
        if (directory) {
            ++summary_.directories;
            summary_.directory_bytes += std::uint64_t{chain.size()} * cluster_bytes;
            if (size != 0) {
                report(path, "Directory size not zero, corrected");
                put32(e + 28, 0);
                dirs_.mark_changed(slot.lba);
            }
            // The directory's whole chain has its owner by now, so an entry further down that
            // leads back to it is caught as owned and does not recurse forever.
            check_directory(path + "\\", first, dir_cluster, depth + 1);
            return;
        }
        // Rounds up: with clusters of 1024 bytes, 1025 bytes need 2 and 0 bytes need none. The
        // 64-bit sum keeps sizes near 4 GB from wrapping.
        const std::uint64_t needed = (std::uint64_t{size} + cluster_bytes - 1) / cluster_bytes;
        if (chain.size() < needed) {
            report(path, "Allocation error, size adjusted");
            // A 5000-byte file with two clusters of 1024 bytes is cut to 2048, the most its chain
            // can hold.
            size = std::uint32_t(chain.size() * cluster_bytes);
            store();
        } else if (chain.size() > needed) {
            // Clusters past the end of the file: they go back to the free space.
            report(path, "Allocation error, size adjusted");
            // With 4 clusters and 2 needed, chain[2] and chain[3] are freed and chain[1] gets the
            // end mark. When none is needed there is no last cluster to mark, and the entry's
            // first cluster becomes 0.
            for (std::size_t i = std::size_t(needed); i < chain.size(); ++i) {
                table_.set(chain[i], 0);
                // Left in owner_, a freed cluster would make a later file that uses it look cross
                // linked.
                owner_.erase(chain[i]);
            }
            if (needed == 0) first = 0;
            else table_.set(chain[std::size_t(needed) - 1], table_.end_mark());
            chain.resize(std::size_t(needed));
            store();
        }
        const std::uint64_t bytes = std::uint64_t{chain.size()} * cluster_bytes;
        if (e[11] & fat::attr::hidden) {
            ++summary_.hidden_files;
            summary_.hidden_bytes += bytes;
        } else {
            ++summary_.user_files;
            summary_.user_bytes += bytes;
        }
    }

    // Both files are named, as DOS does; the later one is cut before the
    // shared cluster so that each cluster has one owner.
    void cross_linked(const std::string& path, std::uint32_t cluster) {
        const std::string problem = "Is cross linked on cluster " + std::to_string(cluster);
        report(owner_.at(cluster), problem);
        report(path, problem);
    }

    // Gives a lost chain a name in the first free root slot, unused or deleted. Returns false when
    // the root has no free slot or one of its sectors cannot be read.
    bool add_recovered_file(const std::vector<std::uint32_t>& chain) {
        for (std::uint32_t lba = info_.first_root_sector; lba < info_.first_data_sector; ++lba) {
            std::uint8_t* sector = dirs_.sector(lba);
            if (!sector) return false;
            for (std::uint16_t offset = 0; offset < sector_size; offset += 32) {
                std::uint8_t* e = sector + offset;
                if (e[0] != 0x00 && e[0] != 0xE5) continue;
                char name[12];
                do {
                    // Eleven characters without a dot, as a directory stores them, plus the NUL
                    // fill the 12 bytes. The remainder keeps the number at four digits, and the
                    // limit in the loop condition ends the search even if all names are taken.
                    std::snprintf(name, sizeof name, "FILE%04uCHK", next_recovered_++ % 10000);
                } while (root_names_.contains(std::string(name, 11)) && next_recovered_ < 10000);
                root_names_.insert(std::string(name, 11));
                std::fill(e, e + 32, 0);
                std::copy(name, name + 11, e);
                const fat::FileTime now = dos::file_clock(p_.machine())();
                put16(e + 22, now.dos_time());
                put16(e + 24, now.dos_date());
                put16(e + 26, std::uint16_t(chain.front()));
                // The true length is unknown, so the file gets all its clusters: 3 of 1024 bytes
                // give 3072.
                put32(e + 28, std::uint32_t(chain.size() * info_.bytes_per_cluster()));
                dirs_.mark_changed(lba);
                for (auto c : chain) owner_[c] = name;
                ++summary_.user_files;
                summary_.user_bytes += std::uint64_t{chain.size()} * info_.bytes_per_cluster();
                return true;
            }
        }
        return false;
    }

    // The deepest level of sub-directories followed, counted from 0 for entries in the root.
    static constexpr int max_depth = 32;
    dos::Process& p_;
    disk::BlockDevice& device_;
    fat::VolumeInfo info_;
    FatTable table_;
    DirectorySectors dirs_;
    int letter_;
    bool fix_;
    bool errors_ = false;
    std::map<std::uint32_t, std::string> owner_;  // cluster -> the file or directory that has it
    Summary summary_;
    unsigned next_recovered_ = 0;
    std::set<std::string> root_names_;  // 11-byte names, for FILEnnnn.CHK
};

// Returns 1 when the volume cannot be checked or the corrections cannot be written, else 0, even
// if errors were found.
int run_chkdsk(dos::Process& p) {
    const Tail tail = parse_tail(p.command_tail());
    const int letter = tail.drive.value_or(current_drive(p));
    const bool fix = tail.switches.find('F') != std::string::npos;
    auto below = p.dos().drive_device(letter);
    if (!below) {
        p.print(invalid_drive_message);
        return 1;
    }
    // The drive exists but may have no device behind it, which is reported as not ready and not as
    // an invalid drive.
    disk::BlockDevice* const device = below->device.get();
    if (!device) {
        p.print("Not ready error reading drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    auto volume = fat::FatVolume::mount(*device);
    auto table = volume ? FatTable::load(*device, volume->info()) : std::nullopt;
    if (!volume || !table) {
        p.print("Probable non-DOS disk\r\nDisk error reading drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    // Tested before any check runs, so the user is not asked about lost chains on a disk that
    // cannot be mended.
    if (fix && device->write_protected()) {
        p.print("Write protect error writing drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    const fat::VolumeInfo info = volume->info();
    Checker checker(p, *device, info, std::move(*table), letter, fix);
    KeyInput input(p);
    checker.show_label();
    checker.check_fat_copies();
    checker.check_directories();
    checker.check_lost_chains(input);
    // After a failed write no summary is shown, since it would describe corrections the disk does
    // not have.
    if (!checker.write_back()) return 1;
    if (fix && checker.errors()) {
        Regs reset;  // DOS reads the mended volume afresh
        reset.ax = 0x0D00;
        p.int21(reset);
    }

    const Summary done = checker.summary();
    const FatTable& t = checker.table();
    const std::uint64_t cluster = info.bytes_per_cluster();
    std::uint64_t free_clusters = 0, bad_clusters = 0;
    // Counts from the corrected table, so clusters freed by the checks are already included.
    for (std::uint32_t c = 2; c <= t.last(); ++c) {
        const std::uint16_t v = t.entry(c);
        if (v == 0) ++free_clusters;
        else if (t.is_bad(v)) ++bad_clusters;
    }
    p.print("\r\n" + column(std::uint64_t{info.cluster_count} * cluster) + " bytes total disk space\r\n");
    if (bad_clusters) p.print(column(bad_clusters * cluster) + " bytes in bad sectors\r\n");
    if (done.hidden_files)
        p.print(column(done.hidden_bytes) + " bytes in " + std::to_string(done.hidden_files) + " hidden files\r\n");
    if (done.directories)
        p.print(column(done.directory_bytes) + " bytes in " + std::to_string(done.directories) + " directories\r\n");
    if (done.user_files)
        p.print(column(done.user_bytes) + " bytes in " + std::to_string(done.user_files) + " user files\r\n");
    p.print(column(free_clusters * cluster) + " bytes available on disk\r\n\r\n");

    Regs r;
    // INT 12h gives the memory size in KB in AX; 640 becomes 655360 bytes.
    p.machine().interrupt(0x12, r);
    const std::uint64_t total_memory = std::uint64_t{r.ax} * 1024;
    Regs ask;
    ask.ax = 0x4800;
    // A request for FFFFh paragraphs cannot be met, so the call fails and BX holds the largest
    // free block. At 16 bytes a paragraph, 8000h is shown as 524288.
    ask.bx = 0xFFFF;
    ask = p.int21(ask);
    const std::uint64_t free_memory = std::uint64_t{ask.bx} * 16;
    p.print(column(total_memory) + " bytes total memory\r\n" + column(free_memory) + " bytes free\r\n");
    return 0;
}

}  // namespace

int chkdsk_main(dos::Process& p) { return run_chkdsk(p); }

}  // namespace slotdisk::dosutil::detail
