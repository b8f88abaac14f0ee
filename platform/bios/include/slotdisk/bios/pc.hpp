#pragma once
// A whole PC: the machine core with its BIOS, disks and boot process.

#include "slotdisk/bios/video.hpp"
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/machine/machine.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace slotdisk {

class X86Emulator;

// A boot sector that the PC runs natively (our DOS's) instead of emulating:
// when the BIOS or a master boot program hands control to a sector that
// `recognizes` accepts, `start` runs the booted system natively. `start`
// returns only when that system has halted.
struct NativeBoot {
    std::function<bool(std::span<const std::uint8_t> sector)> recognizes;
    std::function<void(Machine&, std::uint8_t drive)> start;
};

class Pc {
public:
    // Images are opened from the configuration's folder. Throws ConfigError
    // or disk::DiskError naming what is wrong.
    explicit Pc(MachineConfig config, std::unique_ptr<Clock> clock = std::make_unique<HostClock>());
    static std::unique_ptr<Pc> open_folder(const std::filesystem::path& folder,
                                           std::unique_ptr<Clock> clock = std::make_unique<HostClock>());
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    Machine& machine() { return machine_; }
    Video& video() { return video_; }

    // --- drives ------------------------------------------------------------
    int diskette_drive_count() const { return machine_.config().floppy_drives; }
    disk::DisketteDrive& diskette_drive(int index) { return diskette_drives_.at(std::size_t(index)); }
    // Image file relative to the machine folder (or absolute). Throws
    // disk::DiskError, also when another drive holds the same image file.
    void insert_diskette(int drive, const std::filesystem::path& image);
    void insert_diskette(int drive, std::shared_ptr<disk::DiskImage> image);
    void eject_diskette(int drive);
    // Sets the write-protect tab of the diskette in the drive. The tab
    // belongs to the image: an image file taken out and put back (or into
    // another drive) keeps it for the rest of the run.
    void set_diskette_protected(int drive, bool on);
    // The configuration with the drives as they are now and each image
    // file's tab, for a session that leaves machine.ini as it ends.
    MachineConfig config_now() const;
    std::size_t fixed_disk_count() const { return fixed_disks_.size(); }
    disk::DiskImage& fixed_disk(std::size_t index) { return *fixed_disks_.at(index); }
    void add_fixed_disk(std::shared_ptr<disk::DiskImage> image);

    // --- booting -----------------------------------------------------------
    void add_native_boot(NativeBoot boot) { native_boots_.push_back(std::move(boot)); }
    // Power on and run until power-off.
    void run() { machine_.run(); }
    // The drive the last boot came from (00h or 80h), once booted.
    std::uint8_t boot_drive() const { return boot_drive_; }

    // The native system for the boot sector now at 0000:7C00, if any.
    const NativeBoot* native_boot_for(std::span<const std::uint8_t> sector) const;

private:
    void power_on_bios(Machine& m);
    void boot(Machine& m);
    void int11(Regs& r);
    void int12(Regs& r);
    void int13(Regs& r);
    void int15(Regs& r);
    void int16(Regs& r);
    void int1a(Regs& r);
    disk::DiskImage* bios_disk(std::uint8_t drive, std::uint8_t& status);
    void disk_transfer(Regs& r, bool write, bool verify);
    void disk_format(Regs& r);
    void finish_disk(Regs& r, std::uint8_t status);
    void check_not_in_use(const disk::DiskImage& image, int replacing_diskette) const;
    // How machine.ini names an image file: relative to the machine folder
    // when it lies there.
    std::string image_name(const std::filesystem::path& image) const;

    Machine machine_;
    Video video_;
    std::array<disk::DisketteDrive, MachineConfig::max_diskette_drives> diskette_drives_;
    // The image file in each drive by its name ("" for none, or an image
    // that is no file); the tabs of the image files by name.
    std::array<std::string, MachineConfig::max_diskette_drives> diskette_names_;
    std::map<std::string, bool> write_protect_tabs_;
    std::vector<std::shared_ptr<disk::DiskImage>> fixed_disks_;
    std::vector<NativeBoot> native_boots_;
    std::unique_ptr<X86Emulator> emulator_;
    FarPtr diskette_table_{};
    std::uint8_t boot_drive_ = 0;
    std::uint8_t last_status_[2] = {0, 0};  // diskette, fixed
    std::optional<std::uint32_t> last_ticks_;  // what INT 1Ah 00h last gave
};

}  // namespace slotdisk
