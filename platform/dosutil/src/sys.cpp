// SYS, and the system transfer it shares with FORMAT /S.

#include "common.hpp"
#include "slotdisk/dosutil/boot_records.hpp"
#include "volumes.hpp"

#include <array>

namespace slotdisk::dosutil::detail {

namespace {
// These go on both system files; COMMAND.COM is written with the archive attribute alone.
constexpr std::uint8_t system_attributes = fat::attr::hidden | fat::attr::system | fat::attr::read_only;
// Tried in this order, so a drive that holds both pairs complete yields the first.
constexpr SystemNames name_pairs[] = {ibm_names, microsoft_names};

std::string root_path(int letter, std::string_view name) { return drive_name(letter) + "\\" + std::string(name); }

bool same_name(const fat::DirEntry& e, std::string_view name) { return e.display_name() == name; }
}  // namespace

// Reads through the process's own DOS calls, so the file is seen as a running program would see
// it. A failed open or read gives nullopt, while an empty file gives an empty vector: callers must
// test the optional, not the size. The date query may fail without failing the read; the stamp
// then keeps what the caller put in it.
std::optional<std::vector<std::uint8_t>> read_dos_file(dos::Process& p, const std::string& path,
                                                       std::optional<fat::FileTime>* stamp) {
    const auto handle = p.open(path);
    if (!handle) return std::nullopt;
    if (stamp) {
        Regs r;
        // INT 21h function 57h, subfunction 0, returns the file's date in DX and its time in CX.
        r.ax = 0x5700;
        r.bx = *handle;
        r = p.int21(r);
        if (!r.carry()) *stamp = fat::FileTime::from_dos(r.dx, r.cx);
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4096> block{};
    for (;;) {
        const auto n = p.read(*handle, block);
        if (!n) {
            (void)p.close(*handle);
            return std::nullopt;
        }
        // Only a read of zero bytes ends the file; a short block is added and the loop goes on.
        if (*n == 0) break;
        bytes.insert(bytes.end(), block.begin(), block.begin() + std::ptrdiff_t(*n));
    }
    (void)p.close(*handle);
    return bytes;
}

// Both files of a pair must be readable, otherwise the next pair is tried. The result carries the
// names it was found under, so the copy uses the same ones.
std::optional<SystemFiles> read_system_files(dos::Process& p, int letter, bool with_command) {
    for (const auto& names : name_pairs) {
        // Made afresh for each pair, so a time read from half of one pair can't end up on the
        // files of the next.
        SystemFiles files{names, {}, {}, {}, {}, {}, {}};
        auto bios = read_dos_file(p, root_path(letter, names.bios), &files.bios_time);
        if (!bios) continue;
        auto dos = read_dos_file(p, root_path(letter, names.dos), &files.dos_time);
        if (!dos) continue;
        files.bios = std::move(*bios);
        files.dos = std::move(*dos);
        if (with_command) {
            auto command = read_dos_file(p, root_path(letter, "COMMAND.COM"), &files.command_time);
            // COMMAND.COM has the same path for either pair, so trying the next one could not
            // help.
            if (!command) return std::nullopt;
            files.command = std::move(*command);
        }
        return files;
    }
    return std::nullopt;
}

namespace {
// The time is set in a second step, through a handle, once the contents are written. With no stamp
// the result of the write is returned as it is.
fat::Result<void> write_stamped(fat::FatVolume& volume, std::string_view name, std::span<const std::uint8_t> bytes,
                                std::uint8_t attributes, const std::optional<fat::FileTime>& stamp) {
    if (auto r = volume.write_file(name, bytes, attributes); !r || !stamp) return r;
    auto file = volume.open(name);
    if (!file) return file.failure();
    auto r = volume.set_file_time(*file, *stamp);
    (void)volume.close(*file);
    return r;
}
}  // namespace

// The BIOS file goes first and the DOS file second, which on an empty root directory matches the
// slot order run_sys insists on. The first failure returns at once and leaves what was already
// written; clearing that up is the caller's task.
fat::Result<void> write_system_files(fat::FatVolume& volume, const SystemFiles& files) {
    if (auto r = write_stamped(volume, files.names.bios, files.bios, system_attributes, files.bios_time); !r) return r;
    if (auto r = write_stamped(volume, files.names.dos, files.dos, system_attributes, files.dos_time); !r) return r;
    // Empty means the caller did not ask for COMMAND.COM, or that the source file had no bytes;
    // neither is written.
    if (!files.command.empty())
        if (auto r = write_stamped(volume, "COMMAND.COM", files.command, fat::attr::archive, files.command_time); !r)
            return r;
    return {};
}

// An empty result stands for an unknown path, an unreadable file and an empty file alike.
std::vector<std::uint8_t> own_program_file(dos::Process& p) {
    if (p.program_path().empty()) return {};
    return read_dos_file(p, p.program_path()).value_or(std::vector<std::uint8_t>{});
}

// Looks at entries 0 and 1 of each FAT copy, which hold the media byte and an end mark rather than
// a cluster link. On FAT12 the bytes F0 FF FF pass for media byte F0: entry 1 comes out as 0xF |
// 0xFF0 = 0xFFF. A zeroed copy gives 0 and fails, and so does one that can't be read.
bool fat_copies_marked(disk::BlockDevice& device, const fat::VolumeInfo& info) {
    const bool fat16 = info.type == fat::FatType::fat16;
    Sector first{};
    for (std::uint32_t copy = 0; copy < info.fat_count; ++copy) {
        if (device.read(info.reserved_sectors + copy * info.sectors_per_fat, first) != disk::DiskStatus::ok)
            return false;
        const std::uint16_t second = fat16 ? std::uint16_t(first[2] | (first[3] << 8))
                                           : std::uint16_t((first[1] >> 4) | (first[2] << 4));
        // FAT16 keeps two status flags in the top bits of entry 1, so they are set before
        // comparing: 0x7FFF still counts as an end mark.
        const bool second_ends = fat16 ? (second | 0xC000) >= 0xFFF8 : second >= 0x0FF8;
        // On FAT12 the low half of byte 1 belongs to entry 0 and the high half to entry 1, so only
        // the low half is tested here.
        if (first[0] != info.media_byte || (first[1] & (fat16 ? 0xFF : 0x0F)) != (fat16 ? 0xFF : 0x0F) ||
            !second_ends)
            return false;
    }
    return true;
}

namespace {

// Arguments, source files, target, FAT marks and root directory are all checked before the first
// change to the target. Each refusal prints its message and ends with exit code 1.
int run_sys(dos::Process& p) {
    const Tail tail = parse_tail(p.command_tail());
    if (!tail.words.empty() || !tail.switches.empty()) {
        p.print("Invalid parameter\r\n");
        return 1;
    }
    if (!tail.drive) {
        p.print(invalid_drive_message);
        return 1;
    }
    const int letter = *tail.drive;
    const int source = current_drive(p);
    auto below = p.dos().drive_device(letter);
    // The current drive is the source, so it can't also be the target.
    if (!below || letter == source) {
        p.print(invalid_drive_message);
        return 1;
    }
    // COMMAND.COM is not asked for, so files->command stays empty and write_system_files passes
    // over it.
    const auto files = read_system_files(p, source, false);
    if (!files) {
        p.print("No system on default drive\r\n");
        return 1;
    }
    if (!below->device) {
        p.print("Drive not ready\r\n");
        return 1;
    }
    disk::BlockDevice* const device = below->device.get();
    // An unformatted target (a parameter block over a wiped FAT) takes no
    // system: files written there would sit on a volume nobody can read.
    auto volume = fat::FatVolume::mount(*device, dos::file_clock(p.machine()));
    if (!volume || !fat_copies_marked(*device, volume->info())) {
        p.print("Invalid media type\r\n");
        return 1;
    }
    const auto root = volume->list("\\");
    if (!root) {
        p.print("Disk error reading drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    // The system files must be the first two entries: those slots must be
    // free or already hold files of the same names.
    const std::string_view wanted[] = {files->names.bios, files->names.dos};
    for (const auto& e : *root) {
        // Slot 0 must match the first name and slot 1 the second, so even the right two names in
        // swapped order are refused.
        if (e.index < 2 && !same_name(e, wanted[e.index])) {
            p.print("No room for system on destination disk\r\n");
            return 1;
        }
    }
    // Old system files are written over where they stand rather than removed
    // first: cut off half way, the disk still holds both names, which is what
    // tells a second try (the installer's, too) that a system belongs there.
    bool was_there[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto name = wanted[i];
        // A name not on the disk yet is no error; it stays marked as new for the clean-up below.
        if (!volume->stat(name)) continue;
        was_there[i] = true;
        // An earlier transfer left these files read-only, so the attributes are cleared ahead of
        // the overwrite; writing the file puts them back.
        if (!volume->set_attributes(name, 0)) {
            p.print("Disk error writing drive " + drive_name(letter) + "\r\n");
            return 1;
        }
    }
    if (auto r = write_system_files(*volume, *files); !r) {
        // A disk error (not a power cut) leaves no half-written new system
        // file behind: only names that stood there before keep their place.
        for (std::size_t i = 0; i < 2; ++i)
            if (!was_there[i] && volume->stat(wanted[i])) (void)volume->remove(wanted[i]);
        p.print(r.failure().error == fat::FatError::disk_full ? "No room for system on destination disk\r\n"
                                                               : "Disk error writing drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    // The boot sector comes last, so a transfer that fails earlier leaves the old one in place. It
    // is read first because the new sector is made from its present contents.
    Sector boot{};
    if (device->read(0, boot) != disk::DiskStatus::ok ||
        device->write(0, with_our_boot_code(boot)) != disk::DiskStatus::ok) {
        p.print("Disk error writing drive " + drive_name(letter) + "\r\n");
        return 1;
    }
    p.print("System transferred\r\n");
    return 0;
}

}  // namespace

int sys_main(dos::Process& p) { return run_sys(p); }

}  // namespace slotdisk::dosutil::detail
