// Disk images: sector transfers with the BIOS's checks, blank-track handling,
// host image files written through, in-memory images, image file creation.

#include "slotdisk/disk/disk_image.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slotdisk::disk {

namespace {

// Sector reads, sector writes and track formats become byte transfers on a host file or a memory
// buffer. DiskImage makes the checks in a fixed order and calls load and store, which ImageFile
// and MemoryImage supply, once the sectors are known to lie inside the geometry. formatted_cache_
// remembers which tracks begin with the unformatted marker, so code that changes a track's first
// sector has to update or clear it. Image files are opened through checks on type, permission and
// size, and new ones are written under a temporary name and renamed into place.
constexpr std::array<DisketteFormat, 4> diskette_formats{{
    {360, {40, 2, 9}, 0xFD},
    {720, {80, 2, 9}, 0xF9},
    {1200, {80, 2, 15}, 0xF9},
    {1440, {80, 2, 18}, 0xF0},
}};

bool is_diskette_geometry(const Geometry& g) {
    return std::any_of(diskette_formats.begin(), diskette_formats.end(),
                       [&](const DisketteFormat& f) { return f.geometry == g; });
}

// A sector shorter than the marker counts as unmarked. The lambda converts each char to an
// unsigned byte first, so the comparison does not depend on whether char is signed on the host.
bool starts_with_marker(std::span<const std::uint8_t> sector) {
    return sector.size() >= unformatted_marker.size() &&
           std::equal(unformatted_marker.begin(), unformatted_marker.end(), sector.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// One sector of a blank track: the marker, then zeros.
std::array<std::uint8_t, sector_size> blank_sector() {
    std::array<std::uint8_t, sector_size> s{};
    std::copy(unformatted_marker.begin(), unformatted_marker.end(), s.begin());
    return s;
}

std::string errno_text(int err) { return std::strerror(err); }

std::string geometry_text(const Geometry& g) {
    return std::to_string(g.cylinders) + "/" + std::to_string(g.heads) + "/" + std::to_string(g.sectors);
}

bool geometry_valid(const Geometry& g) { return g.cylinders != 0 && g.heads != 0 && g.sectors != 0; }

// Whole sectors only; nullopt for a buffer that is not.
std::optional<std::uint32_t> sectors_in(std::size_t bytes) {
    // An empty buffer passes as 0 sectors, while 513 bytes give nullopt; read and write turn
    // nullopt into bad_command.
    if (bytes % sector_size != 0) return std::nullopt;
    const std::size_t n = bytes / sector_size;
    if (n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// Written with a subtraction because lba + count could wrap in 32 bits. With total 720, lba 719
// and count 2 fail since 2 > 720 - 719, and lba FFFFFFFFh fails the first test before the
// subtraction is made. An empty transfer at lba == total passes.
bool in_range(std::uint32_t lba, std::uint32_t count, std::uint32_t total) {
    return lba <= total && count <= total - lba;
}

}  // namespace

// ---------------------------------------------------------------- formats

std::optional<DisketteFormat> diskette_format_for_size(std::uint64_t bytes) {
    // The size must match exactly: 40 * 2 * 9 sectors of 512 bytes are 368640, and a file one byte
    // longer or shorter matches no format.
    for (const auto& f : diskette_formats)
        if (std::uint64_t{f.geometry.total_sectors()} * sector_size == bytes) return f;
    return std::nullopt;
}

std::optional<DisketteFormat> diskette_format_for_kilobytes(std::uint32_t kilobytes) {
    for (const auto& f : diskette_formats)
        if (f.kilobytes == kilobytes) return f;
    return std::nullopt;
}

// ---------------------------------------------------------------- DiskImage

void DiskImage::set_tracks_may_be_unformatted(bool on) {
    marker_tracks_ = on;
    // Cached states belong to the previous setting; clearing them makes the next query look at the
    // image again.
    formatted_cache_.clear();
}

// Only the first bytes of the track's first sector decide its state. The cache holds -1 for not
// yet looked at, 0 for unformatted and 1 for formatted, and is filled one track at a time on
// demand. If load throws, the entry stays -1 and a later call tries again.
bool DiskImage::track_formatted_at(std::uint32_t track) {
    if (!marker_tracks_) return true;
    const std::uint32_t tracks = std::uint32_t{geometry_.cylinders} * geometry_.heads;
    if (track >= tracks || geometry_.sectors == 0) return false;
    // A cleared cache has size 0, so this also rebuilds it after set_tracks_may_be_unformatted or
    // a failed store.
    if (formatted_cache_.size() != tracks) formatted_cache_.assign(tracks, -1);
    auto& state = formatted_cache_[track];
    if (state < 0) {
        std::array<std::uint8_t, unformatted_marker.size()> head{};
        load(std::uint64_t{track} * geometry_.sectors * sector_size, head);
        state = starts_with_marker(head) ? 0 : 1;
    }
    return state == 1;
}

// Expects a range that in_range has accepted, so that first_lba + count - 1 cannot wrap. With 9
// sectors per track, 10 sectors from lba 5 end at lba 14 and touch tracks 0 and 1; both must be
// formatted. The early return for count 0 keeps the - 1 from going below zero.
bool DiskImage::tracks_formatted(std::uint32_t first_lba, std::uint32_t count) {
    if (!marker_tracks_ || count == 0) return true;
    const std::uint32_t first = first_lba / geometry_.sectors;
    const std::uint32_t last = (first_lba + count - 1) / geometry_.sectors;
    for (std::uint32_t t = first; t <= last; ++t)
        if (!track_formatted_at(t)) return false;
    return true;
}

bool DiskImage::track_formatted(std::uint32_t cylinder, std::uint32_t head) {
    // Both values are checked before they are combined: with 2 heads, cylinder 0 head 2 would
    // otherwise give track 2, which is cylinder 1 head 0.
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return false;
    return track_formatted_at(cylinder * geometry_.heads + head);
}

DiskStatus DiskImage::read(std::uint32_t lba, std::span<std::uint8_t> out) {
    // The fault plan is asked first, so a request that would be refused anyway still counts as a
    // read and can meet a planned fault.
    if (auto s = faults_.before_read(); s != DiskStatus::ok) return s;
    const auto count = sectors_in(out.size());
    if (!count) return DiskStatus::bad_command;
    if (!in_range(lba, *count, sector_count())) return DiskStatus::sector_not_found;
    if (*count == 0) return DiskStatus::ok;
    // Comes after the range check, which tracks_formatted relies on. A transfer that touches even
    // one unformatted track fails as a whole, before load puts anything in the buffer.
    if (!tracks_formatted(lba, *count)) return DiskStatus::sector_not_found;
    load(std::uint64_t{lba} * sector_size, out);
    return DiskStatus::ok;
}

// The order of the checks decides which status the caller sees: planned fault, buffer length,
// write protection, range, then unformatted tracks. A protected image therefore reports
// write_protected even for an lba past its end.
DiskStatus DiskImage::write(std::uint32_t lba, std::span<const std::uint8_t> in) {
    if (auto s = faults_.before_write(); s != DiskStatus::ok) return s;
    const auto count = sectors_in(in.size());
    if (!count) return DiskStatus::bad_command;
    if (write_protected()) return DiskStatus::write_protected;
    if (!in_range(lba, *count, sector_count())) return DiskStatus::sector_not_found;
    if (*count == 0) return DiskStatus::ok;
    if (!tracks_formatted(lba, *count)) return DiskStatus::sector_not_found;
    if (auto s = store(std::uint64_t{lba} * sector_size, in); s != DiskStatus::ok) {
        formatted_cache_.clear();  // what reached the file is not known
        return s;
    }
    if (marker_tracks_ && !formatted_cache_.empty()) {
        // Every track whose first sector was written: its state is now what we wrote.
        const std::uint64_t spt = geometry_.sectors;
        const std::uint64_t end = std::uint64_t{lba} + *count;
        // Starts at the first track boundary at or after lba, since only a track's first sector
        // carries its state. With 9 sectors per track, lba 5 and 10 sectors: start is (5 + 8) / 9
        // * 9 = 9, the sector lies 4 sectors into the buffer, and entry 1 is updated; the next
        // start, 18, is past the end at 15.
        for (std::uint64_t start = (lba + spt - 1) / spt * spt; start < end; start += spt) {
            auto sector = in.subspan(static_cast<std::size_t>(start - lba) * sector_size, sector_size);
            formatted_cache_[static_cast<std::size_t>(start / spt)] = starts_with_marker(sector) ? 0 : 1;
        }
    }
    return DiskStatus::ok;
}

// Fills the track with format_fill_byte, which also overwrites the marker in its first sector. It
// does not ask whether the track is formatted, because this is how a blank track becomes usable.
// It counts as a write in the fault plan.
DiskStatus DiskImage::format_track(std::uint32_t cylinder, std::uint32_t head) {
    if (auto s = faults_.before_write(); s != DiskStatus::ok) return s;
    if (write_protected()) return DiskStatus::write_protected;
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return DiskStatus::sector_not_found;
    // Tracks run through the heads of a cylinder before the next cylinder: with 2 heads, cylinder
    // 3 head 1 is track 7.
    const std::uint32_t track = cylinder * geometry_.heads + head;
    const std::vector<std::uint8_t> fill(std::size_t{geometry_.sectors} * sector_size, format_fill_byte);
    if (auto s = store(std::uint64_t{track} * geometry_.sectors * sector_size, fill); s != DiskStatus::ok) {
        // A failed store may have written part of the track, marker included, so the cached states
        // are dropped and read again from the image.
        formatted_cache_.clear();
        return s;
    }
    if (marker_tracks_) {
        const std::uint32_t tracks = std::uint32_t{geometry_.cylinders} * geometry_.heads;
        // Formatting may be the first operation on the image, in which case the cache has no
        // entries to index yet.
        if (formatted_cache_.size() != tracks) formatted_cache_.assign(tracks, -1);
        formatted_cache_[track] = 1;
    }
    return DiskStatus::ok;
}

// ---------------------------------------------------------------- ImageFile

namespace {

// Plain data with no destructor: whoever holds it must close fd on each path that does not hand it
// to an ImageFile.
struct Opened {
    int fd = -1;
    std::uint64_t size = 0;
    bool read_only = false;
    std::uint64_t device = 0, inode = 0;
};

int open_fd(const std::filesystem::path& path, bool read_only) {
    return ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
}

// Opens and checks a regular file. A file without write permission is opened
// read-only, even where the process could write it anyway (root).
Opened open_image(const std::filesystem::path& path, bool read_only) {
    Opened o;
    o.read_only = read_only;
    o.fd = open_fd(path, o.read_only);
    // Only refusals over permission or a read-only file system lead to a second try. Other errors,
    // such as a missing file, are reported from the first one.
    if (o.fd < 0 && !o.read_only && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        o.read_only = true;
        o.fd = open_fd(path, true);
    }
    if (o.fd < 0) {
        const int err = errno;
        throw DiskError("cannot open disk image " + path.string() + ": " + errno_text(err));
    }
    struct stat st {};
    if (::fstat(o.fd, &st) != 0) {
        // errno is copied before close and the building of the message, either of which may change
        // it.
        const int err = errno;
        ::close(o.fd);
        throw DiskError("cannot examine disk image " + path.string() + ": " + errno_text(err));
    }
    // A directory can be opened read-only, so the open alone does not rule it out.
    if (!S_ISREG(st.st_mode)) {
        ::close(o.fd);
        throw DiskError("disk image " + path.string() + " is not a regular file");
    }
    // No write bit for owner, group or others, as with mode 0444: the writable descriptor is
    // exchanged for a read-only one, so no later write can get through it.
    if (!o.read_only && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(o.fd);
        o.read_only = true;
        o.fd = open_fd(path, true);
        if (o.fd < 0) {
            const int err = errno;
            throw DiskError("cannot open disk image " + path.string() + ": " + errno_text(err));
        }
    }
    o.size = static_cast<std::uint64_t>(st.st_size);
    o.device = static_cast<std::uint64_t>(st.st_dev);
    o.inode = static_cast<std::uint64_t>(st.st_ino);
    return o;
}

}  // namespace

ImageFile::ImageFile(std::filesystem::path path, int fd, Geometry geometry)
    : DiskImage(geometry), path_(std::move(path)), fd_(fd) {}

ImageFile::~ImageFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<ImageFile> ImageFile::open_diskette(const std::filesystem::path& path, bool read_only) {
    const Opened o = open_image(path, read_only);
    const auto format = diskette_format_for_size(o.size);
    if (!format) {
        ::close(o.fd);
        throw DiskError("diskette image " + path.string() + " holds " + std::to_string(o.size) +
                        " bytes, which is no diskette size (360K, 720K, 1.2M or 1.44M)");
    }
    // From here the ImageFile owns the descriptor and its destructor closes it; the size check
    // above still had to close it by hand.
    std::unique_ptr<ImageFile> image(new ImageFile(path, o.fd, format->geometry));
    image->fd_mode_read_only_ = o.read_only;
    image->device_ = o.device;
    image->inode_ = o.inode;
    image->set_tracks_may_be_unformatted(true);
    return image;
}

std::unique_ptr<ImageFile> ImageFile::open_fixed(const std::filesystem::path& path, Geometry geometry,
                                                 bool read_only) {
    // Checked before the file is opened, so this error leaves no descriptor to close.
    if (!geometry_valid(geometry))
        throw DiskError("fixed disk image " + path.string() + ": geometry " + geometry_text(geometry) +
                        " has no sectors");
    const Opened o = open_image(path, read_only);
    const std::uint64_t needed = std::uint64_t{geometry.total_sectors()} * sector_size;
    // A longer file is accepted. With a geometry of 340 sectors and a file of 400, the last 60
    // stay out of reach because read and write check against the geometry.
    if (o.size < needed) {
        ::close(o.fd);
        throw DiskError("fixed disk image " + path.string() + " holds " + std::to_string(o.size) +
                        " bytes, fewer than the " + std::to_string(needed) + " its geometry " +
                        geometry_text(geometry) + " needs");
    }
    std::unique_ptr<ImageFile> image(new ImageFile(path, o.fd, geometry));
    image->fd_mode_read_only_ = o.read_only;
    image->fixed_ = true;
    image->device_ = o.device;
    image->inode_ = o.inode;
    return image;
}

std::string ImageFile::name() const { return path_.string(); }

// Takes an advisory lock without waiting: shared for a read-only opening, exclusive otherwise, so
// readers can coexist but a writer excludes everyone else. flock ties the lock to this opening of
// the file, so a second opening conflicts even inside the same process, while locking again
// through the same descriptor succeeds.
void ImageFile::lock() {
    int result;
    do result = ::flock(fd_, (fd_mode_read_only_ ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return;
    const int err = errno;
    if (err == EWOULDBLOCK)
        throw ImageInUse(path_.string() + " is in use by another slotdisk run; one run at a time on an image");
    throw DiskError("cannot lock disk image " + path_.string() + ": " + errno_text(err));
}

void ImageFile::unlock() { ::flock(fd_, LOCK_UN); }

// Reads at explicit offsets, so no file position has to be kept, and loops because pread may
// return fewer bytes than asked. Host errors are thrown as DiskError and not returned as a status.
void ImageFile::load(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            throw DiskError("cannot read disk image " + path_.string() + ": " + errno_text(err));
        }
        // The size was checked when the file was opened, so reaching its end inside the geometry
        // means it became shorter since. Without this test the loop would not end.
        if (n == 0) throw DiskError("cannot read disk image " + path_.string() + ": the file has shrunk");
        done += static_cast<std::size_t>(n);
    }
}

DiskStatus ImageFile::store(std::uint64_t offset, std::span<const std::uint8_t> in) {
    // Reached by a fixed disk opened read-only, since such a disk does not report itself
    // write-protected; the refusal then shows as a failed write with its reason in host_error_.
    if (fd_mode_read_only_) {
        host_error_ = "the image file is read-only";
        return DiskStatus::write_fault;
    }
    std::size_t done = 0;
    while (done < in.size()) {
        const auto at = static_cast<std::int64_t>(offset + done);
        const long n = host_writer_ ? host_writer_(fd_, in.data() + done, in.size() - done, at)
                                    : ::pwrite(fd_, in.data() + done, in.size() - done, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written also counts as failure, since repeating the call could loop forever.
        // Bytes from earlier rounds stay in the file, which is why the callers clear
        // formatted_cache_.
        if (n <= 0) {
            // A full host disk or a failing one: the PC sees a disk that fails
            // this write, and may try again once there is room.
            host_error_ = n < 0 ? errno_text(errno) : "nothing written";
            return DiskStatus::write_fault;
        }
        done += static_cast<std::size_t>(n);
    }
    return DiskStatus::ok;
}

// ---------------------------------------------------------------- MemoryImage

MemoryImage::MemoryImage(Geometry geometry, bool blank)
    : DiskImage(geometry), bytes_(std::size_t{geometry.total_sectors()} * sector_size, 0) {
    if (blank) {
        const auto sector = blank_sector();
        for (std::size_t at = 0; at < bytes_.size(); at += sector_size)
            std::copy(sector.begin(), sector.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // A blank image honours the marker whatever its geometry; a zero-filled one does so only if
    // its geometry is that of a known diskette.
    set_tracks_may_be_unformatted(blank || is_diskette_geometry(geometry));
}

MemoryImage::MemoryImage(Geometry geometry, std::vector<std::uint8_t> bytes)
    : DiskImage(geometry), bytes_(std::move(bytes)) {
    const std::uint64_t needed = std::uint64_t{geometry.total_sectors()} * sector_size;
    if (bytes_.size() < needed)
        throw DiskError("memory image of " + std::to_string(bytes_.size()) + " bytes is too small for geometry " +
                        geometry_text(geometry) + " (" + std::to_string(needed) + " bytes)");
    set_tracks_may_be_unformatted(is_diskette_geometry(geometry));
}

// Makes no bounds check of its own: the DiskImage methods keep the offset and length inside the
// geometry, and both constructors see to it that bytes_ covers it.
void MemoryImage::load(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
}

DiskStatus MemoryImage::store(std::uint64_t offset, std::span<const std::uint8_t> in) {
    std::copy(in.begin(), in.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return DiskStatus::ok;
}

// ---------------------------------------------------------------- image files

namespace {

// A file being written next to its final place; renamed into place by commit(),
// removed if abandoned.
class TempImage {
public:
    explicit TempImage(const std::filesystem::path& target) : target_(target) {
        // The process id separates concurrent runs and the shared counter separates files made
        // within one run. O_EXCL refuses a name that is already taken, and only that refusal leads
        // to another attempt.
        static std::atomic<unsigned> counter{0};
        const std::string base = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The temporary file sits in the target's own folder, so the rename in commit stays
            // within that folder.
            path_ = target.parent_path() / (base + std::to_string(counter++));
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EEXIST) break;
        }
        const int err = errno;
        throw DiskError("cannot create disk image " + target.string() + ": " + errno_text(err));
    }
    ~TempImage() {
        if (fd_ >= 0) ::close(fd_);
        // Runs when an exception leaves the creating function as well, so a failed creation takes
        // its partial file away and leaves an existing target as it was.
        if (!committed_) ::unlink(path_.c_str());
    }
    TempImage(const TempImage&) = delete;
    TempImage& operator=(const TempImage&) = delete;

    void write(std::span<const std::uint8_t> data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail();
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // The file's length; what is not written reads as zeros.
    void set_size(std::uint64_t bytes) {
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) fail();
    }
    // The data is flushed to the device before the rename, so the final name is not given to
    // contents the host has yet to store. Closing comes before the rename too, because close can
    // still report a write error.
    void commit() {
        if (::fsync(fd_) != 0) fail();
        const int fd = fd_;
        // Cleared before close is called, so that if close fails and fail() throws, the destructor
        // does not close the same number again.
        fd_ = -1;
        if (::close(fd) != 0) fail();
        if (::rename(path_.c_str(), target_.c_str()) != 0) fail();
        committed_ = true;
    }

private:
    [[noreturn]] void fail() {
        const int err = errno;
        throw DiskError("cannot write disk image " + target_.string() + ": " + errno_text(err));
    }
    std::filesystem::path target_, path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

void create_diskette_file(const std::filesystem::path& path, std::uint32_t kilobytes, bool blank) {
    const auto format = diskette_format_for_kilobytes(kilobytes);
    if (!format)
        throw DiskError("cannot create diskette image " + path.string() + ": " + std::to_string(kilobytes) +
                        "K is no diskette size (360, 720, 1200 or 1440)");
    const std::uint64_t bytes = std::uint64_t{format->geometry.total_sectors()} * sector_size;
    // Made only after the size has been accepted, so an unknown size creates no file at all.
    TempImage file(path);
    if (blank) {
        std::vector<std::uint8_t> data(bytes);
        const auto sector = blank_sector();
        for (std::size_t at = 0; at < data.size(); at += sector_size)
            std::copy(sector.begin(), sector.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        file.write(data);
    } else {
        // A file of zeros has no marker in it, so its tracks count as formatted although it holds
        // no file system.
        file.set_size(bytes);
    }
    file.commit();
}

void create_fixed_file(const std::filesystem::path& path, Geometry geometry) {
    if (!geometry_valid(geometry))
        throw DiskError("cannot create fixed disk image " + path.string() + ": geometry " +
                        geometry_text(geometry) + " has no sectors");
    TempImage file(path);
    file.set_size(std::uint64_t{geometry.total_sectors()} * sector_size);
    file.commit();
}

// Memory images are the same only when they are one object. Two separate ImageFile objects may
// still stand for one file, and same_file decides that.
bool same_image(const DiskImage& a, const DiskImage& b) {
    if (&a == &b) return true;
    const auto* fa = dynamic_cast<const ImageFile*>(&a);
    const auto* fb = dynamic_cast<const ImageFile*>(&b);
    return fa && fb && fa->same_file(*fb);
}

}  // namespace slotdisk::disk
