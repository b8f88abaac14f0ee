#include "slotdisk/dos/fat_drive.hpp"

#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/machine/machine.hpp"

#include <algorithm>

namespace slotdisk::dos {

// The returned clock holds a reference to the machine, so the machine must outlive each volume
// that uses it. The time is read anew on every call.
fat::Clock file_clock(Machine& machine) {
    return [&machine] {
        const DateTime t = machine.clock().now();
        return fat::FileTime::from_civil(t.year, t.month, t.day, t.hour, t.minute, t.second);
    };
}

namespace {

FileInfo info_of(const fat::DirEntry& e) {
    return FileInfo{e.display_name(), e.attributes, e.size, e.modified.dos_date(), e.modified.dos_time()};
}

fat::OpenMode mode_of(Access a) {
    switch (a) {
        case Access::read: return fat::OpenMode::read;
        case Access::write: return fat::OpenMode::write;
        case Access::read_write: return fat::OpenMode::read_write;
    }
    // Reached only if the value is none of the three enumerators; it falls back to the mode that
    // cannot write.
    return fat::OpenMode::read;
}

}  // namespace

// What a diskette's mount reads and writes: the image in the drive, which
// may come back as a new object for the same image file.
class FatDrive::Media final : public disk::BlockDevice {
public:
    explicit Media(std::shared_ptr<disk::DiskImage> image) : image_(std::move(image)) {}
    const disk::DiskImage& image() const { return *image_; }
    // Swaps the image beneath a mounted volume. The volume was mounted on this Media object, so
    // its block device stays the same and open handles keep working.
    void replace(std::shared_ptr<disk::DiskImage> image) { image_ = std::move(image); }
    std::uint32_t sector_count() const override { return image_->sector_count(); }
    disk::DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override { return image_->read(lba, out); }
    disk::DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        return image_->write(lba, in);
    }
    bool write_protected() const override { return image_->write_protected(); }

private:
    std::shared_ptr<disk::DiskImage> image_;
};

// A diskette taken out with files open on it or writes owed to it, while
// another is in the drive: it waits for its return.
struct FatDrive::Parked {
    std::unique_ptr<Media> media;
    fat::FatVolume volume;
    std::uint64_t generation = 0;
    // Files closed while it was out: deleting one of these names (a half
    // copy) must reach this diskette, not the one in the drive.
    std::vector<std::string> closed;
    // Deletions of those names that met another diskette: they are carried
    // out as soon as this one is back, so it never keeps a half copy even
    // when the program gave up waiting for it.
    std::vector<std::string> owed_removals;
};

// A file stays tied to the mount it was opened on: after a diskette change
// its handle is stale rather than pointing into the new diskette, unless a
// write of it failed: then it waits for that diskette (not ready).
class FatDrive::File final : public DriveFile {
public:
    File(FatDrive& drive, fat::FileHandle handle, std::string_view path)
        : drive_(drive), handle_(handle), generation_(drive.generation_), path_(path) {}
    ~File() override {
        // A write refused and then another diskette put in: the program may
        // delete its half-written file next, and that belongs to this one.
        if (live() && write_failed_ && !drive_.parked_ && drive_.another_diskette_in()) drive_.park();
        drive_.failed_files_.erase(this);
        if (live()) {
            (void)drive_.volume_->close(handle_);
        } else if (fat::FatVolume* v = parked()) {
            (void)v->close(handle_);
            drive_.parked_->closed.push_back(path_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::uint64_t generation() const { return generation_; }

    DosResult<std::size_t> read(std::span<std::uint8_t> out) override {
        auto v = volume();
        if (!v) return v.error();
        return from_fat((*v)->read(handle_, out));
    }
    DosResult<std::size_t> write(std::span<const std::uint8_t> in) override {
        auto v = volume();
        if (!v) return v.error();
        auto n = (*v)->write(handle_, in);
        if (!n && n.error() == fat::FatError::disk_full) return std::size_t{0};  // DOS reports a short count
        if (!n && !write_failed_) {
            write_failed_ = true;
            drive_.failed_files_.insert(this);
        }
        return from_fat(std::move(n));
    }
    DosResult<void> truncate() override {
        auto v = volume();
        if (!v) return v.error();
        return from_fat((*v)->truncate(handle_));
    }
    DosResult<std::uint32_t> seek(std::int64_t offset, Origin origin) override {
        auto v = volume();
        if (!v) return v.error();
        const auto o = origin == Origin::begin     ? fat::SeekOrigin::begin
                       : origin == Origin::current ? fat::SeekOrigin::current
                                                   : fat::SeekOrigin::end;
        return from_fat((*v)->seek(handle_, offset, o));
    }
    DosResult<std::uint32_t> size() override {
        auto v = volume();
        if (!v) return v.error();
        return from_fat((*v)->size(handle_));
    }
    DosResult<FileStamp> stamp() override {
        auto v = volume();
        if (!v) return v.error();
        auto t = (*v)->file_time(handle_);
        if (!t) return from_fat(t.failure());
        return FileStamp{t->dos_date(), t->dos_time()};
    }
    DosResult<void> set_stamp(FileStamp s) override {
        auto v = volume();
        if (!v) return v.error();
        return from_fat((*v)->set_file_time(handle_, fat::FileTime::from_dos(s.date, s.time)));
    }

private:
    bool live() const { return drive_.volume_ && generation_ == drive_.generation_; }
    fat::FatVolume* parked() const {
        return drive_.parked_ && drive_.parked_->generation == generation_ ? &drive_.parked_->volume : nullptr;
    }
    DosResult<fat::FatVolume*> volume() {
        // Its diskette is out: DOS asks for it again rather than use another.
        if (parked() && !drive_.parked_medium_in()) return DosError::not_ready;
        auto v = drive_.volume();
        if (!v) return v.error();
        if (!live()) return parked() ? DosError::not_ready : DosError::invalid_handle;
        return *v;
    }
    FatDrive& drive_;
    fat::FileHandle handle_;
    std::uint64_t generation_;
    std::string path_;
    bool write_failed_ = false;
};

// Fixed disk: the volume is seen through a Partition starting at first and count sectors long,
// which this drive owns. With diskette_ left unset, the change checks are passed over. Nothing is
// read until the first call of volume().
FatDrive::FatDrive(disk::DiskImage& disk, std::uint8_t bios_drive, std::uint32_t first, std::uint32_t count,
                   fat::Clock clock)
    : clock_(std::move(clock)),
      owned_(std::make_unique<disk::Partition>(disk, first, count)),
      fixed_disk_(&disk),
      first_sector_(first),
      bios_drive_(bios_drive) {}

FatDrive::FatDrive(disk::DisketteDrive& drive, std::uint8_t bios_drive, fat::Clock clock)
    : clock_(std::move(clock)), diskette_(&drive), bios_drive_(bios_drive) {}

namespace {

// The volume below a drive for a utility: every write makes the drive
// forget what it had read of it.
class VolumeBelow final : public disk::BlockDevice {
public:
    // For a diskette, keep shares ownership of the image that inner refers to. For a fixed disk it
    // is null and inner belongs to the FatDrive, which must then outlive this object, as it must
    // for the forget callback too.
    VolumeBelow(std::shared_ptr<disk::DiskImage> keep, disk::BlockDevice& inner, std::function<void()> forget)
        : keep_(std::move(keep)), inner_(inner), forget_(std::move(forget)) {}
    std::uint32_t sector_count() const override { return inner_.sector_count(); }
    disk::DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override { return inner_.read(lba, out); }
    disk::DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        const disk::DiskStatus status = inner_.write(lba, in);
        // Done whatever the status, so that no later read through the drive is answered from
        // sectors cached before this write.
        forget_();
        return status;
    }
    bool write_protected() const override { return inner_.write_protected(); }

private:
    std::shared_ptr<disk::DiskImage> keep_;  // the diskette, while it is worked on
    disk::BlockDevice& inner_;
    std::function<void()> forget_;
};

}  // namespace

std::optional<DriveDevice> FatDrive::device() {
    DriveDevice below;
    below.bios_drive = bios_drive_;
    if (!diskette_) {
        below.disk = fixed_disk_;
        below.first_sector = first_sector_;
        below.device = std::make_unique<VolumeBelow>(nullptr, *owned_, [this] { forget_cache(); });
        return below;
    }
    below.removable = true;
    auto media = diskette_->media_shared();
    // An empty diskette drive is still described, as removable and with its BIOS number, but has
    // no device.
    if (!media) return below;
    below.disk = media.get();
    // The reference is taken before media is moved from in the next statement; the image itself
    // stays where it is.
    disk::BlockDevice& inner = *media;
    below.device = std::make_unique<VolumeBelow>(std::move(media), inner, [this] { forget_cache(); });
    return below;
}

FatDrive::~FatDrive() = default;

void FatDrive::unmount() {
    volume_.reset();
    media_.reset();
    generation_ = ++generations_;
}

bool FatDrive::held() const { return volume_ && (volume_->open_file_count() > 0 || volume_->has_unwritten_sectors()); }

bool FatDrive::owes_medium() const {
    if (!volume_) return false;
    return volume_->has_unwritten_sectors() ||
           std::ranges::any_of(failed_files_, [this](const File* f) { return f->generation() == generation_; });
}

void FatDrive::park() {
    parked_ = std::make_unique<Parked>(Parked{std::move(media_), std::move(*volume_), generation_, {}, {}});
    unmount();
}

bool FatDrive::another_diskette_in() const {
    if (!diskette_ || !diskette_->changed() || !media_) return false;
    const auto now = diskette_->media_shared();
    return !now || !disk::same_image(media_->image(), *now);
}

bool FatDrive::parked_medium_in() const {
    if (!parked_ || !diskette_) return false;
    const auto now = diskette_->media_shared();
    return now && disk::same_image(parked_->media->image(), *now);
}

void FatDrive::unpark() {
    auto back = std::move(parked_);
    if (owes_medium()) park();  // the one it replaces waits in turn
    else unmount();
    back->media->replace(diskette_->media_shared());
    media_ = std::move(back->media);
    volume_.emplace(std::move(back->volume));
    generation_ = back->generation;
    volume_->discard_clean_sectors();
    diskette_->clear_changed();
    for (const auto& path : back->owed_removals) (void)volume_->remove(path);
}


void FatDrive::forget_cache() {
    if (!volume_ || volume_->open_file_count() == 0)
        unmount();
    else if (volume_)
        volume_->discard_cache();
}

void FatDrive::reset() {
    // Only writes owed keep waiting for a diskette past a disk reset.
    if (parked_ && parked_->volume.open_file_count() == 0 && !parked_->volume.has_unwritten_sectors() &&
        parked_->owed_removals.empty())
        parked_.reset();
    // Writes still owed wait for the diskette to come back.
    if (volume_ && volume_->has_unwritten_sectors()) {
        volume_->discard_clean_sectors();
        return;
    }
    forget_cache();
}

void FatDrive::write_back() {
    if (parked_medium_in()) unpark();
    if (volume_ && volume_->has_unwritten_sectors() && same_medium_back()) (void)volume_->write_back();
}

bool FatDrive::same_medium_back() {
    if (!diskette_ || !diskette_->changed()) return true;
    const auto now = diskette_->media_shared();
    if (!now || !media_ || !volume_ || !disk::same_image(media_->image(), *now)) return false;
    media_->replace(now);
    volume_->discard_clean_sectors();
    diskette_->clear_changed();
    // Back in the drive: what it is owed goes out now, before any reading.
    (void)volume_->write_back();
    return true;
}

DosResult<fat::FatVolume*> FatDrive::volume() {
    if (before_access_) before_access_(*this);
    if (parked_medium_in()) unpark();
    if (diskette_ && diskette_->changed()) {
        // Files stay open across taking the diskette out and putting the
        // same one back, as DOS finds it unchanged, and so do writes still
        // owed to it; another diskette gets a mount of its own while what is
        // owed (writes, a file whose write failed) waits for its diskette.
        const bool kept = held();
        if (kept && !diskette_->media_shared()) return DosError::not_ready;
        if (!kept || !same_medium_back()) {
            if (owes_medium() && !parked_) park();
            else unmount();
            diskette_->clear_changed();
        }
    }
    if (volume_) return &*volume_;
    disk::BlockDevice* device = owned_.get();
    if (diskette_) {
        auto now = diskette_->media_shared();
        if (!now) return DosError::not_ready;
        media_ = std::make_unique<Media>(std::move(now));
        device = media_.get();
    }
    auto mounted = fat::FatVolume::mount(*device, clock_);
    if (!mounted) {
        media_.reset();
        return from_fat(mounted.failure());
    }
    volume_.emplace(std::move(mounted).value());
    return &*volume_;
}

DosResult<std::vector<FileInfo>> FatDrive::find(std::string_view dir, std::string_view pattern,
                                                std::uint8_t attributes) {
    auto v = volume();
    if (!v) return v.error();
    auto found = (*v)->find(dir, pattern, attributes);
    if (!found) return from_fat(found.failure());
    std::vector<FileInfo> out;
    out.reserve(found->size());
    for (const auto& e : *found) out.push_back(info_of(e));
    return out;
}

DosResult<FileInfo> FatDrive::stat(std::string_view path) {
    auto v = volume();
    if (!v) return v.error();
    auto e = (*v)->stat(path);
    if (!e) return from_fat(e.failure());
    return info_of(*e);
}

DosResult<std::unique_ptr<DriveFile>> FatDrive::open(std::string_view path, Access access) {
    auto v = volume();
    if (!v) return v.error();
    auto h = (*v)->open(path, mode_of(access));
    if (!h) return from_fat(h.failure());
    return std::unique_ptr<DriveFile>(std::make_unique<File>(*this, *h, path));
}

DosResult<std::unique_ptr<DriveFile>> FatDrive::create(std::string_view path, std::uint8_t attributes,
                                                       bool must_be_new) {
    auto v = volume();
    if (!v) return v.error();
    auto h = must_be_new ? (*v)->create_new(path, attributes) : (*v)->create(path, attributes);
    if (!h) return from_fat(h.failure());
    return std::unique_ptr<DriveFile>(std::make_unique<File>(*this, *h, path));
}

DosResult<void> FatDrive::remove(std::string_view path) {
    if (parked_ && std::ranges::find(parked_->closed, path) != parked_->closed.end()) {
        auto& owed = parked_->owed_removals;
        if (!parked_medium_in()) {
            if (std::ranges::find(owed, path) == owed.end()) owed.emplace_back(path);
            return DosError::not_ready;
        }
        std::erase(owed, path);  // carried out here, with its own result
    }
    auto v = volume();
    if (!v) return v.error();
    return from_fat((*v)->remove(path));
}

DosResult<void> FatDrive::rename(std::string_view from, std::string_view to) {
    auto v = volume();
    if (!v) return v.error();
    return from_fat((*v)->rename(from, to));
}

DosResult<void> FatDrive::make_directory(std::string_view path) {
    auto v = volume();
    if (!v) return v.error();
    return from_fat((*v)->make_directory(path));
}

DosResult<void> FatDrive::remove_directory(std::string_view path) {
    auto v = volume();
    if (!v) return v.error();
    return from_fat((*v)->remove_directory(path));
}

DosResult<void> FatDrive::set_attributes(std::string_view path, std::uint8_t attributes) {
    auto v = volume();
    if (!v) return v.error();
    return from_fat((*v)->set_attributes(path, attributes));
}

DosResult<DiskSpace> FatDrive::space() {
    auto v = volume();
    if (!v) return v.error();
    const fat::VolumeInfo& info = (*v)->info();
    DiskSpace s;
    s.sectors_per_cluster = info.sectors_per_cluster;
    s.bytes_per_sector = 512;
    // DOS returns cluster counts in 16-bit registers, so larger ones are capped: 70000 clusters
    // are reported as 65535 rather than wrapping to 4464.
    s.total_clusters = std::uint16_t(std::min<std::uint32_t>(info.cluster_count, 0xFFFF));
    s.free_clusters = std::uint16_t(std::min<std::uint32_t>((*v)->free_clusters(), 0xFFFF));
    s.media_byte = info.media_byte;
    return s;
}

}  // namespace slotdisk::dos
