// Drive letters and DOS path names.

#include "kernel.hpp"
#include "slotdisk/dos/fat_drive.hpp"
#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/dos/host_drive.hpp"
#include "slotdisk/fat/names.hpp"

#include <algorithm>
#include <array>

namespace slotdisk::dos {

// Splits at the last backslash: "\A\B" gives "\A", while "\B" gives "\" because the root keeps its
// separator. A device's path is a bare name without any backslash, so both this and leaf() return
// it whole.
std::string ResolvedPath::dir() const {
    const auto cut = path.rfind('\\');
    return cut == 0 ? std::string("\\") : path.substr(0, cut);
}

std::string ResolvedPath::leaf() const { return path.substr(path.rfind('\\') + 1); }

namespace {

// Diskette drives as the equipment word counts them, and as many as the PC has.
struct DisketteCount {
    int counted = 0;
    int physical = 0;
    int letters() const { return std::max(counted, 2); }  // A and B at least
};

// Bit 0 of the equipment word tells whether there are diskette drives at all, and bits 6 and 7
// hold their number less one: 0x41 counts 2. The word may claim more drives than the PC has, so
// only the capped physical count may be used to index them.
DisketteCount diskette_count(Pc& pc) {
    const std::uint16_t equipment = pc.machine().memory().read16(bda::equipment_word);
    DisketteCount c;
    c.counted = (equipment & 1) ? ((equipment >> 6) & 3) + 1 : 0;
    c.physical = std::min(c.counted, pc.diskette_drive_count());
    return c;
}

}  // namespace

// Repeats the letter walk of build_drives for diskettes and fixed disks, so the two must stay in
// step. A fixed disk without a DOS partition takes no letter: with two diskette letters, if 0x80
// has no partition and 0x81 has one, 0x81 gives 2 (C) and 0x80 gives -1.
int letter_of_bios_drive(Pc& pc, std::uint8_t bios_drive) {
    const DisketteCount count = diskette_count(pc);
    if (bios_drive < 0x80) return bios_drive < count.physical ? bios_drive : -1;
    int letter = count.letters();
    for (std::size_t d = 0; d < pc.fixed_disk_count() && letter < 26; ++d) {
        if (!disk::first_dos_partition(pc.fixed_disk(d))) continue;
        if (0x80 + d == bios_drive) return letter;
        ++letter;
    }
    return -1;
}

// Letters are handed out in order to diskettes, fixed disks and folders; then host drives and
// attached drives go to the letters they name, replacing whatever was there. The drives table
// holds plain pointers to objects owned elsewhere, so it is emptied together with owned_drives and
// would dangle otherwise.
void Kernel::build_drives() {
    drives = {};
    owned_drives.clear();
    const fat::Clock clock = file_clock(machine);
    const DisketteCount count = diskette_count(pc);
    const int physical = count.physical;
    std::vector<Drive*> diskette_drives;
    for (int i = 0; i < physical; ++i) {
        owned_drives.push_back(std::make_unique<FatDrive>(pc.diskette_drive(i), std::uint8_t(i), clock));
        diskette_drives.push_back(owned_drives.back().get());
    }
    int letter = 0;
    for (; letter < count.letters(); ++letter) {
        // Without a diskette drive A and B stay null but still use up their letters, so that fixed
        // disks begin at C.
        if (diskette_drives.empty()) continue;
        // Letters beyond the real drives wrap around: with three counted and two present, C shares
        // the object of A.
        drives[std::size_t(letter)] = diskette_drives[std::size_t(letter) % diskette_drives.size()];
    }
    if (physical == 1) {
        // One drive serves as both A and B: B gets a drive object of its own,
        // and whenever the other letter is used DOS asks for its diskette.
        owned_drives.push_back(std::make_unique<FatDrive>(pc.diskette_drive(0), std::uint8_t(0), clock));
        drives[1] = owned_drives.back().get();
        // A holds the drive at first, so the first access through B prompts, and further ones
        // through B do not until A is used again.
        single_drive_letter = 0;
        for (int l = 0; l < 2; ++l)
            static_cast<FatDrive*>(drives[std::size_t(l)])->set_before_access([this, l](FatDrive& d) {
                if (single_drive_letter == l) return;
                con_write("\r\nInsert diskette for drive " + std::string(1, char('A' + l)) +
                          ": and strike\r\nany key when ready\r\n");
                Regs r;  // INT 16h 00h: the key itself is not kept
                machine.interrupt(0x16, r);
                single_drive_letter = l;
                d.forget_medium();  // whatever is in the drive now is this letter's diskette
            });
    }
    for (std::size_t d = 0; d < pc.fixed_disk_count() && letter < 26; ++d) {
        disk::DiskImage& disk = pc.fixed_disk(d);
        const auto part = disk::first_dos_partition(disk);
        if (!part) continue;
        owned_drives.push_back(std::make_unique<FatDrive>(disk, std::uint8_t(0x80 + d), part->relative_start,
                                                          part->sector_count, clock));
        drives[std::size_t(letter++)] = owned_drives.back().get();
    }
    for (const auto& folder : config.folder_drives) {
        if (letter >= 26) break;
        owned_drives.push_back(std::make_unique<HostDrive>(folder, clock));
        drives[std::size_t(letter++)] = owned_drives.back().get();
    }
    drive_letters = letter;
    for (const auto& [l, folder] : config.host_drives) {
        const int index = std::toupper(static_cast<unsigned char>(l)) - 'A';
        if (index < 0 || index >= 26) continue;
        owned_drives.push_back(std::make_unique<HostDrive>(folder, clock));
        drives[std::size_t(index)] = owned_drives.back().get();
        // The letters in between may stay null: a host drive at F when the last letter was C makes
        // this 6, with D and E empty.
        drive_letters = std::max(drive_letters, index + 1);
    }
    for (const auto& [index, drive] : attached) {
        drives[std::size_t(index)] = drive.get();
        drive_letters = std::max(drive_letters, index + 1);
    }
    // resolve() takes an empty directory for the root, so a rebuild puts every letter back there.
    for (auto& c : cwd) c.clear();
}

Drive* Kernel::drive_at(int index) const {
    if (index < 0 || index >= 26) return nullptr;
    return drives[std::size_t(index)];
}

// DL counts from 1, with 0 for the current drive: 3 means index 2 (C). A letter without a drive
// gives nullopt, even when it is the current one.
std::optional<int> Kernel::drive_from_dl(std::uint8_t dl) const {
    const int index = dl == 0 ? current_drive : dl - 1;
    if (!drive_at(index)) return std::nullopt;
    return index;
}

// Builds a full path from the drive's current directory and the given text, without looking at the
// disk, so the result need not exist. With the current directory "GAMES\OLD", ".." gives "\GAMES".
// A fault in the last component is reported as file_not_found and one in an earlier component as
// path_not_found; going above the root or leaving a component empty is path_not_found too.
DosResult<ResolvedPath> Kernel::resolve(std::string_view text, bool pattern) const {
    ResolvedPath out;
    out.drive = current_drive;
    if (text.size() >= 2 && text[1] == ':') {
        const int letter = std::toupper(static_cast<unsigned char>(text[0]));
        if (letter < 'A' || letter > 'Z' || !drive_at(letter - 'A')) return DosError::path_not_found;
        out.drive = letter - 'A';
        text.remove_prefix(2);
    }
    if (text.empty() && !pattern) return DosError::file_not_found;

    std::vector<std::string> parts;
    const bool absolute = !text.empty() && (text[0] == '\\' || text[0] == '/');
    if (!absolute) {
        std::string_view dir = cwd[std::size_t(out.drive)];
        while (!dir.empty()) {
            const auto cut = dir.find('\\');
            parts.emplace_back(dir.substr(0, cut));
            dir = cut == std::string_view::npos ? std::string_view{} : dir.substr(cut + 1);
        }
    } else {
        text.remove_prefix(1);
    }

    std::vector<std::string_view> given;
    while (!text.empty()) {
        const auto cut = text.find_first_of("\\/");
        given.push_back(text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
        if (cut != std::string_view::npos && text.empty()) given.emplace_back();  // trailing separator
    }
    // A pattern of just "C:" means the current directory searched for nothing: "GAMES" becomes
    // "\GAMES\", whose leaf is empty. At the root no part is added, since "\" already splits into
    // the root and an empty leaf.
    if (pattern && given.empty() && !parts.empty()) parts.emplace_back();
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string_view part = given[i];
        const bool last = i + 1 == given.size();
        if (part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return DosError::path_not_found;
            parts.pop_back();
            continue;
        }
        if (part.empty()) {
            if (last && pattern) {  // "DIR\" searches the directory for nothing
                parts.emplace_back();
                break;
            }
            return DosError::path_not_found;
        }
        if (last) {
            // A device name counts only as the last component. The result then carries the bare
            // name in place of a full path, so callers have to look at the device before they use
            // the path.
            if (const Device d = device_named(part); d != Device::none) {
                out.device = d;
                out.path = std::string(part);
                return out;
            }
            if (pattern) {
                // The parse serves only as a check here. The text itself is kept in upper case, so
                // that its wildcards reach the search as they were given.
                if (!fat::parse_pattern(part)) return DosError::file_not_found;
                std::string upper(part);
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](unsigned char c) { return char(std::toupper(c)); });
                parts.push_back(upper);
                continue;
            }
        }
        auto name = fat::parse_name(part, true);
        if (!name || part.find_first_of("?*") != std::string_view::npos)
            return last ? DosError::file_not_found : DosError::path_not_found;
        parts.push_back(name->to_string());
    }
    out.path = "\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.path += '\\';
        out.path += parts[i];
    }
    return out;
}

}  // namespace slotdisk::dos
