/*
 * Runs a PC's firmware in native code: interrupt handlers are registered as native entry points on
 * the Machine, and the vectors of the emulated interrupt table lead to them. At power-on a hook
 * points the vectors at these entries and then fills in the BIOS data area; boot then loads a
 * sector to 7C00h and hands it to a matching native system or to the x86 emulator. Handlers take
 * arguments and give results through Regs. Disk services share the drive slots, the fixed disk
 * list and the last status of each kind of drive, and an image stays locked while it is in a
 * drive.
 */
#include "slotdisk/bios/pc.hpp"

#include "x86_emulator.hpp"

#include <algorithm>
#include <array>

namespace slotdisk {
namespace {

using disk::DiskStatus;

// IBM's diskette parameter table; byte 4 (sectors per track) follows drive A.
constexpr std::array<std::uint8_t, 11> diskette_table_template = {0xDF, 0x02, 0x25, 0x02, 18,   0x1B,
                                                                  0xFF, 0x54, 0xF6, 0x0F, 0x08};
constexpr FarPtr diskette_table_at{0xF000, 0xEFC7};
// 640 - 4 = 636, so memory for programs ends at 9F000h. Power-on stores the figure in the BIOS
// data area, where INT 12h reads it.
constexpr std::uint32_t conventional_kb = 636;  // the top 4 KiB is the native call stack
// What programs read of the ROM to tell the machine: an AT's date and model byte.
constexpr FarPtr bios_date_at{0xF000, 0xFFF5};
// Eight characters from FFF5h end at FFFCh; a longer string would run towards the model byte at
// FFFEh.
constexpr std::string_view bios_date = "01/10/84";
constexpr FarPtr model_byte_at{0xF000, 0xFFFE};
constexpr std::uint8_t at_model = 0xFC;

// For 0 to 99 only, as each digit gets four bits: 45 becomes 45h.
std::uint8_t bcd(int v) { return std::uint8_t(((v / 10) << 4) | (v % 10)); }

// -1 for a byte that is no BCD number.
int from_bcd(std::uint8_t b) { return (b >> 4) > 9 || (b & 0x0F) > 9 ? -1 : (b >> 4) * 10 + (b & 0x0F); }

}  // namespace

Pc::Pc(MachineConfig config, std::unique_ptr<Clock> clock)
    : machine_(std::move(config), std::move(clock)), video_(machine_) {
    const MachineConfig& c = machine_.config();
    // Copied before the drives are filled, because inserting by path looks the image up in these
    // tabs.
    write_protect_tabs_ = c.write_protect_tabs;
    for (int i = 0; i < c.floppy_drives; ++i) {
        const DisketteSlot& slot = c.diskettes[std::size_t(i)];
        if (slot.image.empty()) continue;
        insert_diskette(i, std::filesystem::path(slot.image));
        // A setting on the slot itself comes after the tab and wins over it; it is also written
        // back to the tabs under the image's name.
        if (slot.write_protected) set_diskette_protected(i, *slot.write_protected);
    }
    // The order of the configuration gives the BIOS numbers: the first disk is 80h, the second
    // 81h.
    for (const auto& d : c.fixed_disks)
        add_fixed_disk(disk::ImageFile::open_fixed(c.resolve(d.image), {d.cylinders, d.heads, d.sectors}));

    // The emulator gets a test for boot sectors that a native system can take over. It searches
    // native_boots_ at each call, so systems added after construction count too.
    emulator_ = std::make_unique<X86Emulator>(
        machine_, [this](std::span<const std::uint8_t> sector) { return native_boot_for(sector) != nullptr; });

    // Makes a handler out of a member function. The handlers hold this, so the Pc must stay at its
    // address for as long as machine_ can call them.
    auto bind = [this](void (Pc::*service)(Regs&)) { return [this, service](Regs& r) { (this->*service)(r); }; };
    const FarPtr unused = machine_.add_native("unused interrupt", [](Regs&) {});
    emulator_->set_unserved_vector(unused);
    const FarPtr int10 = machine_.add_native("INT 10h video", [this](Regs& r) { video_.int10(r); });
    const FarPtr int11 = machine_.add_native("INT 11h equipment", bind(&Pc::int11));
    const FarPtr int12 = machine_.add_native("INT 12h memory size", bind(&Pc::int12));
    const FarPtr int13 = machine_.add_native("INT 13h disk", bind(&Pc::int13));
    const FarPtr int15 = machine_.add_native("INT 15h system services", bind(&Pc::int15));
    const FarPtr int16 = machine_.add_native("INT 16h keyboard", bind(&Pc::int16));
    const FarPtr int19 = machine_.add_native("INT 19h bootstrap", [this](Regs&) { machine_.restart(); });
    const FarPtr int1a = machine_.add_native("INT 1Ah time", bind(&Pc::int1a));
    machine_.set_native(restart_entry, "restart entry", [this](Regs&) { machine_.jump_to_restart_entry(); });

    // The entry addresses are captured by value, since these locals are gone when the hook runs.
    // All 256 vectors get the do-nothing entry first and the served ones are set over it;
    // power_on_bios comes last because it sets vector 1Eh, which the fill would otherwise wipe
    // out.
    machine_.add_power_on_hook([=, this](Machine& m) {
        for (int n = 0; n < 256; ++n) m.set_vector(std::uint8_t(n), unused);
        m.set_vector(0x10, int10);
        m.set_vector(0x11, int11);
        m.set_vector(0x12, int12);
        m.set_vector(0x13, int13);
        m.set_vector(0x15, int15);
        m.set_vector(0x16, int16);
        m.set_vector(0x19, int19);
        m.set_vector(0x1A, int1a);
        power_on_bios(m);
    });
    machine_.set_boot([this](Machine& m) { boot(m); });
}

// Defined here, where X86Emulator is a complete type, as destroying emulator_ requires.
Pc::~Pc() = default;

std::unique_ptr<Pc> Pc::open_folder(const std::filesystem::path& folder, std::unique_ptr<Clock> clock) {
    return std::make_unique<Pc>(load_machine_ini(folder), std::move(clock));
}

void Pc::power_on_bios(Machine& m) {
    Memory& mem = m.memory();
    // Two drives on a colour machine give 0001h + 40h + 20h = 0061h in the equipment word; a mono
    // machine gives 0071h.
    const int drives = m.config().floppy_drives;
    // Diskettes present, drive count - 1 in bits 6-7, video in bits 4-5.
    mem.write16(bda::equipment_word,
                std::uint16_t(0x0001 | ((drives - 1) << 6) | (m.config().mono ? 0x30 : 0x20)));
    mem.write16(bda::memory_size_kb, conventional_kb);
    mem.write8(bda::fixed_disk_count, std::uint8_t(fixed_disks_.size()));
    for (std::size_t i = 0; i < diskette_table_template.size(); ++i)
        mem.write8(diskette_table_at.linear() + std::uint32_t(i), diskette_table_template[i]);
    // Replaces the template's 18 with the sector count of the diskette in A; with A empty the 18
    // stays.
    if (auto* a = diskette_drives_[0].media()) mem.write8(diskette_table_at.linear() + 4, std::uint8_t(a->geometry().sectors));
    m.set_vector(0x1E, diskette_table_at);
    for (std::size_t i = 0; i < bios_date.size(); ++i)
        mem.write8(bios_date_at + std::uint16_t(i), std::uint8_t(bios_date[i]));
    mem.write8(model_byte_at, at_model);
    // Kept for INT 13h function 08h, which returns this address in ES:DI.
    diskette_table_ = diskette_table_at;
    last_status_[0] = last_status_[1] = 0;
    video_.power_on();
}

// --- drives ------------------------------------------------------------------

void Pc::insert_diskette(int drive, const std::filesystem::path& image) {
    // A relative path is taken from the machine's folder, not from the process's working
    // directory.
    const auto path = image.is_absolute() ? image : machine_.config().folder / image;
    std::shared_ptr<disk::DiskImage> diskette = disk::ImageFile::open_diskette(path);
    const std::string name = image_name(image);
    if (const auto tab = write_protect_tabs_.find(name); tab != write_protect_tabs_.end())
        diskette->set_write_protected(tab->second);
    // The other overload checks the drive number and clears the drive's name, so the name can only
    // be stored after it returns. If it throws, the old name stays with the old diskette.
    insert_diskette(drive, std::move(diskette));
    diskette_names_[std::size_t(drive)] = name;
}

// Everything that can refuse the new image comes before the drive is changed, so a failed
// insertion leaves the old diskette in place with its lock. A null image skips the checks and the
// locking.
void Pc::insert_diskette(int drive, std::shared_ptr<disk::DiskImage> image) {
    if (drive < 0 || drive >= diskette_drive_count()) throw disk::DiskError("no diskette drive " + std::to_string(drive));
    disk::DiskImage* old = diskette_drives_[std::size_t(drive)].media();
    if (image) {
        check_not_in_use(*image, drive);
        // The image file that is in the drive, put in again: its lock passes on.
        const bool again = old && old != image.get() && disk::same_image(*old, *image);
        // Old and new are two objects for one file here, so the old one gives up the lock before
        // the new one asks for it.
        if (again) old->unlock();
        try {
            image->lock();
        } catch (const disk::DiskError&) {
            // The new image could not be locked: the old one, which stays in the drive, takes its
            // lock back before the error goes on.
            if (again) old->lock();
            throw;
        }
    }
    // Released only once the new lock is held. When the same object is put in again its lock must
    // stay, hence the comparison.
    if (old && old != image.get()) old->unlock();
    diskette_drives_[std::size_t(drive)].insert(std::move(image));
    // An image given as an object has no path to remember; the overload that takes a path fills
    // the name in afterwards.
    diskette_names_[std::size_t(drive)].clear();
}

// Gives the key for write_protect_tabs_ and the name config_now stores. With the folder /pc,
// /pc/disks/a.img becomes disks/a.img, while /other/a.img would start with ".." and so keeps its
// full path. The work is on the text of the path alone, so the file need not exist.
std::string Pc::image_name(const std::filesystem::path& image) const {
    const std::filesystem::path& folder = machine_.config().folder;
    std::filesystem::path name = image.lexically_normal();
    if (image.is_absolute() && !folder.empty()) {
        const auto inside = image.lexically_relative(folder.lexically_normal());
        if (!inside.empty() && *inside.begin() != "..") name = inside;
    }
    return name.generic_string();
}

// The configuration as the drives stand now. Protection is carried by the tabs alone: a slot
// setting left in place would override the tab when a Pc is built from the result. A diskette
// inserted as an object has no name, so its slot comes out empty.
MachineConfig Pc::config_now() const {
    MachineConfig config = machine_.config();
    for (int i = 0; i < diskette_drive_count(); ++i) {
        DisketteSlot& slot = config.diskettes[std::size_t(i)];
        slot.image = diskette_drives_[std::size_t(i)].media() ? diskette_names_[std::size_t(i)] : std::string();
        slot.write_protected.reset();
    }
    config.write_protect_tabs = write_protect_tabs_;
    return config;
}

// Two drives writing one image file each with their own idea of its FAT
// would destroy files.
void Pc::check_not_in_use(const disk::DiskImage& image, int replacing_diskette) const {
    // The drive being refilled is passed over, as its present diskette is about to leave.
    // add_fixed_disk passes -1, which matches no drive, so every diskette drive is checked.
    for (int i = 0; i < diskette_drive_count(); ++i) {
        const disk::DiskImage* media = diskette_drives_[std::size_t(i)].media();
        if (i != replacing_diskette && media && disk::same_image(*media, image))
            throw disk::DiskError(image.name() + " is already in drive " + std::string(1, char('A' + i)) +
                                  ": one image cannot be in two drives");
    }
    for (std::size_t i = 0; i < fixed_disks_.size(); ++i)
        if (disk::same_image(*fixed_disks_[i], image))
            throw disk::DiskError(image.name() + " is already fixed disk " + std::to_string(i) +
                                  ": one image cannot be in two drives");
}

void Pc::eject_diskette(int drive) {
    if (drive < 0 || drive >= diskette_drive_count()) throw disk::DiskError("no diskette drive " + std::to_string(drive));
    // Unlocked while the drive still holds the image; an empty drive has nothing to unlock.
    if (auto* media = diskette_drives_[std::size_t(drive)].media()) media->unlock();
    diskette_drives_[std::size_t(drive)].eject();
    diskette_names_[std::size_t(drive)].clear();
}

void Pc::set_diskette_protected(int drive, bool on) {
    if (drive < 0 || drive >= diskette_drive_count()) throw disk::DiskError("no diskette drive " + std::to_string(drive));
    auto* media = diskette_drives_[std::size_t(drive)].media();
    // With no diskette there is no name to file the setting under, so nothing is remembered.
    if (!media) return;
    media->set_write_protected(on);
    // Remembered by name, so the setting returns when the same image is inserted by path later.
    if (const std::string& name = diskette_names_[std::size_t(drive)]; !name.empty()) write_protect_tabs_[name] = on;
}

void Pc::add_fixed_disk(std::shared_ptr<disk::DiskImage> image) {
    check_not_in_use(*image, -1);
    // Locked before it joins the list: if the lock throws, no drive number has been given out.
    image->lock();
    fixed_disks_.push_back(std::move(image));
}

// --- boot ----------------------------------------------------------------------

const NativeBoot* Pc::native_boot_for(std::span<const std::uint8_t> sector) const {
    // The first entry that recognizes the sector wins, so the order of native_boots_ matters. The
    // result points into that list; null means the sector runs as x86 code.
    for (const auto& b : native_boots_)
        if (b.recognizes(sector)) return &b;
    return nullptr;
}

void Pc::boot(Machine& m) {
    // Shared by both attempts below: after a successful one it holds the sector that is copied to
    // 7C00h, so the disk is not read again.
    std::array<std::uint8_t, disk::sector_size> sector{};
    auto bootable = [&](disk::DiskImage* d) {
        return d && d->read(0, sector) == DiskStatus::ok && sector[510] == 0x55 && sector[511] == 0xAA;
    };
    // Diskette A goes first. If it is empty, unreadable or lacks the 55h AAh signature, the first
    // fixed disk is tried.
    if (bootable(diskette_drives_[0].media())) {
        boot_drive_ = 0x00;
    } else if (!fixed_disks_.empty() && bootable(fixed_disks_[0].get())) {
        boot_drive_ = 0x80;
    } else {
        for (char c : std::string_view("No system disk. Insert a system diskette in drive A and press CTRL-ALT-DEL."))
            video_.teletype(std::uint8_t(c));
        m.frontend().halted(m, "no bootable disk");
        return;
    }
    std::copy(sector.begin(), sector.end(), m.memory().span(0x7C00, sector.size()).begin());

    // A copy, because a master boot program may hand over with another drive number while
    // boot_drive_ keeps the drive the sector came from.
    std::uint8_t drive = boot_drive_;
    Regs r;
    // A boot sector expects its drive number in DL. The stack starts at 7C00h and grows down, away
    // from the code loaded there.
    r.dx = drive;
    r.sp = 0x7C00;
    r.ip = 0x7C00;
    // Each pass looks at the sector now in memory, not at the disk: a master boot program run by
    // the emulator puts a partition's boot sector at 7C00h, and the next pass may find a native
    // system for it. Every other ending reports to the front end and returns.
    for (;;) {
        if (const NativeBoot* native = native_boot_for(m.memory().span(0x7C00, disk::sector_size))) {
            std::string why = "the system has stopped";
            try {
                native->start(m, drive);
            } catch (const CodeRanAway& e) {
                why = e.why;  // x86 code that no program owned
            }
            m.frontend().halted(m, why);
            return;
        }
        // Starts out as halted, so when run throws and assigns nothing, the check below still ends
        // the boot with the reason from the exception.
        X86Emulator::Outcome outcome{X86Emulator::Outcome::halted, {}};
        try {
            outcome = emulator_->run(r);
        } catch (const CodeRanAway& e) {
            outcome.why = e.why;  // in a handler that native code called, with no program to end
        }
        if (outcome.kind == X86Emulator::Outcome::halted) {
            m.frontend().halted(m, outcome.why);
            return;
        }
        drive = outcome.drive;  // a master boot program handed over to a native system
    }
}

// --- INT 11h, 12h, 1Ah ---------------------------------------------------------

void Pc::int11(Regs& r) { r.ax = machine_.memory().read16(bda::equipment_word); }

// Read from the data area rather than from the constant, so a program that lowers the figure there
// to reserve memory is believed by later callers.
void Pc::int12(Regs& r) { r.ax = machine_.memory().read16(bda::memory_size_kb); }

void Pc::int1a(Regs& r) {
    const DateTime t = machine_.clock().now();
    switch (r.ah()) {
    case 0x00: {
        // 1573040 ticks a day (18.2065 per second).
        constexpr std::uint64_t ticks_a_day = 1573040, ms_a_day = 86'400'000;
        const auto ms_of = [](const DateTime& d) {
            return ((std::uint64_t(d.hour) * 60 + d.minute) * 60 + d.second) * 1000 + std::uint64_t(d.hundredths) * 10;
        };
        std::uint64_t ms = ms_of(t);
        // The product needs 64 bits. At noon, 43,200,000 ms gives 786,520 ticks, C0058h, returned
        // as CX = 000Ch and DX = 0058h.
        auto ticks = std::uint32_t(ms * ticks_a_day / ms_a_day);
        if (last_ticks_ == ticks) {
            // A program that waits on the count (there is no timer interrupt
            // to move the BIOS data area's) reads it again: the clock runs on
            // to the next tick, as time passes on a PC while it waits.
            const std::uint64_t next = ((std::uint64_t(ticks) + 1) * ms_a_day + ticks_a_day - 1) / ticks_a_day;
            // next is the first whole millisecond that belongs to the following tick, rounded up.
            // One tick is about 54.9 ms, so a repeated read at exactly midnight pauses for 55 ms.
            // The clock is then read anew, not assumed to have moved by that much.
            machine_.clock().pause(std::chrono::milliseconds(next > ms ? next - ms : 1));
            ms = ms_of(machine_.clock().now());
            ticks = std::uint32_t(ms * ticks_a_day / ms_a_day);
        }
        // Stored after any pause, so the next call compares with the count this one returns.
        last_ticks_ = ticks;
        machine_.memory().write32(bda::timer_ticks, ticks);
        r.cx = std::uint16_t(ticks >> 16);
        r.dx = std::uint16_t(ticks);
        r.set_al(0);
        break;
    }
    // Answers in BCD: 14:30:05 gives CX = 1430h and DH = 05h. DL = 0 reports no daylight saving
    // time.
    case 0x02:
        r.set_ch(bcd(t.hour));
        r.set_cl(bcd(t.minute));
        r.set_dh(bcd(t.second));
        r.set_dl(0);
        r.set_carry(false);
        break;
    case 0x04:
        r.set_ch(bcd(t.year / 100));
        r.set_cl(bcd(t.year % 100));
        r.set_dh(bcd(t.month));
        r.set_dl(bcd(t.day));
        r.set_carry(false);
        break;
    case 0x03: {  // set the real-time clock's time
        // Starts from the present moment so that the date survives. A byte that is not BCD arrives
        // as -1 and is left to valid_time; on a refusal the clock is untouched and carry is set.
        DateTime set = t;
        set.hour = from_bcd(r.ch());
        set.minute = from_bcd(r.cl());
        set.second = from_bcd(r.dh());
        set.hundredths = 0;
        const bool valid = valid_time(set.hour, set.minute, set.second);
        if (valid) machine_.clock().set(set);
        r.set_carry(!valid);
        break;
    }
    case 0x05: {  // set the real-time clock's date
        DateTime set = t;
        const int century = from_bcd(r.ch()), year = from_bcd(r.cl());
        // A bad byte must not reach the sum: century 20 with a year of -1 would make 1999, a
        // believable year. Year 0 is passed to valid_date instead.
        set.year = century < 0 || year < 0 ? 0 : century * 100 + year;
        set.month = from_bcd(r.dh());
        set.day = from_bcd(r.dl());
        const bool valid = valid_date(set.year, set.month, set.day);
        if (valid) machine_.clock().set(set);
        r.set_carry(!valid);
        break;
    }
    default:
        r.set_carry(true);
        break;
    }
}

// --- INT 15h ---------------------------------------------------------------

// An AT's system services, of which this PC has none: no extended memory
// (88h), every other function unsupported (AH 86h, carry).
void Pc::int15(Regs& r) {
    if (r.ah() == 0x88) {
        r.ax = 0;
        r.set_carry(false);
        return;
    }
    r.set_ah(0x86);
    r.set_carry(true);
}

// --- INT 16h ---------------------------------------------------------------

void Pc::int16(Regs& r) {
    Keyboard& kb = machine_.keyboard();
    switch (r.ah()) {
    // Waits for a key. key_wanted may come back without one, so the loop asks again until the
    // buffer has something for pop to return.
    case 0x00:
    case 0x10:
        while (kb.empty()) machine_.frontend().key_wanted(machine_, true);
        r.ax = kb.pop()->word();
        break;
    // Does not wait: the front end gets one chance to supply a key. peek leaves the key in the
    // buffer for the next 00h call, and the zero flag set means there is none.
    case 0x01:
    case 0x11:
        if (kb.empty()) machine_.frontend().key_wanted(machine_, false);
        if (auto k = kb.peek()) {
            r.ax = k->word();
            r.set_zero(false);
        } else {
            r.set_zero(true);
        }
        break;
    case 0x02:
    case 0x12:
        r.set_al(kb.shift_flags);
        break;
    // Lets a program put a key in the buffer itself; AL = 1 says that push did not take it.
    case 0x05:
        r.set_al(kb.push({r.cl(), r.ch()}) ? 0 : 1);
        break;
    default:
        break;
    }
}

// --- INT 13h ---------------------------------------------------------------

disk::DiskImage* Pc::bios_disk(std::uint8_t drive, std::uint8_t& status) {
    // Bit 7 separates fixed disks from diskettes, so 81h is index 1 among the fixed disks. status
    // is written only when null is returned, so callers start it at 0.
    if (drive & 0x80) {
        const std::size_t index = drive & 0x7F;
        if (index >= fixed_disks_.size()) {
            status = 0x01;
            return nullptr;
        }
        return fixed_disks_[index].get();
    }
    if (drive >= diskette_drive_count()) {
        status = std::uint8_t(DiskStatus::not_ready);
        return nullptr;
    }
    disk::DiskImage* media = diskette_drives_[drive].media();
    if (!media) status = std::uint8_t(DiskStatus::not_ready);
    return media;
}

void Pc::finish_disk(Regs& r, std::uint8_t status) {
    const bool fixed = r.dl() & 0x80;
    // Indexed by kind: 0 for diskettes, 1 for fixed disks. Function 01h reads the status from
    // here, while programs can look at the copy in the BIOS data area.
    last_status_[fixed] = status;
    machine_.memory().write8(fixed ? bda::fixed_disk_status : bda::diskette_status, status);
    r.set_ah(status);
    r.set_carry(status != 0);
}

void Pc::disk_transfer(Regs& r, bool write, bool verify) {
    std::uint8_t status = 0;
    // Saved before AL is cleared, because AL returns the number of sectors done and must be 0 on
    // every early exit.
    const std::uint8_t count = r.al();
    disk::DiskImage* d = bios_disk(r.dl(), status);
    r.set_al(0);
    if (!d) return finish_disk(r, status);
    const disk::Geometry& g = d->geometry();
    // CL holds cylinder bits 8 and 9 above the 6-bit sector number: CH = 2Ch with CL = 41h is
    // cylinder 12Ch (300), sector 1.
    const std::uint32_t cylinder = r.ch() | ((r.cl() & 0xC0u) << 2);
    const std::uint32_t sector = r.cl() & 0x3Fu;
    const std::uint32_t head = r.dh();
    if (count == 0) return finish_disk(r, std::uint8_t(DiskStatus::bad_command));
    if (cylinder >= g.cylinders || head >= g.heads || sector == 0 || sector > g.sectors)
        return finish_disk(r, std::uint8_t(DiskStatus::sector_not_found));
    const std::uint32_t buffer = FarPtr{r.es, r.bx}.linear();
    // The buffer must lie within one 64 KiB block of linear memory; ending exactly on the boundary
    // is allowed. One 512-byte sector at 1FE00h passes, at 1FF00h it is refused. Verifying uses no
    // caller memory, so the rule is skipped.
    if (!verify && (buffer & 0xFFFF) + std::uint32_t(count) * disk::sector_size > 0x10000)
        return finish_disk(r, std::uint8_t(DiskStatus::dma_boundary));
    // A diskette transfer ends at the end of its track; a fixed disk goes on.
    const bool diskette = !(r.dl() & 0x80);
    const std::uint32_t first = g.lba(cylinder, head, sector);
    std::uint32_t done = 0;
    std::array<std::uint8_t, disk::sector_size> scratch{};
    for (; done < count; ++done) {
        // On a diskette with 18 sectors, a request for 4 from sector 17 moves sectors 17 and 18
        // and then stops with sector_not_found and AL = 2. A fixed disk stops only at the end of
        // the disk.
        if ((diskette && sector + done > g.sectors) || first + done >= g.total_sectors()) {
            status = std::uint8_t(DiskStatus::sector_not_found);
            break;
        }
        auto memory = machine_.memory().span(buffer + done * disk::sector_size, disk::sector_size);
        // Verify reads into scratch: it shows that the sectors can be read and compares nothing
        // with memory.
        const DiskStatus s = write ? d->write(first + done, memory) : d->read(first + done, verify ? scratch : memory);
        if (s != DiskStatus::ok) {
            status = std::uint8_t(s);
            break;
        }
    }
    // Set on failure too; the sectors counted here have already been moved and are not undone.
    r.set_al(std::uint8_t(done));
    finish_disk(r, status);
}

void Pc::disk_format(Regs& r) {
    std::uint8_t status = 0;
    disk::DiskImage* d = bios_disk(r.dl(), status);
    if (!d) return finish_disk(r, status);
    const std::uint32_t cylinder = r.ch() | ((r.cl() & 0xC0u) << 2);
    if (!(r.dl() & 0x80)) {
        // The controller takes a diskette's address fields (cylinder, head,
        // sector, size code 2) by DMA, so their table obeys the 64 KiB rule;
        // fields that do not name this track's sectors would lay down a track
        // no read finds, which this drive refuses instead.
        const std::uint32_t table = FarPtr{r.es, r.bx}.linear();
        // No more fields are checked than the track has sectors, although the boundary test below
        // counts all that AL asks for.
        const std::uint32_t fields = std::min<std::uint32_t>(r.al(), d->geometry().sectors);
        if ((table & 0xFFFF) + std::uint32_t(r.al()) * 4 > 0x10000)
            return finish_disk(r, std::uint8_t(DiskStatus::dma_boundary));
        const Memory& memory = machine_.memory();
        for (std::uint32_t n = 0; n < fields; ++n) {
            const std::uint32_t at = table + n * 4;
            // The address field holds one byte for the cylinder, so only its low 8 bits are
            // compared. On a protected diskette a bad table is reported as write_protected, not as
            // a bad command.
            if (memory.read8(at) != std::uint8_t(cylinder) || memory.read8(at + 1) != r.dh() ||
                memory.read8(at + 2) == 0 || memory.read8(at + 3) != 2)
                return finish_disk(r, std::uint8_t(d->write_protected() ? DiskStatus::write_protected
                                                                        : DiskStatus::bad_command));
        }
    }
    const DiskStatus s = d->format_track(cylinder, r.dh());
    if (s == DiskStatus::ok && (r.dl() & 0x80)) {
        // A fixed disk's formatted track reads back as zeros.
        std::array<std::uint8_t, disk::sector_size> zero{};
        const disk::Geometry& g = d->geometry();
        for (std::uint32_t sec = 1; sec <= g.sectors; ++sec) d->write(g.lba(cylinder, r.dh(), sec), zero);
    }
    finish_disk(r, std::uint8_t(s));
}

void Pc::int13(Regs& r) {
    const bool fixed = r.dl() & 0x80;
    switch (r.ah()) {
    case 0x00:
        if (!fixed && r.dl() >= diskette_drive_count()) return finish_disk(r, std::uint8_t(DiskStatus::not_ready));
        return finish_disk(r, 0);
    case 0x01:
        // Fetched before finish_disk stores 0 in the same place, so asking for the status also
        // clears it.
        r.set_al(last_status_[fixed]);
        return finish_disk(r, 0);
    case 0x02:
        return disk_transfer(r, false, false);
    case 0x03:
        return disk_transfer(r, true, false);
    case 0x04:
        return disk_transfer(r, false, true);
    case 0x05:
        return disk_format(r);
    case 0x08: {
        const std::size_t index = r.dl() & 0x7F;
        r.ax = 0;
        if (fixed) {
            r.set_dl(std::uint8_t(fixed_disks_.size()));
            if (index >= fixed_disks_.size()) {
                r.cx = 0;
                r.set_dh(0);
                return finish_disk(r, 0x01);
            }
            const disk::Geometry& g = fixed_disks_[index]->geometry();
            const std::uint32_t max_cylinder = g.cylinders - 1u;
            r.set_ch(std::uint8_t(max_cylinder));
            // The highest cylinder, not the count, is returned, its top two bits in CL. For 615
            // cylinders and 17 sectors the maximum is 614 (266h), giving CH = 66h and CL = 80h +
            // 11h = 91h.
            r.set_cl(std::uint8_t(((max_cylinder >> 2) & 0xC0) | (g.sectors & 0x3F)));
            r.set_dh(std::uint8_t(g.heads - 1));
            r.set_carry(false);
            return;
        }
        r.set_dl(std::uint8_t(diskette_drive_count()));
        if (index >= std::size_t(diskette_drive_count())) return finish_disk(r, 0x01);
        disk::DiskImage* media = diskette_drives_[index].media();
        // An empty drive answers as a 1.44 MB one.
        const disk::Geometry g = media ? media->geometry() : disk::Geometry{80, 2, 18};
        static constexpr std::pair<std::uint16_t, std::uint8_t> drive_types[] = {{9, 1}, {15, 2}, {18, 4}};
        std::uint8_t type = 3;  // 720K drives carry 9 sectors on 80 tracks
        // 9 sectors on 40 tracks gives type 1 and on 80 tracks stays at 3; 15 gives 2 and 18 gives
        // 4. A sector count outside the table also leaves 3.
        for (auto [sectors, t] : drive_types)
            if (g.sectors == sectors && !(sectors == 9 && g.cylinders == 80)) type = t;
        r.set_bl(type);
        r.set_ch(std::uint8_t(g.cylinders - 1));
        r.set_cl(std::uint8_t(g.sectors));
        r.set_dh(std::uint8_t(g.heads - 1));
        r.es = diskette_table_.segment;
        r.di = diskette_table_.offset;
        r.set_carry(false);
        return;
    }
    // AH returns a drive type here, which finish_disk would overwrite with a status, so this
    // function sets carry itself. A missing drive is type 0 and no error.
    case 0x15: {
        if (fixed) {
            const std::size_t index = r.dl() & 0x7F;
            if (index >= fixed_disks_.size()) {
                r.ax = 0;
                r.set_carry(false);
                return;
            }
            const std::uint32_t total = fixed_disks_[index]->sector_count();
            // The sector count goes out as CX:DX, high word first, and replaces the drive number
            // in DL: 41,820 sectors give CX = 0 and DX = A35Ch.
            r.cx = std::uint16_t(total >> 16);
            r.dx = std::uint16_t(total);
            r.set_ah(0x03);
        } else {
            r.set_ah(r.dl() < diskette_drive_count() ? 0x02 : 0x00);  // 02h: with change line
        }
        r.set_carry(false);
        return;
    }
    case 0x16: {
        if (fixed || r.dl() >= diskette_drive_count()) return finish_disk(r, 0x01);
        const disk::DisketteDrive& drive = diskette_drives_[r.dl()];
        if (!drive.media()) return finish_disk(r, std::uint8_t(DiskStatus::not_ready));
        // A changed diskette is reported as an error status, so carry is set; no change gives
        // status 0 with carry clear.
        return finish_disk(r, drive.changed() ? std::uint8_t(DiskStatus::media_changed) : 0);
    }
    default:
        return finish_disk(r, std::uint8_t(DiskStatus::bad_command));
    }
}

}  // namespace slotdisk
