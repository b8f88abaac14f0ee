/*
 * Plays an installation or a recovery on an emulated PC whose disk images live in a folder, and
 * afterwards checks the card's partition with fsck.fat. Both kinds of run go through play, which
 * boots a given diskette, lets an InstallDriver act on the steps of a UserPlay and returns a
 * RunOutcome. What one run hands to the next is in the image files: recovery_for reads blank.img
 * to choose the command, and recover builds a new Pc on the same folder. A sweep therefore calls
 * install_with_cut, recovery_for, recover and check_card_partition in that order, on one folder.
 */
#include "sweep_run.hpp"

#include "install_driver.hpp"

#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/layout.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"
#include "slotdisk/fat/volume.hpp"
#include "slotdisk/install/installer.hpp"
#include "slotdisk/install/screens.hpp"
#include "slotdisk/kit/kit.hpp"
#include "slotdisk/machine/config.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace slotdisk::sweep {
namespace {

namespace fs = std::filesystem;
namespace psp = dos::layout::psp;

bool shows(std::string_view screen, std::string_view text) { return screen.find(text) != std::string_view::npos; }

// The running program's file (from the end of its environment, where DOS 3
// puts it) and command tail.
std::string running_program(Pc& pc, dosutil::DosBoot& boot) {
    dos::Dos* dos = boot.dos();
    if (!dos) return "no DOS";
    const Memory& mem = pc.machine().memory();
    const std::uint16_t at_psp = dos->current_psp();
    // The environment field holds a segment, so it is widened to 32 bits before the shift; 0x1234
    // becomes linear address 0x12340.
    std::uint32_t at = std::uint32_t(mem.read16(FarPtr{at_psp, psp::environment})) << 4;
    // Bounds both scans at 32 KB, since memory without a double zero would otherwise keep them
    // going. If the bound is reached, the path stays empty and the name becomes "(no file)".
    const std::uint32_t end = at + 0x8000;
    while (at < end && (mem.read8(at) != 0 || mem.read8(at + 1) != 0)) ++at;
    std::string path;
    // The variables end with two zero bytes and a 16-bit count follows, so the path starts 4 bytes
    // after the first zero.
    for (at += 4; at < end && mem.read8(at) != 0; ++at) path += char(mem.read8(at));
    // With no separator, npos + 1 wraps to 0 and the whole path is kept.
    std::string name = path.substr(path.find_last_of("\\:") + 1);
    if (name.empty()) name = "(no file)";
    const std::uint8_t length = mem.read8(FarPtr{at_psp, psp::tail});
    std::string tail;
    // The byte at psp::tail is the length and the text starts one byte later. The length decides
    // where the tail ends, not a terminator.
    for (std::uint16_t i = 0; i < length; ++i) tail += char(mem.read8(FarPtr{at_psp, std::uint16_t(psp::tail + 1 + i)}));
    while (!tail.empty() && tail.front() == ' ') tail.erase(0, 1);
    while (!tail.empty() && tail.back() == ' ') tail.pop_back();
    return tail.empty() ? name : name + " " + tail;
}

std::string progress_shown(Pc& pc) {
    const std::string screen = pc.video().screen_text();
    for (std::string_view text : install::progress_texts)
        if (shows(screen, text)) return std::string(text);
    return {};
}

// A user's part after a power failure: power on with the diskette that suits
// (REINSTAL's, or the DOS diskette), type the command at A>, and then follow
// whatever the screens ask, also a second phase that the reinstallation
// diskette's AUTOEXEC.BAT started by itself.
class RecoveryPlay final : public app::UserPlay {
public:
    // autoexec: the diskette booted first starts the second phase by itself.
    RecoveryPlay(Recovery recovery, bool autoexec) : recovery_(recovery), autoexec_(autoexec) {}

    std::optional<app::InstallStep> next(std::string_view screen) override { return decide(screen); }
    bool finished() const override { return finished_; }

    // How it went, in a few words.
    std::string path() const {
        // Without autoexec the plain command name is reported, even if the command had to be typed
        // twice.
        if (!autoexec_) return std::string(recovery_name(recovery_));
        std::string out = "second phase restarts from AUTOEXEC.BAT";
        // Any typed command means that the phase started by AUTOEXEC.BAT fell back to a prompt, so
        // the reason and the command are added.
        if (commands_ > 0) out += ", stops (" + stopped_by_ + "); " + std::string(recovery_name(recovery_));
        return out;
    }

private:
    std::optional<app::InstallStep> decide(std::string_view screen) {
        // Comes before the other rules: after the closing restart only the menu counts, and a
        // prompt passed on the way must not get another command typed at it.
        if (restarted_) {
            if (!shows(screen, "Selection Number:")) return std::nullopt;
            finished_ = true;
            return app::InstallStep{};
        }
        if (shows(screen, "Slotdisk is completed.")) {
            restarted_ = true;
            return app::InstallStep{.eject = true, .restart = true};
        }
        if (shows(screen, "**** IMPORTANT ****")) return app::InstallStep{.keys = "\r"};
        if (shows(screen, "Please insert DOS diskette containing all the utilities"))
            return app::InstallStep{.keys = "\r", .insert = "dos.img", .eject = true};
        if (shows(screen, "Please insert a blank diskette in drive A"))
            return app::InstallStep{.keys = "\r", .insert = "blank.img", .eject = true};
        if (shows(screen, "Slotdisk Installation Ver") || shows(screen, "Slotdisk Reinstallation Ver"))
            return app::InstallStep{.keys = "\r"};
        // At most two commands are typed, so a recovery that keeps falling back to the prompt ends
        // up with no step instead of looping.
        if (!app::at_a_prompt(screen) || commands_ == 2) return std::nullopt;
        // Kept from the first prompt only, before any command has changed the screen.
        if (commands_ == 0) stopped_by_ = box_text(screen);
        ++commands_;
        // A second phase that stopped may have left the DOS diskette in drive A.
        if (recovery_ == Recovery::reinstal)
            return app::InstallStep{.keys = "reinstal c\r", .insert = "blank.img", .eject = true};
        return app::InstallStep{.keys = "c:install c\r", .insert = "dos.img", .eject = true};
    }

    // The first line of text inside a box of asterisks, or the last line.
    static std::string box_text(std::string_view screen) {
        std::string last;
        std::size_t start = 0;
        while (start < screen.size()) {
            std::size_t end = screen.find('\n', start);
            if (end == std::string_view::npos) end = screen.size();
            std::string line(screen.substr(start, end - start));
            start = end + 1;
            // Strips the border and padding, so "*  Disk full  *" gives "Disk full". A line of
            // only asterisks and spaces has no text and is skipped.
            const auto first = line.find_first_not_of(" *");
            if (first == std::string::npos) continue;
            line = line.substr(first);
            line.erase(line.find_last_not_of(" *") + 1);
            // start is already past this line, so the search covers this line and all above it:
            // the first text after a border wins.
            if (screen.substr(0, start).find("**********") != std::string_view::npos) return line;
            last = line;
        }
        return last;
    }

    Recovery recovery_;
    bool autoexec_;
    unsigned commands_ = 0;
    std::string stopped_by_;
    bool restarted_ = false;
    bool finished_ = false;
};

std::optional<std::vector<std::uint8_t>> file_on_diskette(const fs::path& image_file, std::string_view name) {
    auto image = disk::ImageFile::open_diskette(image_file, true);
    auto volume = fat::FatVolume::mount(*image);
    if (!volume) return std::nullopt;
    auto bytes = volume->read_file(name);
    if (!bytes) return std::nullopt;
    return *bytes;
}

// An empty file counts as absent, as a directory entry may exist before any data has reached it.
bool holds_file(const fs::path& image_file, std::string_view name) {
    const auto bytes = file_on_diskette(image_file, name);
    return bytes && !bytes->empty();
}

struct Hooks {
    std::optional<Cut> cut;
    std::function<void(Disk, unsigned, const WriteSite&)> each_write;
};

// The callbacks below capture locals of this function by reference, so they are valid only while
// it runs.
RunOutcome play(const fs::path& folder, const std::string& first_diskette, app::UserPlay& user, const Hooks& hooks) {
    MachineConfig config = load_machine_ini(folder);
    config.diskettes[0].image = first_diskette;
    config.diskettes[0].write_protected = false;
    auto clock = std::make_unique<SimulatedClock>();
    // Taken before the move: the driver needs the same clock object that pc is about to receive.
    SimulatedClock& clock_ref = *clock;
    Pc pc(config, std::move(clock));
    auto dos_boot = dosutil::install_dos_boot(pc);
    dos_boot->add_programs(kit::register_kit_programs);
    std::ostringstream progress;
    app::InstallDriver driver(pc, clock_ref, user, progress);

    RunOutcome outcome;
    bool power_off = false;
    // Attaches the write observer and, if the cut is for this disk, the power-off. The observer
    // takes `which` by value because it outlives this call. Once power_off is set, a further write
    // to a watched image is only flagged and no longer reported to each_write.
    auto watch = [&](disk::DiskImage& image, Disk which) {
        image.faults().watch_writes([&, which](unsigned nth) {
            if (power_off) outcome.wrote_after_cut = true;
            else if (hooks.each_write) hooks.each_write(which, nth,
                                 {pc.machine().boots(), running_program(pc, *dos_boot), progress_shown(pc)});
        });
        if (hooks.cut && hooks.cut->disk == which)
            image.faults().power_off_at_write(hooks.cut->nth, [&] {
                power_off = outcome.cut = true;
                pc.machine().power_off();
            });
    };
    watch(pc.fixed_disk(0), Disk::card);
    // A diskette already in the drive at the start is watched here; one inserted later is picked
    // up by on_insert.
    if (first_diskette == disk_name(Disk::blank)) watch(*pc.diskette_drive(0).media(), Disk::blank);
    driver.on_insert = [&](const std::string& image) {
        if (image == disk_name(Disk::blank)) watch(*pc.diskette_drive(0).media(), Disk::blank);
    };

    pc.machine().set_frontend(&driver);
    try {
        pc.run();
    } catch (const MachineEvent&) {
    }
    // Detaches the driver, which is destroyed before pc because it was declared later.
    pc.machine().set_frontend(nullptr);
    outcome.finished = driver.finished();
    outcome.failure = driver.failure();
    return outcome;
}

}  // namespace

// These strings are file names in the folder and are also compared with the inserted image's name
// in play, so they must match the literals used in the insert steps.
std::string_view disk_name(Disk disk) { return disk == Disk::card ? "card.img" : "blank.img"; }

std::string_view recovery_name(Recovery recovery) {
    return recovery == Recovery::reinstal ? "REINSTAL C" : "C:INSTALL C";
}

RunOutcome install_with_cut(const fs::path& folder, std::optional<Cut> cut,
                            const std::function<void(Disk, unsigned, const WriteSite&)>& each_write) {
    app::InstallPlay user(app::InstallOptions{});
    return play(folder, "dos.img", user, Hooks{cut, each_write});
}

Recovery recovery_for(const fs::path& folder) {
    // Compares the whole content, so a missing, truncated or different REINSTAL.BAT, or a diskette
    // that does not mount, selects C:INSTALL C.
    const auto bat = file_on_diskette(folder / disk_name(Disk::blank), "REINSTAL.BAT");
    return bat && std::string(bat->begin(), bat->end()) == install::reinstal_bat_text ? Recovery::reinstal
                                                                                      : Recovery::install;
}

RunOutcome recover(const fs::path& folder, Recovery recovery) {
    // AUTOEXEC.BAT matters only when blank.img is the boot diskette, hence the test on recovery
    // first.
    RecoveryPlay user(recovery, recovery == Recovery::reinstal && holds_file(folder / disk_name(Disk::blank), "AUTOEXEC.BAT"));
    RunOutcome outcome = play(folder, recovery == Recovery::reinstal ? "blank.img" : "dos.img", user, Hooks{});
    outcome.path = user.path();
    return outcome;
}

std::string check_card_partition(const fs::path& folder, const fs::path& scratch) {
    std::ifstream card(folder / disk_name(Disk::card), std::ios::binary);
    std::array<char, 512> mbr{};
    if (!card.read(mbr.data(), mbr.size())) return "cannot read the card's master boot record";
    std::uint32_t start = 0;
    for (int entry = 0; entry < 4 && start == 0; ++entry) {
        // The four 16-byte partition entries start at 0x1BE. Byte 4 is the type, 0 for an unused
        // entry, and bytes 8 to 11 hold the first sector.
        const std::size_t at = 0x1BE + 16 * std::size_t(entry);
        if (mbr[at + 4] == 0) continue;
        // Little-endian, so it is read from the top byte down: 3F 00 00 00 gives 63, a byte offset
        // of 32256. The cast to uint8_t keeps bytes above 0x7F from being sign-extended.
        for (int i = 3; i >= 0; --i) start = (start << 8) | std::uint8_t(mbr[at + 8 + std::size_t(i)]);
    }
    if (start == 0) return "no partition in the card's master boot record";
    const fs::path partition = scratch / "partition.img";
    const fs::path report = scratch / "fsck.txt";
    {
        // Widened before multiplying, so that a large start sector does not overflow 32 bits. The
        // copy runs to the end of the card image, not to the partition's own length.
        card.seekg(std::streamoff(start) * 512);
        std::ofstream out(partition, std::ios::binary | std::ios::trunc);
        out << card.rdbuf();
    }
    const std::string command = "fsck.fat -n '" + partition.string() + "' >'" + report.string() + "' 2>&1";
    // The block above has closed the copy by now, so fsck.fat sees all of it flushed.
    const int status = std::system(command.c_str());
    fs::remove(partition);
    // Any other status counts as a failure, including a shell that cannot start fsck.fat; its
    // message lands in the same report through 2>&1.
    if (status == 0) return {};
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return "fsck.fat -n: " + text.str();
}

}  // namespace slotdisk::sweep
