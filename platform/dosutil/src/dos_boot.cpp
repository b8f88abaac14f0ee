#include "slotdisk/dosutil/dos_boot.hpp"

#include "slotdisk/fat/volume.hpp"

#include "common.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/dosutil/program_files.hpp"
#include "slotdisk/dosutil/utilities.hpp"
#include "slotdisk/shell/shell.hpp"
#include "volumes.hpp"

namespace slotdisk::dosutil {
namespace {

// The volume the boot sector came from: the diskette, or the fixed disk's
// active partition (the whole disk when it has no partition table).
std::unique_ptr<detail::TargetDevice> boot_volume(Pc& pc, std::uint8_t bios_drive) {
    if (bios_drive < 0x80) {
        if (bios_drive >= pc.diskette_drive_count()) return nullptr;
        auto media = pc.diskette_drive(bios_drive).media_shared();
        if (!media) return nullptr;
        disk::DiskImage& disk = *media;
        // The reference is taken before media is moved from. The device keeps that share, so the
        // image stays alive while it is read; the fixed disks below pass nullptr and are only
        // borrowed.
        return std::make_unique<detail::TargetDevice>(std::move(media), disk, 0, disk.sector_count());
    }
    const std::size_t index = bios_drive - 0x80u;
    if (index >= pc.fixed_disk_count()) return nullptr;
    disk::DiskImage& disk = pc.fixed_disk(index);
    Sector first{};
    if (disk.read(0, first) != disk::DiskStatus::ok) return nullptr;
    // Tested before the partition table is read, so a disk that starts with a volume's own boot
    // sector is taken whole, from sector 0.
    if (is_volume_boot_sector(first)) return std::make_unique<detail::TargetDevice>(nullptr, disk, 0, disk.sector_count());
    const auto table = disk::read_partition_table(first);
    const auto part = table ? disk::active_partition(*table) : std::nullopt;
    if (!part) return nullptr;
    return std::make_unique<detail::TargetDevice>(nullptr, disk, part->relative_start, part->sector_count);
}

// The flavour whose system files are the volume's first two root entries.
const Flavour* system_of(disk::BlockDevice& device) {
    auto volume = fat::FatVolume::mount(device);
    if (!volume) return nullptr;
    const auto root = volume->list("\\");
    if (!root) return nullptr;
    // Slots 0 and 1 of the root must both be in use. The first file's bytes decide the flavour,
    // then both names must match it; the second file is checked by name alone. The pointers go
    // into *root, so root must outlive them.
    const fat::DirEntry* first[2] = {nullptr, nullptr};
    for (const auto& e : *root)
        if (e.index < 2) first[e.index] = &e;
    if (!first[0] || !first[1]) return nullptr;
    const auto bytes = volume->read_file(first[0]->display_name());
    if (!bytes) return nullptr;
    const Flavour* f = flavour_of_bios_file(*bytes);
    if (!f || first[0]->display_name() != f->names.bios || first[1]->display_name() != f->names.dos) return nullptr;
    return f;
}

void teletype(Machine& m, std::string_view text) {
    for (char c : text) {
        Regs r;
        r.set_ah(0x0E);
        r.set_al(std::uint8_t(c));
        r.bx = 0x0007;
        m.interrupt(0x10, r);
    }
}

}  // namespace

DosBoot::DosBoot(Pc& pc) : pc_(pc) {
    // The handler captures this, so the DosBoot must stay alive and at the same address for as
    // long as pc can boot. install_dos_boot() hands it out by unique_ptr, which keeps the address
    // fixed when ownership moves.
    pc_.add_native_boot(NativeBoot{
        [](std::span<const std::uint8_t> sector) { return is_volume_boot_sector(sector); },
        [this](Machine& m, std::uint8_t drive) { start(m, drive); },
    });
}

DosBoot::~DosBoot() = default;

int DosBoot::errorlevel() const { return errorlevel_; }

void DosBoot::start(Machine& m, std::uint8_t bios_drive) {
    dos_.reset();
    flavour_ = nullptr;
    errorlevel_ = 0;
    const auto device = boot_volume(pc_, bios_drive);
    const Flavour* flavour = device ? system_of(*device) : nullptr;
    const int letter = dos::letter_of_bios_drive(pc_, bios_drive);
    if (!flavour || letter < 0) {
        teletype(m, non_system_message);
        Regs r;  // INT 16h 00h: wait for a key
        m.interrupt(0x16, r);
        m.restart();
    }
    flavour_ = flavour;
    const std::string comspec = detail::drive_name(letter) + "\\COMMAND.COM";
    const MachineConfig& machine = pc_.machine().config();
    std::vector<std::filesystem::path> folders;
    for (const auto& f : machine.folders) folders.push_back(machine.resolve_folder(f));
    dos_ = make_dos(pc_, {.flavour = flavour,
                          .current_drive = std::uint8_t(letter),
                          .comspec = comspec,
                          .folder_drives = std::move(folders),
                          .on_errorlevel = [this](int level) { errorlevel_ = level; },
                          .programs = registrars_});
    if (!dos_->start_file(comspec, "/P")) teletype(m, "\r\nBad or missing Command Interpreter\r\n");
}

std::unique_ptr<DosBoot> install_dos_boot(Pc& pc) { return std::make_unique<DosBoot>(pc); }

std::unique_ptr<dos::Dos> make_dos(Pc& pc, DosSetup setup) {
    dos::DosConfig config;
    config.version = setup.flavour->version;
    config.boot_drive = setup.current_drive;
    config.environment = {"COMSPEC=" + setup.comspec};
    config.host_drives = std::move(setup.host_drives);
    config.folder_drives = std::move(setup.folder_drives);
    shell::ShellConfig shell_config;
    shell_config.version_text = std::string(setup.flavour->ver_text);
    shell_config.on_errorlevel = std::move(setup.on_errorlevel);
    shell::register_command_processor(config.programs, std::move(shell_config));
    register_utilities(config.programs, *setup.flavour);
    for (const auto& registrar : setup.programs) registrar(config.programs);
    return std::make_unique<dos::Dos>(pc, std::move(config));
}

void insert_dos_diskette(Pc& pc, int drive, const Flavour& flavour, std::span<const CardFile> extra_files) {
    auto diskette = std::make_shared<disk::MemoryImage>(disk::diskette_format_for_kilobytes(flavour.diskette_kb)->geometry);
    diskette->set_name("DOS diskette");
    build_dos_diskette(*diskette, flavour);
    // The block ends the mount before the image is handed to the drive. The mount's clock answers
    // with the flavour's file date, so the extra files do not take the current time.
    if (!extra_files.empty()) {
        const fat::FileTime stamp = flavour.file_date;
        auto volume = fat::FatVolume::mount(*diskette, [stamp] { return stamp; });
        if (!volume) throw disk::DiskError("cannot mount the DOS diskette");
        for (const auto& f : extra_files)
            if (auto r = volume->write_file("\\" + f.name, f.bytes); !r)
                throw disk::DiskError("cannot write " + f.name + " to the DOS diskette");
    }
    pc.insert_diskette(drive, std::move(diskette));
}

}  // namespace slotdisk::dosutil
