// CHKDSK: the summary of a volume, counted from its FAT and its directories,
// and of the memory DOS has free.

#include "common.hpp"
#include "volumes.hpp"

#include <array>
#include <set>

namespace slotdisk::dosutil::detail {
namespace {

// The first FAT copy, read once.
class FatTable {
public:
    static std::optional<FatTable> load(disk::BlockDevice& device, const fat::VolumeInfo& info) {
        FatTable t;
        t.info_ = info;
        t.bytes_.resize(std::size_t(info.sectors_per_fat) * disk::sector_size);
        for (std::uint32_t s = 0; s < info.sectors_per_fat; ++s)
            if (device.read(info.reserved_sectors + s,
                            std::span(t.bytes_).subspan(s * disk::sector_size, disk::sector_size)) !=
                disk::DiskStatus::ok)
                return std::nullopt;
        return t;
    }
    std::uint32_t first() const { return 2; }
    std::uint32_t last() const { return info_.cluster_count + 1; }
    std::uint16_t entry(std::uint32_t n) const {
        if (info_.type == fat::FatType::fat16) {
            const std::size_t at = n * 2;
            return at + 1 < bytes_.size() ? std::uint16_t(bytes_[at] | (bytes_[at + 1] << 8)) : 0;
        }
        const std::size_t at = n * 3 / 2;
        if (at + 1 >= bytes_.size()) return 0;
        const std::uint16_t pair = std::uint16_t(bytes_[at] | (bytes_[at + 1] << 8));
        return (n & 1) ? std::uint16_t(pair >> 4) : std::uint16_t(pair & 0x0FFF);
    }
    bool bad(std::uint16_t v) const { return v == (info_.type == fat::FatType::fat16 ? 0xFFF7 : 0x0FF7); }
    bool valid(std::uint32_t n) const { return n >= first() && n <= last(); }
    // The clusters of a chain, stopping at a loop or a bad link.
    std::vector<std::uint32_t> chain(std::uint32_t start) const {
        std::vector<std::uint32_t> out;
        std::set<std::uint32_t> seen;
        for (std::uint32_t c = start; valid(c) && seen.insert(c).second;) {
            out.push_back(c);
            const std::uint16_t next = entry(c);
            if (next < first() || bad(next)) break;
            c = next;
        }
        return out;
    }

private:
    fat::VolumeInfo info_;
    std::vector<std::uint8_t> bytes_;
};

struct Summary {
    std::uint64_t hidden_bytes = 0, directory_bytes = 0, user_bytes = 0;
    unsigned hidden_files = 0, directories = 0, user_files = 0;
    std::set<std::uint32_t> reached;
    std::optional<fat::DirEntry> label;
};

void walk(fat::FatVolume& volume, const FatTable& table, const std::string& dir, Summary& s, int depth) {
    if (depth > 32) return;
    const auto entries = volume.find(dir, "*.*", fat::attr::hidden | fat::attr::system | fat::attr::directory);
    if (!entries) return;
    const std::uint32_t cluster = volume.info().bytes_per_cluster();
    if (auto all = volume.list(dir); all && dir == "\\")
        for (const auto& e : *all)
            if (e.is_label()) s.label = e;
    for (const auto& e : *entries) {
        const std::string name = e.display_name();
        if (name == "." || name == "..") continue;
        const auto clusters = e.first_cluster ? table.chain(e.first_cluster) : std::vector<std::uint32_t>{};
        s.reached.insert(clusters.begin(), clusters.end());
        const std::uint64_t bytes = std::uint64_t{clusters.size()} * cluster;
        if (e.is_directory()) {
            ++s.directories;
            s.directory_bytes += bytes;
            walk(volume, table, (dir == "\\" ? dir : dir + "\\") + name, s, depth + 1);
        } else if (e.attributes & fat::attr::hidden) {
            ++s.hidden_files;
            s.hidden_bytes += bytes;
        } else {
            ++s.user_files;
            s.user_bytes += bytes;
        }
    }
}

std::string label_line(const fat::DirEntry& label) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string name = label.name.to_string();
    std::erase(name, '.');
    const auto& t = label.modified;
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "Volume %-11s created %s %d, %d %d:%02d%c\r\n", name.c_str(),
                  std::string(months[std::clamp(int(t.month), 1, 12) - 1]).c_str(), t.day, t.year, hour12, t.minute,
                  t.hour < 12 ? 'a' : 'p');
    return buffer;
}

int run_chkdsk(dos::Process& p) {
    const Tail tail = parse_tail(p.command_tail());
    const int letter = tail.drive.value_or(current_drive(p));
    const auto target = drive_target(p.dos(), letter);
    if (!target || !p.dos().drive(letter)) {
        p.print("Invalid drive specification\r\n");
        return 1;
    }
    auto device = open_target(p.dos().pc(), *target);
    if (!device) {
        p.print("Not ready error reading drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    auto volume = fat::FatVolume::mount(*device);
    const auto table = volume ? FatTable::load(*device, volume->info()) : std::nullopt;
    if (!volume || !table) {
        p.print("Probable non-DOS disk\r\nDisk error reading drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    Summary s;
    walk(*volume, *table, "\\", s, 0);
    const std::uint64_t cluster = volume->info().bytes_per_cluster();
    std::uint64_t free_clusters = 0, bad_clusters = 0;
    std::vector<std::uint32_t> lost;
    for (std::uint32_t c = table->first(); c <= table->last(); ++c) {
        const std::uint16_t v = table->entry(c);
        if (v == 0) ++free_clusters;
        else if (table->bad(v)) ++bad_clusters;
        else if (!s.reached.contains(c)) lost.push_back(c);
    }

    if (s.label) p.print(label_line(*s.label));
    if (!lost.empty()) {
        // A lost chain starts where no other lost cluster points.
        std::set<std::uint32_t> pointed;
        for (auto c : lost) pointed.insert(table->entry(c));
        std::size_t chains = 0;
        for (auto c : lost) chains += pointed.contains(c) ? 0 : 1;
        p.print("Errors found, F parameter not specified\r\nCorrections will not be written to disk\r\n\r\n" +
                std::to_string(lost.size()) + " lost clusters found in " + std::to_string(std::max<std::size_t>(chains, 1)) +
                " chains.\r\n" + column(lost.size() * cluster) + " bytes disk space would be freed\r\n");
    }
    p.print("\r\n" + column(std::uint64_t{volume->info().cluster_count} * cluster) + " bytes total disk space\r\n");
    if (bad_clusters) p.print(column(bad_clusters * cluster) + " bytes in bad sectors\r\n");
    if (s.hidden_files)
        p.print(column(s.hidden_bytes) + " bytes in " + std::to_string(s.hidden_files) + " hidden files\r\n");
    if (s.directories)
        p.print(column(s.directory_bytes) + " bytes in " + std::to_string(s.directories) + " directories\r\n");
    if (s.user_files) p.print(column(s.user_bytes) + " bytes in " + std::to_string(s.user_files) + " user files\r\n");
    p.print(column(free_clusters * cluster) + " bytes available on disk\r\n\r\n");

    Regs r;
    p.machine().interrupt(0x12, r);
    const std::uint64_t total_memory = std::uint64_t{r.ax} * 1024;
    Regs ask;
    ask.ax = 0x4800;
    ask.bx = 0xFFFF;
    ask = p.int21(ask);
    const std::uint64_t free_memory = std::uint64_t{ask.bx} * 16;
    p.print(column(total_memory) + " bytes total memory\r\n" + column(free_memory) + " bytes free\r\n");
    return 0;
}

}  // namespace

int chkdsk_main(dos::Process& p) { return run_chkdsk(p); }

}  // namespace slotdisk::dosutil::detail
