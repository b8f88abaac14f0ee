#pragma once
// Disk images: whole disks with a CHS geometry, kept in a host file (written
// through) or in memory (tests). A diskette image may be blank: its tracks
// are unformatted until INT 13h formats them.

#include "slotdisk/disk/block_device.hpp"
#include "slotdisk/disk/devices.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::disk {

struct DiskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Another run holds the image (see DiskImage::lock).
struct ImageInUse : DiskError {
    using DiskError::DiskError;
};

// The diskette formats known by image size.
struct DisketteFormat {
    std::uint32_t kilobytes;
    Geometry geometry;
    std::uint8_t media_byte;
};
// 360, 720, 1200 and 1440 KB; nullopt for any other size.
std::optional<DisketteFormat> diskette_format_for_size(std::uint64_t bytes);
std::optional<DisketteFormat> diskette_format_for_kilobytes(std::uint32_t kilobytes);

// Every sector of a blank (never formatted) track starts with this marker, so
// a blank diskette survives as an ordinary image file. A track counts as
// unformatted when its first sector starts with the marker; this applies to
// diskette images only (see DiskImage::tracks_may_be_unformatted).
inline constexpr std::string_view unformatted_marker = "SLOTDISK UNFORMATTED TRACK";
// What a freshly formatted sector holds.
inline constexpr std::uint8_t format_fill_byte = 0xF6;

// Checks, in this order: the fault plan (before_read / before_write), a
// buffer that is not whole sectors (bad_command), write protection (writes and
// format_track), the address range (sector_not_found), unformatted tracks
// (sector_not_found). A failed transfer moves no byte.
// A host file that refuses a write (the host disk is full, the file is
// read-only) fails the write with write_fault, as a failing disk would; other
// host I/O failures (the image file vanished) throw DiskError naming the file.
class DiskImage : public BlockDevice {
public:
    const Geometry& geometry() const { return geometry_; }
    std::uint32_t sector_count() const override { return geometry_.total_sectors(); }
    bool write_protected() const override { return write_protected_; }
    void set_write_protected(bool on) { write_protected_ = on; }

    // A read or write touching an unformatted track gives sector_not_found.
    DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override;
    DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override;

    // False for a track outside the geometry.
    bool track_formatted(std::uint32_t cylinder, std::uint32_t head);
    // Formats one track: every sector on it becomes format_fill_byte.
    // A track outside the geometry gives sector_not_found.
    DiskStatus format_track(std::uint32_t cylinder, std::uint32_t head);

    // Whether the unformatted marker means anything on this image: true for
    // diskettes (open_diskette, a blank MemoryImage, a MemoryImage with a
    // diskette geometry), false for fixed disks, whose sectors may hold any
    // data, a copy of a blank image file included.
    bool tracks_may_be_unformatted() const { return marker_tracks_; }

    // A name for messages (the file name, or "memory").
    virtual std::string name() const = 0;

    // A machine that runs on an image holds it locked: a second run writing
    // the same file behind this one's cached FAT and directories would lose
    // files without a word. Throws ImageInUse when another run holds it.
    // Locking an image again is harmless; an image in memory needs no lock.
    virtual void lock() {}
    virtual void unlock() {}

    // Failures planned by tests; applied to read, write and format_track.
    FaultPlan& faults() { return faults_; }

protected:
    explicit DiskImage(Geometry geometry) : geometry_(geometry) {}
    void set_tracks_may_be_unformatted(bool on);
    virtual void load(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // ok, or write_fault when the storage refuses the bytes.
    virtual DiskStatus store(std::uint64_t offset, std::span<const std::uint8_t> in) = 0;

private:
    Geometry geometry_;
    bool write_protected_ = false;
    FaultPlan faults_;
    bool marker_tracks_ = false;
    std::vector<std::int8_t> formatted_cache_;  // per track: -1 unknown, 0 no, 1 yes

    bool track_formatted_at(std::uint32_t track);
    bool tracks_formatted(std::uint32_t first_lba, std::uint32_t count);
};

// An image in a host file; every write goes straight to the file (pwrite,
// no cache of our own), so another ImageFile on the same path sees it at once.
// Note that each ImageFile keeps its own formatted-track cache.
//
// A file that is not writable (no write permission bit, a read-only file
// system; also for root) is opened read-only: a diskette is then
// write-protected, and a fixed disk answers writes with write_fault. A
// writable file marked write-protected refuses every write at the drive.
class ImageFile final : public DiskImage {
public:
    // Diskette: the geometry comes from the file size. Throws DiskError.
    // read_only: open it so even when the file is writable (a protected diskette).
    static std::unique_ptr<ImageFile> open_diskette(const std::filesystem::path& path, bool read_only = false);
    // Fixed disk: the given geometry; the file must hold at least that many sectors.
    static std::unique_ptr<ImageFile> open_fixed(const std::filesystem::path& path, Geometry geometry,
                                                 bool read_only = false);
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    std::string name() const override;
    const std::filesystem::path& path() const { return path_; }
    // Opened read-only: a diskette stays write-protected whatever set_write_protected says.
    bool read_only() const { return fd_mode_read_only_; }
    bool write_protected() const override {
        return (fd_mode_read_only_ && !fixed_) || DiskImage::write_protected();
    }
    // The same host file (also under another name or through a link).
    bool same_file(const ImageFile& other) const { return device_ == other.device_ && inode_ == other.inode_; }
    // flock(2) on this opening of the file, so it also covers hard links and
    // is gone when the process ends, however it ends. An image opened
    // read-only is locked shared: runs that only read it cannot harm each other.
    void lock() override;
    void unlock() override;
    // Why the last write failed on the host ("No space left on device").
    const std::string& host_error() const { return host_error_; }

    // Tests: stands in for pwrite(2), to make the host refuse writes.
    using HostWriter = std::function<long(int fd, const void* data, std::size_t bytes, std::int64_t offset)>;
    void set_host_writer(HostWriter writer) { host_writer_ = std::move(writer); }

private:
    ImageFile(std::filesystem::path path, int fd, Geometry geometry);
    static std::unique_ptr<ImageFile> open(const std::filesystem::path& path, bool read_only);
    void load(std::uint64_t offset, std::span<std::uint8_t> out) override;
    DiskStatus store(std::uint64_t offset, std::span<const std::uint8_t> in) override;
    std::filesystem::path path_;
    int fd_;
    bool fd_mode_read_only_ = false;
    bool fixed_ = false;
    std::uint64_t device_ = 0, inode_ = 0;
    std::string host_error_;
    HostWriter host_writer_;
};

// An image held in memory (tests, builders).
// The same image: one object, or two openings of one image file (a path,
// another path to it, a hard link).
bool same_image(const DiskImage& a, const DiskImage& b);

class MemoryImage final : public DiskImage {
public:
    // blank: every sector holds the unformatted marker, the rest zeros; otherwise zeros.
    explicit MemoryImage(Geometry geometry, bool blank = false);
    // bytes must hold at least the geometry's sectors (else DiskError); more is kept but unused.
    MemoryImage(Geometry geometry, std::vector<std::uint8_t> bytes);
    std::string name() const override { return name_; }
    // What the image is to a user ("DOS diskette"), for messages and the status line.
    void set_name(std::string name) { name_ = std::move(name); }
    std::span<std::uint8_t> bytes() { return bytes_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    void load(std::uint64_t offset, std::span<std::uint8_t> out) override;
    DiskStatus store(std::uint64_t offset, std::span<const std::uint8_t> in) override;
    std::vector<std::uint8_t> bytes_;
    std::string name_ = "memory";
};

// Writes an image file: a formatted diskette of zeros, or a blank one.
// The image is written to a temporary file in the same folder and renamed into
// place (replacing an existing file), so it is never left half-written.
// Throws DiskError (an unknown size, a host failure).
void create_diskette_file(const std::filesystem::path& path, std::uint32_t kilobytes, bool blank);
void create_fixed_file(const std::filesystem::path& path, Geometry geometry);

}  // namespace slotdisk::disk
