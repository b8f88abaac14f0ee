#pragma once
// A drive letter on a FAT12/FAT16 volume: a fixed-disk partition, or the
// diskette in a drive (remounted whenever the diskette is changed).

#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/drive.hpp"
#include "slotdisk/fat/volume.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace slotdisk {
class Machine;
}

namespace slotdisk::dos {

// File stamps from the PC's clock, read at each stamp.
fat::Clock file_clock(Machine& machine);

class FatDrive final : public Drive {
public:
    // The partition of a fixed disk that starts at `first` (BIOS drive 80h..).
    FatDrive(disk::DiskImage& disk, std::uint8_t bios_drive, std::uint32_t first, std::uint32_t count,
             fat::Clock clock);
    // Whatever diskette `drive` holds; the drive must outlive this object.
    FatDrive(disk::DisketteDrive& drive, std::uint8_t bios_drive, fat::Clock clock);
    ~FatDrive() override;

    DosResult<std::vector<FileInfo>> find(std::string_view dir, std::string_view pattern,
                                          std::uint8_t attributes) override;
    DosResult<FileInfo> stat(std::string_view path) override;
    DosResult<std::unique_ptr<DriveFile>> open(std::string_view path, Access access) override;
    DosResult<std::unique_ptr<DriveFile>> create(std::string_view path, std::uint8_t attributes,
                                                 bool must_be_new) override;
    DosResult<void> remove(std::string_view path) override;
    DosResult<void> rename(std::string_view from, std::string_view to) override;
    DosResult<void> make_directory(std::string_view path) override;
    DosResult<void> remove_directory(std::string_view path) override;
    DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) override;
    DosResult<DiskSpace> space() override;
    void reset() override;
    void write_back() override;
    bool ignore_fault() override { return volume_ && volume_->ignore_last_fault(); }
    void forget_ignored() override {
        if (volume_) volume_->forget_ignored();
    }
    std::optional<DriveDevice> device() override;

    // The mounted volume (mounting it now if needed), for tools that work below DOS.
    DosResult<fat::FatVolume*> volume();
    // Runs before every access to the medium: where one diskette drive
    // serves two letters, DOS asks for the other letter's diskette there.
    void set_before_access(std::function<void(FatDrive&)> hook) { before_access_ = std::move(hook); }
    // The diskette may be another now, as after a change: mount afresh.
    void forget_medium() { unmount(); }

private:
    class File;
    friend class File;
    class Media;
    struct Parked;

    fat::Clock clock_;
    std::function<void(FatDrive&)> before_access_;
    std::unique_ptr<disk::BlockDevice> owned_;
    disk::DiskImage* fixed_disk_ = nullptr;
    std::uint32_t first_sector_ = 0;
    disk::DisketteDrive* diskette_ = nullptr;
    std::uint8_t bios_drive_ = 0;
    std::unique_ptr<Media> media_;  // the mounted diskette, kept alive
    std::optional<fat::FatVolume> volume_;
    std::uint64_t generation_ = 0;  // a new one at every unmount: older handles are stale
    std::uint64_t generations_ = 0;
    std::unique_ptr<Parked> parked_;
    std::set<const File*> failed_files_;  // a write of theirs failed

    void unmount();
    // Open files or writes owed keep the volume for its diskette.
    bool held() const;
    // Writes owed, or a file whose write failed: another diskette must not
    // take their place.
    bool owes_medium() const;
    void park();
    bool parked_medium_in() const;
    // The mounted diskette has been taken out (another, or none, is in).
    bool another_diskette_in() const;
    // The parked diskette is back: it is the mounted one again.
    void unpark();
    // Someone wrote below the volume: what was read of it is no longer true.
    void forget_cache();
    // Whether the mounted diskette is (again) in the drive; when it came
    // back, the volume goes on with it, keeping what it owes it.
    bool same_medium_back();
};

}  // namespace slotdisk::dos
