#pragma once
// What DOS needs of a drive letter. Paths handed to a drive are already
// resolved by DOS: absolute, upper case, components separated by '\', no "."
// or "..", e.g. "\" or "\SUB\FILE.TXT". A drive checks them again anyway.

#include "slotdisk/base/attributes.hpp"
#include "slotdisk/base/dos_types.hpp"
#include "slotdisk/disk/block_device.hpp"
#include "slotdisk/dos/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::disk {
class DiskImage;
}

namespace slotdisk::dos {

// What lies below a FAT drive letter, as INT 25h/26h reach it: for the
// utilities that work on whole volumes (FORMAT, SYS, CHKDSK).
struct DriveDevice {
    // The volume: the partition, or the diskette now in the drive (null when
    // the drive is empty). Writing through it makes DOS read the drive afresh.
    std::unique_ptr<disk::BlockDevice> device;
    disk::DiskImage* disk = nullptr;  // the disk the volume lies on; null when empty
    bool removable = false;
    std::uint8_t bios_drive = 0;     // 00h.. diskettes, 80h.. fixed disks
    std::uint32_t first_sector = 0;  // of the volume on `disk`
};

enum class Access : std::uint8_t { read, write, read_write };

struct FileStamp {
    std::uint16_t date = 0, time = 0;
};

// An open file on a drive. Closed when destroyed.
class DriveFile {
public:
    virtual ~DriveFile() = default;
    virtual DosResult<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // Short count on a full disk.
    virtual DosResult<std::size_t> write(std::span<const std::uint8_t> in) = 0;
    // Cuts or extends the file to the current position.
    virtual DosResult<void> truncate() = 0;
    virtual DosResult<std::uint32_t> seek(std::int64_t offset, Origin origin) = 0;
    virtual DosResult<std::uint32_t> size() = 0;
    virtual DosResult<FileStamp> stamp() = 0;
    virtual DosResult<void> set_stamp(FileStamp stamp) = 0;
};

class Drive {
public:
    virtual ~Drive() = default;
    // DOS find semantics: hidden, system and directory entries only when
    // their bits are in `attributes`; the volume label only with 08h.
    virtual DosResult<std::vector<FileInfo>> find(std::string_view dir, std::string_view pattern,
                                                  std::uint8_t attributes) = 0;
    virtual DosResult<FileInfo> stat(std::string_view path) = 0;
    virtual DosResult<std::unique_ptr<DriveFile>> open(std::string_view path, Access access) = 0;
    // Creates or truncates; with must_be_new, file_exists when the name is taken.
    virtual DosResult<std::unique_ptr<DriveFile>> create(std::string_view path, std::uint8_t attributes,
                                                         bool must_be_new) = 0;
    virtual DosResult<void> remove(std::string_view path) = 0;
    virtual DosResult<void> rename(std::string_view from, std::string_view to) = 0;
    virtual DosResult<void> make_directory(std::string_view path) = 0;
    virtual DosResult<void> remove_directory(std::string_view path) = 0;
    virtual DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) = 0;
    virtual DosResult<DiskSpace> space() = 0;
    // Whether `path` names an existing directory ("\" always does, once the drive is readable).
    DosResult<bool> is_directory(std::string_view path);
    // Forget what is cached about the medium (disk reset, a program has ended).
    virtual void reset() {}
    // Write what a failed operation still owes the medium, when it is there
    // (before a reset, while the machine still runs).
    virtual void write_back() {}
    // Ignore answered to the critical error of the last call: whether the
    // call may be made again going on past the transfer that failed (file
    // data only, so the structure stays sound), until forget_ignored().
    virtual bool ignore_fault() { return false; }
    virtual void forget_ignored() {}
    // The device below the letter; nullopt for a drive that has none (a host folder).
    virtual std::optional<DriveDevice> device() { return std::nullopt; }
};

}  // namespace slotdisk::dos
