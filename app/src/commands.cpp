#include "commands.hpp"

#include "command_line.hpp"
#include "demo_pace.hpp"
#include "install_driver.hpp"
#include "install_play.hpp"
#include "machine_boot.hpp"
#include "menu_folder.hpp"
#include "serve_command.hpp"

#include "slotdisk/base/text.hpp"
#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"
#include "slotdisk/kit/kit.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/fat/volume.hpp"
#include "slotdisk/machine/config.hpp"
#include "slotdisk/machine/folder_lock.hpp"
#include "slotdisk/machine/printable.hpp"
#include "slotdisk/picture/picture.hpp"
#include "slotdisk/script/player.hpp"
#include "slotdisk/script/script.hpp"
#include "slotdisk/terminal/terminal.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace slotdisk::app {
namespace {

namespace fs = std::filesystem;

// write_demo_machine puts these bytes at the start of demo.img.
constexpr std::uint8_t demo_boot_sector[] = {
#include "demo_boot.inc"
};

// --- boot ------------------------------------------------------------------

// machine.ini, and a host folder for this run only (--folder): it takes the
// next drive letter after the lasting ones and is never saved.
MachineConfig config_with_folder(const fs::path& folder, const std::optional<fs::path>& host_folder) {
    MachineConfig config = load_machine_ini(folder);
    if (host_folder) config.folders.push_back({"folder", fs::absolute(*host_folder), false});
    return config;
}

// A script played on the machine folder, after `prelude` (see
// ScriptPlayer::set_prelude) when there is one.
int run_headless(const fs::path& folder, const fs::path& script_path, std::optional<fs::path> screen, Context& c,
                 const std::function<std::function<bool(Machine&, bool)>(Pc&)>& make_prelude = {},
                 const std::optional<fs::path>& host_folder = {}) {
    script::Script script = script::load_script(script_path);
    auto clock = std::make_unique<SimulatedClock>();
    SimulatedClock& clock_ref = *clock;
    Pc pc(config_with_folder(folder, host_folder), std::move(clock));
    const auto dos_boot = boot_dos_with_kit(pc);
    script::ScriptPlayer player(pc, clock_ref, std::move(script));
    player.set_errorlevel_provider([&dos_boot] { return dos_boot->errorlevel(); });
    if (make_prelude) player.set_prelude(make_prelude(pc));
    if (screen) player.screen_path = fs::absolute(*screen);
    const int status = player.run();
    if (status != 0) c.err << printable(player.failure()) << (player.failure().ends_with('\n') ? "" : "\n");
    return status;
}

// The session leaves machine.ini with the drives as they are at its end and
// the write-protect tab of every image it knows. `first_message`, when there
// is one, is the status line's first.
int run_interactive(const fs::path& folder, std::optional<fs::path> screen,
                    const std::optional<fs::path>& host_folder = {}, const std::string& first_message = {}) {
    Pc pc(config_with_folder(folder, host_folder));
    const auto dos_boot = boot_dos_with_kit(pc);
    {
        terminal::Terminal terminal(pc, folder);
        if (!first_message.empty()) terminal.set_message(first_message);
        pc.run();
    }
    save_machine_ini(pc.config_now());
    if (screen) picture::write_screen(pc.video(), *screen);
    return exit_ok;
}

int boot_command(const Arguments& a, Context& c) {
    const fs::path folder = machine_folder_argument(a.positional[0]);
    const FolderLock lock(folder);
    std::optional<fs::path> screen;
    if (auto s = a.option("screen")) screen = *s;
    std::optional<fs::path> host_folder;
    if (auto f = a.option("folder")) {
        std::error_code ec;
        if (!fs::is_directory(*f, ec)) throw UsageError(*f + " is not a folder");
        host_folder = *f;
    }
    if (auto script = a.option("script")) return run_headless(folder, *script, screen, c, {}, host_folder);
    return run_interactive(folder, screen, host_folder);
}

// --- mkblank -----------------------------------------------------------------

// An image command never replaces a device, a link or a folder, and an
// existing file only when asked to and only when it has a diskette's size:
// a slip of the name must not cost a document.
void check_new_image(const fs::path& file, const Arguments& a) {
    std::error_code ec;
    // symlink_status looks at the link itself, not at its target, so a link is refused even when
    // it points to a proper image. With plain status() the image behind the link would be the one
    // replaced.
    const auto status = fs::symlink_status(file, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_regular_file(status))
        throw UsageError(file.string() + " exists and is not a regular file; it is never replaced");
    if (!a.has("force")) throw UsageError(file.string() + " exists (--force replaces it)");
    // ec is tested before the size counts, because file_size returns a huge number on failure. The
    // match is on the exact length: 1440 KB is 1,474,560 bytes, and a file one byte longer is
    // refused even with --force.
    const auto size = fs::file_size(file, ec);
    if (ec || !disk::diskette_format_for_size(size))
        throw UsageError(file.string() + " is not a diskette image (" + std::to_string(size) +
                         " bytes); --force replaces only an image file of 360, 720, 1200 or 1440 KB");
}

// After an image command: what it made and how it reaches a machine.
void say_image_made(std::ostream& out, const fs::path& file, const std::string& what) {
    out << "Made " << printable(file.string()) << ": " << what << ".\n"
        << "Copy it into a machine folder and insert it (F12 i in `slotdisk boot DIR`).\n";
}

// The range given to number() only keeps the value inside 32 bits; the real choice is made by the
// format lookup. So --size 1000 passes the first check and fails the second, while --size 0 fails
// at once.
int mkblank_command(const Arguments& a, Context& c) {
    const auto kb = std::uint32_t(a.number("size", 1440, 1, 100000));
    if (!disk::diskette_format_for_kilobytes(kb)) throw UsageError("--size must be 360, 720, 1200 or 1440");
    // Both refusals, for the size and for the file, come before the first write, so a refused
    // command leaves the disk as it was.
    check_new_image(a.positional[0], a);
    disk::create_diskette_file(a.positional[0], kb, true);
    say_image_made(c.out, a.positional[0], "a blank, unformatted " + std::to_string(kb) + " KB diskette");
    return exit_ok;
}

// --- mkdos -------------------------------------------------------------------

const dosutil::Flavour& flavour_option(const Arguments& a) {
    const auto name = a.option("dos");
    if (!name) return dosutil::default_flavour();
    // An unknown name gives null and becomes a usage error that lists the known ones. The result
    // is handed on as a reference, and new_machine_options stores its address, so it must never
    // refer to a local copy.
    const dosutil::Flavour* f = dosutil::find_flavour(*name);
    if (!f) throw UsageError("unknown DOS flavour \"" + *name + "\" (known: " + dosutil::flavour_names() + ")");
    return *f;
}

// The flavour is settled before the file is looked at, and both before writing: an unknown flavour
// is reported even when FILE exists, and FILE is left alone.
int mkdos_command(const Arguments& a, Context& c) {
    const dosutil::Flavour& flavour = flavour_option(a);
    check_new_image(a.positional[0], a);
    dosutil::write_dos_diskette(a.positional[0], flavour);
    say_image_made(c.out, a.positional[0],
                   "a " + std::string(flavour.name) + " DOS diskette of " + std::to_string(flavour.diskette_kb) + " KB");
    return exit_ok;
}

// --- new ---------------------------------------------------------------------

// A new machine's card carries the kit as delivered.
dosutil::NewMachine delivered_machine(kit::KitBuild build = kit::KitBuild::real) {
    dosutil::NewMachine m;
    for (auto& f : kit::delivered_files(build)) m.card_files.push_back({std::move(f.name), std::move(f.bytes)});
    return m;
}

kit::KitBuild kit_build_option(const Arguments& a) {
    const auto build = a.option("kit");
    if (!build || *build == "real") return kit::KitBuild::real;
    if (*build == "native") return kit::KitBuild::native;
    throw UsageError("--kit is real or native, not \"" + *build + "\"");
}

dosutil::NewMachine new_machine_options(const Arguments& a) {
    dosutil::NewMachine m = delivered_machine(kit_build_option(a));
    m.flavour = &flavour_option(a);
    m.floppy_drives = int(a.number("floppy-drives", m.floppy_drives, 1, 4));
    m.card_cylinders = std::uint16_t(a.number("card-cylinders", m.card_cylinders, 2, 1024));
    m.card_heads = std::uint16_t(a.number("card-heads", m.card_heads, 2, 16));
    m.card_disk = int(a.number("card-disk", m.card_disk, 0, 1));
    m.mono = a.has("mono");
    return m;
}

// What a new machine folder holds, and the way on. `card_disk`: the fixed
// disks before the card.
void say_machine_made(std::ostream& out, const fs::path& folder, int card_disk = 0) {
    const std::string name = printable(folder.string());
    out << "Made machine folder " << name << ": machine.ini, dos.img (drive A), blank.img,"
        << (card_disk == 0 ? " card.img.\n" : "\nhd0.img (drive C, empty; the PC boots it) and card.img (drive D).\n")
        << "Next: slotdisk boot " << name << "   (or slotdisk install " << name << ")\n";
}

int new_command(const Arguments& a, Context& c) {
    const dosutil::NewMachine options = new_machine_options(a);
    dosutil::make_machine_folder(a.positional[0], options);
    say_machine_made(c.out, a.positional[0], options.card_disk);
    return exit_ok;
}

// --- demo --------------------------------------------------------------------

void write_demo_machine(const fs::path& folder) {
    // A folder that does not exist yet or is empty will do. The second case is needed for the
    // scratch folder, which mkdtemp has already made when this runs.
    if (fs::exists(folder) && (!fs::is_directory(folder) || !fs::is_empty(folder)))
        throw std::runtime_error(folder.string() + " exists and is not an empty folder");
    fs::create_directories(folder);
    const fs::path diskette = folder / "demo.img";
    disk::create_diskette_file(diskette, 1440, false);
    {
        // The image is open only inside this block, so it is closed before machine.ini names it.
        // write() reports trouble by its status and not by throwing, hence the conversion to a
        // DiskError.
        auto image = disk::ImageFile::open_diskette(diskette);
        if (image->write(0, demo_boot_sector) != disk::DiskStatus::ok)
            throw disk::DiskError("cannot write the demo boot sector");
    }
    disk::create_diskette_file(folder / "blank.img", 1440, true);
    // Apart from the folder and the diskette in drive A, the machine keeps MachineConfig's
    // defaults. machine.ini is written last, so a step that fails earlier leaves a folder without
    // one.
    MachineConfig config;
    config.folder = folder;
    config.diskettes[0].image = "demo.img";
    save_machine_ini(config);
}

// The installation played in the terminal at a pace a person can follow:
// each screen the play acts on stays until its text could be read (see
// ReadingPace), the status line counts down to what comes next, and keys
// come one by one. The user takes over in the menu (or wherever the play
// stops). Headless runs never come here: they play at full speed.
class AutoDemo final : public Frontend {
public:
    // The runner's callback captures `this` and writes to terminal_, so the object must stay where
    // it was built and the terminal must outlive it. Callback lines appear in the status line
    // behind "Auto-play: ".
    AutoDemo(Pc& pc, terminal::Terminal& terminal, ReadingPace pace = {})
        : pc_(pc),
          terminal_(terminal),
          pace_(pace),
          runner_(pc, play_, [this](const std::string& line) { terminal_.set_message("Auto-play: " + line); },
                  pace.key_gap) {}

    void key_wanted(Machine& machine, bool blocking) override {
        // A key of the user's ends the play: from then on the PC is theirs.
        if (!handed_over_ && terminal_.keys_typed() != 0) {
            handed_over_ = true;
            terminal_.set_message("Auto-play ended at your key; over to you (F12 q quits)");
        }
        // Nothing is played unseen: a terminal too small for the PC holds the play.
        if (!handed_over_ && !terminal_.pc_shown()) last_screen_.reset();
        if (!handed_over_ && terminal_.pc_shown() && ready_to_act()) {
            switch (runner_.key_wanted(machine, false)) {
            case InstallRunner::State::finished:
                handed_over_ = true;
                terminal_.set_message("Installed. The menu is yours (F12 q quits)");
                break;
            case InstallRunner::State::stopped:
                handed_over_ = true;
                terminal_.set_message("Auto-play stopped here; over to you (F12 q quits)");
                break;
            case InstallRunner::State::playing:
                // The play moved on: the screen is looked at afresh.
                last_screen_.reset();
                break;
            case InstallRunner::State::waiting: break;
            }
        }
        // Draws, and lets the host sleep a little between polls: waiting
        // costs next to no CPU (bench/idle_cpu.sh).
        terminal_.key_wanted(machine, handed_over_ ? blocking : false);
    }
    void screen_changed(Machine& m) override { terminal_.screen_changed(m); }
    void bell(Machine& m) override { terminal_.bell(m); }
    void busy(Machine& m) override { terminal_.busy(m); }
    void break_check(Machine& m) override { terminal_.break_check(m); }
    void halted(Machine& m, const std::string& why) override { terminal_.halted(m, why); }
    void restarting(Machine& m) override { terminal_.restarting(m); }
    void notice(Machine& m, const std::string& text) override { terminal_.notice(m, text); }

private:
    using Steady = std::chrono::steady_clock;
    // A screen the play has nothing for yet is given this long to settle
    // before the runner looks at it.
    static constexpr std::chrono::milliseconds settle{1500};

    bool ready_to_act() {
        if (runner_.typing()) return true;
        const auto now = Steady::now();
        std::string full = pc_.video().screen_text();
        // Row 1 may hold the menu's clock, which changes every second.
        std::string screen = full.substr(std::min(full.size(), full.find('\n')));
        if (screen != last_screen_) {
            const auto step = play_.peek(full);
            action_ = step ? step_action(*step) : std::string();
            due_ = now + (action_.empty() ? settle
                                          : reading_time(reading_length(full), pace_));
            shown_seconds_ = -1;
            last_screen_ = std::move(screen);
        }
        if (!action_.empty() && now < due_) {
            const auto left = std::chrono::ceil<std::chrono::seconds>(due_ - now).count();
            if (left != shown_seconds_) {
                shown_seconds_ = left;
                terminal_.update_message("Auto-play in " + std::to_string(left) + " s: " + action_);
            }
        }
        return now >= due_;
    }

    Pc& pc_;
    terminal::Terminal& terminal_;
    ReadingPace pace_;
    // Must stay declared before runner_: members are built in this order, and the runner's
    // constructor is given the play.
    InstallPlay play_{InstallOptions{}};
    InstallRunner runner_;
    bool handed_over_ = false;
    // The screen below its first row, as it was when the present wait began; empty when the next
    // look must start a new one.
    std::optional<std::string> last_screen_;
    std::string action_;  // what the play does at this screen, when it does
    Steady::time_point due_{};
    // The number last shown in the countdown. While time is left the rounded value is at least 1,
    // so -1 matches none and forces the first message.
    long long shown_seconds_ = -1;
};

// Headless: the play at full speed, then the script from the menu on.
int run_auto_headless(const fs::path& folder, const fs::path& script_path, std::optional<fs::path> screen, Context& c) {
    // Play and runner live here and not inside the callback, because both are read after
    // run_headless has returned. The Pc is gone by then, so only the runner's failure text may
    // still be used, nothing that reaches for the machine.
    InstallPlay play{InstallOptions{}};
    std::unique_ptr<InstallRunner> runner;
    const int status = run_headless(folder, script_path, screen, c, [&](Pc& pc) {
        runner = std::make_unique<InstallRunner>(
            pc, play, [&c](const std::string& line) { c.err << "slotdisk demo: " << line << "\n"; });
        // True means the play still holds the keyboard; false ends the prelude and lets the
        // script's own lines begin. The reference to the outer runner is good because run_headless
        // finishes before this function does.
        return [&runner](Machine& m, bool blocking) {
            switch (runner->key_wanted(m, blocking)) {
            case InstallRunner::State::finished: return false;
            // Falls through to `return true` on purpose: the machine goes off with the prelude
            // still on, so no script line is played on a screen that is not the menu.
            case InstallRunner::State::stopped: m.power_off();
            default: return true;
            }
        };
    });
    if (runner && !runner->failure().empty()) c.err << "slotdisk demo: " << printable(runner->failure()) << "\n";
    // The script's lines only play in the menu: a run that ended before it
    // was never a completed installation, whatever the script said.
    if (!play.finished()) {
        c.err << "slotdisk demo: the script ended before the installation completed\n";
        // Replaces the script's own status, which may well be 0 here.
        return exit_check_failed;
    }
    return status;
}

int demo_command(const Arguments& a, Context& c) {
    if (a.has("auto") && a.has("typewriter")) throw UsageError("--auto and --typewriter do not go together");
    if (a.option("script") && !a.has("auto")) throw UsageError("--script needs --auto (or use slotdisk boot)");
    fs::path folder;
    if (auto dir = a.option("dir")) {
        folder = *dir;
    } else {
        // Short, so that the status line has room for it.
        std::string pattern = (fs::temp_directory_path() / "slotdisk-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        folder = pattern;
    }
    if (a.has("typewriter"))
        write_demo_machine(folder);
    else
        dosutil::make_machine_folder(folder, delivered_machine());
    if (a.has("make-only")) {
        if (a.has("typewriter"))
            c.out << "Made machine folder " << printable(folder.string()) << "\nNext: slotdisk boot "
                  << printable(folder.string()) << "\n";
        else
            say_machine_made(c.out, folder);
        return exit_ok;
    }
    folder = fs::absolute(folder);
    const FolderLock lock(folder);
    std::optional<fs::path> screen;
    if (auto s = a.option("screen")) screen = fs::absolute(*s);
    if (auto script = a.option("script")) return run_auto_headless(folder, *script, screen, c);
    const std::string name = printable(folder.string());
    c.out << "Machine folder: " << name << "\n";
    c.out.flush();
    // The terminal's screen hides the line above: the status line shows the
    // folder (bare, to fit beside two drives at 80 columns), and the way back
    // is told once the run has ended.
    const std::string folder_message = name;
    const auto say_next = [&] {
        c.out << "The machine stays in " << name << ".\nNext: slotdisk boot " << name << "\n";
    };
    if (!a.has("auto")) {
        const int status = run_interactive(folder, screen, {}, folder_message);
        say_next();
        return status;
    }
    Pc pc(load_machine_ini(folder));
    const auto dos_boot = boot_dos_with_kit(pc);
    {
        terminal::Terminal terminal(pc, folder);
        terminal.set_message(folder_message);
        AutoDemo demo(pc, terminal);
        pc.machine().set_frontend(&demo);
        pc.run();
        pc.machine().set_frontend(&terminal);
    }
    save_machine_ini(pc.config_now());
    if (screen) picture::write_screen(pc.video(), *screen);
    say_next();
    return exit_ok;
}

// --- retool ----------------------------------------------------------------

// Nobody can type in a run without a terminal or a script: a wait for a key,
// or a halt, ends the run and says why.
class HeadlessFrontend final : public Frontend {
public:
    // Completes the sentence "RETOOL ..." in retool_command's message. This text stands when the
    // run ended without either handler below being called.
    std::string reason = "stopped the machine";
    void key_wanted(Machine& machine, bool blocking) override {
        // A program that merely looks whether a key is there gets no key and goes on; only a real
        // wait could last for ever.
        if (!blocking) return;
        reason = "waited for a key that nothing can type here";
        machine.power_off();
    }
    void halted(Machine& machine, const std::string& why) override {
        reason = "halted the machine (" + why + ")";
        machine.power_off();
    }
};

// The last `count` lines of a screen that hold text.
std::string last_lines(const std::string& screen, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at line ends and drops trailing spaces. A last line without '\n' runs to the end of
    // the text, and start then passes the size and ends the loop. Empty lines at the bottom are
    // dropped afterwards, those between lines of text are kept.
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        std::string line = screen.substr(start, end - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    // With 5 lines and count 3 the loop starts at index 2. The comparison comes first because 2 -
    // 3 in an unsigned type would wrap to a huge index, and nothing would be printed.
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// RETOOL on a host folder as drive C:, with a DOS diskette in A for the
// command processor that does its COPY and DEL, and the kit's RETOOL.COM
// as the card carries it (on our PC, the real program runs on the x86
// emulator). What it prints reaches standard output.
int retool_command(const Arguments& a, Context& c) {
    const fs::path folder = fs::absolute(a.positional.empty() ? fs::path(".") : fs::path(a.positional[0]));
    if (!fs::is_directory(folder)) throw UsageError("no folder " + folder.string());
    // COPY would put the copy inside a folder of that name and leave it there.
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "SFORMAT.COM" && !entry.is_regular_file()) {
            c.err << "slotdisk retool: " << printable(entry.path().string())
                  << " is not a file; RETOOL writes SFORMAT.COM there\n";
            return exit_check_failed;
        }
    }

    MachineConfig machine;
    machine.floppy_drives = 1;
    Pc pc(machine, std::make_unique<SimulatedClock>());
    std::vector<dosutil::CardFile> retool_file;
    for (auto& f : kit::kit_files())
        if (f.name == "RETOOL.COM") retool_file.push_back({f.name, std::move(f.bytes)});
    dosutil::insert_dos_diskette(pc, 0, dosutil::default_flavour(), retool_file);
    pc.machine().power_on();

    Machine& m = pc.machine();
    const FarPtr bios_video = m.vector(0x10);
    m.set_vector(0x10, m.add_native("teletype to standard output", [&](Regs& r) {
        if (r.ah() == 0x0E && r.al() != '\r') c.out << (r.al() == '\n' ? '\n' : char(r.al()));
        m.call_handler(bios_video, r);
    }));

    const auto dos = dosutil::make_dos(pc, {.current_drive = 2, .host_drives = {{'C', folder}},
                                            .programs = {kit::register_kit_programs}});
    HeadlessFrontend frontend;
    m.set_frontend(&frontend);
    try {
        const dos::DosResult<int> ran = dos->start_file("A:\\RETOOL.COM");
        if (!ran) throw std::runtime_error("RETOOL.COM would not start: " + std::string(dos::to_string(ran.error())));
        const int code = *ran;
        m.set_frontend(nullptr);
        c.out.flush();
        return code;
    } catch (const MachineEvent&) {
        m.set_frontend(nullptr);
        c.out.flush();
        c.err << "slotdisk retool: RETOOL " << frontend.reason << "; the screen ends:\n"
              << printable(last_lines(pc.video().screen_text(), 3));
        return exit_check_failed;
    }
}

// --- sdm -------------------------------------------------------------------

// Whether `folder` holds anything by a DOS name, in any case.
bool has_entry(const fs::path& folder, std::string_view dos_name) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (base::iequals(it->path().filename().string(), dos_name)) return true;
    return false;
}

// The delivered selections change into SUB1 to SUB16, which PREPARE makes
// on the card: a folder that gets the delivered menu gets them too. Only
// names nothing holds yet: no file or link is ever replaced.
void make_selection_folders(const fs::path& folder) {
    for (int n = 1; n <= 16; ++n) {
        const std::string name = "SUB" + std::to_string(n);
        if (has_entry(folder, name)) continue;
        std::error_code ec;
        fs::create_directory(folder / name, ec);
    }
}

// The menu shell on a host folder as drive C: (see MenuFolder).
int sdm_command(const Arguments& a, Context& c) {
    const fs::path folder = fs::absolute(a.positional.empty() ? fs::path(".") : fs::path(a.positional[0]));
    if (!fs::is_directory(folder)) throw UsageError("no folder " + folder.string());
    const FolderLock lock(folder);
    const bool delivered_menu = !has_entry(folder, "SDM3.DAT");
    MachineConfig machine;
    machine.floppy_drives = 1;
    machine.mono = a.has("mono");
    machine.folder = folder;
    std::optional<fs::path> screen;
    if (auto s = a.option("screen")) screen = fs::absolute(*s);

    if (auto script_path = a.option("script")) {
        script::Script script = script::load_script(*script_path);
        auto clock = std::make_unique<SimulatedClock>();
        SimulatedClock& clock_ref = *clock;
        Pc pc(machine, std::move(clock));
        MenuFolder menu(pc, folder);
        if (delivered_menu) make_selection_folders(folder);
        script::ScriptPlayer player(pc, clock_ref, std::move(script));
        player.set_errorlevel_provider([&menu] { return menu.errorlevel(); });
        player.screen_path = screen;
        const int status = player.run();
        if (status != 0) c.err << printable(player.failure()) << (player.failure().ends_with('\n') ? "" : "\n");
        return status;
    }
    Pc pc(machine);
    MenuFolder menu(pc, folder);
    if (delivered_menu) make_selection_folders(folder);
    {
        terminal::Terminal terminal(pc, folder);
        pc.run();
    }
    if (screen) picture::write_screen(pc.video(), *screen);
    return exit_ok;
}

// --- install ---------------------------------------------------------------

// The card's drive letter: C for the first fixed disk, D for the second.
char card_letter(const MachineConfig& config) {
    // With hd0.img first and card.img second, i is 1 and the letter is D.
    for (std::size_t i = 0; i < config.fixed_disks.size(); ++i)
        if (config.fixed_disks[i].image == "card.img") return char('C' + i);
    // Without a card.img the last fixed disk is taken for the card: two disks give 'C' + 2 - 1,
    // which is D. No disk at all gives C, and is tested first because the sum would otherwise come
    // to B.
    return config.fixed_disks.empty() ? 'C' : char('C' + config.fixed_disks.size() - 1);
}

// An installed card's root holds the menu shell and no longer INSTALL.COM.
bool card_is_installed(const MachineConfig& config) {
    // Goes down through the layers of the first disk named card.img: image, DOS partition, FAT
    // volume, files in the root. If a layer is missing the answer is "not installed", so the
    // installation goes ahead and meets the problem itself.
    for (const auto& disk : config.fixed_disks) {
        if (disk.image != "card.img") continue;
        try {
            auto image = disk::ImageFile::open_fixed(config.resolve(disk.image), {disk.cylinders, disk.heads, disk.sectors}, true);
            const auto entry = disk::first_dos_partition(*image);
            if (!entry) return false;
            disk::Partition partition(*image, entry->relative_start, entry->sector_count);
            auto volume = fat::FatVolume::mount(partition);
            if (!volume) return false;
            // Both halves are needed. A card as delivered still has INSTALL.COM, and a card with
            // neither file has not been installed either.
            return !volume->read_file("INSTALL.COM") && volume->read_file("SDM.BAT");
        } catch (const std::exception&) {
            return false;  // the installation says what is wrong with the card
        }
    }
    return false;
}

// What the installer's debug mode writes among its screens: the commands it
// runs, echoed as a prompt shows them ("C>copy sys.com c:", ">C:"), and the
// sums it expects ("File = X, sum should be ..."). The rest (boxes, the
// children's own words) stays on the PC's screen.
bool debug_echo_line(std::string_view line) {
    if (line.starts_with("File = ")) return true;
    const std::size_t prompt = line.starts_with('>') ? 0 : line.size() >= 2 && line[1] == '>' ? 1 : std::string_view::npos;
    if (prompt == std::string_view::npos || (prompt == 1 && !std::isalpha(static_cast<unsigned char>(line[0]))))
        return false;
    return line.find_first_not_of(' ', prompt + 1) != std::string_view::npos;
}

// Sends the debug echo to `out` as lines, until `play` has completed: every
// character the PC's BIOS writes as teletype passes through, at each boot,
// to the BIOS's own handler.
void echo_debug_lines(Pc& pc, const InstallPlay& play, std::ostream& out) {
    Machine& m = pc.machine();
    struct Echo {
        FarPtr bios_video;
        std::string line;
    };
    auto echo = std::make_shared<Echo>();
    const FarPtr entry = m.add_native("installer debug echo", [&m, &out, &play, echo](Regs& r) {
        if (r.ah() == 0x0E && !play.completed()) {
            switch (const char ch = char(r.al())) {
            case '\n':
                if (debug_echo_line(echo->line)) out << printable(echo->line) << "\n" << std::flush;
                echo->line.clear();
                break;
            case '\r': break;
            case '\b':
                if (!echo->line.empty()) echo->line.pop_back();
                break;
            default:
                if (echo->line.size() < 1024) echo->line += ch;
            }
        }
        m.call_handler(echo->bios_video, r);
    });
    m.add_power_on_hook([entry, echo](Machine& machine) {
        echo->bios_video = machine.vector(0x10);
        machine.set_vector(0x10, entry);
    });
}

int install_command(const Arguments& a, Context& c) {
    const fs::path folder = machine_folder_argument(a.positional[0]);
    const FolderLock lock(folder);
    const MachineConfig saved = load_machine_ini(folder);
    MachineConfig config = saved;
    InstallOptions options;
    options.letter = card_letter(config);
    options.reinstall = a.has("reinstall");
    options.debug = a.has("debug");
    // Only a card that is the first fixed disk boots the menu by itself.
    options.boot_check = options.letter == 'C';
    // The play needs both diskettes; better to say so before the card is touched.
    for (const char* image : {"dos.img", "blank.img"}) {
        if (fs::is_regular_file(folder / image)) continue;
        c.err << "slotdisk install: no " << image << " in " << printable(folder.string()) << " (the "
              << (std::string_view(image) == "dos.img" ? "DOS diskette" : "blank diskette, or the reinstallation diskette")
              << ")\n";
        return exit_check_failed;
    }
    // The play puts both diskettes in on its way: one that another run holds
    // must stop it now, not half-way with the card wiped. (What else is wrong
    // with a diskette, the installation itself says.)
    for (const char* image : {"dos.img", "blank.img"}) {
        std::unique_ptr<disk::ImageFile> probe;
        try {
            probe = disk::ImageFile::open_diskette(folder / image);
        } catch (const disk::DiskError&) {
            continue;
        }
        probe->lock();
    }
    if (!options.reinstall && card_is_installed(config)) {
        c.err << "slotdisk install: the card in " << printable(folder.string())
              << " is installed already; --reinstall rebuilds it from the reinstallation diskette blank.img\n";
        return exit_check_failed;
    }
    config.diskettes[0].image = options.reinstall ? "blank.img" : "dos.img";
    config.diskettes[0].write_protected = false;

    auto clock = std::make_unique<SimulatedClock>();
    SimulatedClock& clock_ref = *clock;
    Pc pc(config, std::move(clock));
    const auto dos_boot = boot_dos_with_kit(pc);
    InstallPlay play(options);
    if (options.debug) echo_debug_lines(pc, play, c.out);
    InstallDriver driver(pc, clock_ref, play, c.err);
    pc.machine().set_frontend(&driver);
    try {
        pc.run();
    } catch (const MachineEvent&) {
    }
    pc.machine().set_frontend(nullptr);
    if (driver.finished()) {
        MachineConfig after = saved;
        if (options.boot_check) {
            // The completion box asks for drive A open: then `slotdisk boot`
            // starts the card into the menu.
            after.diskettes[0] = DisketteSlot{};
        } else {
            // The PC boots its first fixed disk, never a card behind it: the
            // DOS diskette stays in drive A, the way to reach the card.
            const std::string name = printable(folder.string());
            c.err << "slotdisk install: the card is drive " << options.letter
                  << "; the PC boots the first fixed disk, hd0.img.\n"
                  << "slotdisk install: dos.img stays in drive A: slotdisk boot " << name << ", then "
                  << options.letter << ": and SDM at A> for the card's menu\n";
        }
        save_machine_ini(after);
        return exit_ok;
    }
    c.err << "slotdisk install: "
          << printable(driver.failure().empty() ? "the machine went off before the installation ended"
                                                : driver.failure());
    if (!driver.failure().ends_with('\n')) c.err << "\n";
    return exit_check_failed;
}

// --- the table -----------------------------------------------------------------

// Built when asked for: some help texts name the flavours.
std::vector<Command> command_table() {
    const std::string force_help = "replace FILE when it is an existing diskette image (360 to 1440 KB)";
    const std::string screen_help = "write the last screen to FILE: 25 lines of text, or a picture\n"
                                    "when FILE ends in .png";
    return {
        {.name = "boot",
         .summary = "power on a machine folder (interactive, or headless with a script)",
         .positional = {"DIR"},
         .required = 1,
         .description = "Powers on the machine in folder DIR (see machine.ini there).\n",
         .options = {{"script", "FILE", "play FILE headless instead of using the terminal"},
                     {"screen", "FILE", screen_help},
                     {"folder", "PATH", "a host folder as the next free drive letter (D: beside the card),\n"
                                        "for this run; [folders] in machine.ini keeps one"}},
         .closing = "Exit status: 0 the run ended with every check met, 1 a check failed or the folder or\n"
                    "one of its images is in use by another run, 2 usage error.\n",
         .run = boot_command},
        {.name = "demo",
         .summary = "make a new machine in a scratch folder and boot it",
         .description = "Makes a new machine (as `slotdisk new` does) in a scratch folder (or DIR) and boots it\n"
                        "in the terminal.\n",
         .options = {{"auto", "", "play the whole installation at a pace a person can follow, into the menu"},
                     {"dir", "DIR"},
                     {"script", "FILE", "with --auto: headless, FILE's lines apply once the menu shows"},
                     {"screen", "FILE", "write the last screen to FILE"},
                     {"make-only", "", "make the machine folder, do not boot it"},
                     {"typewriter", "", "a machine whose diskette only echoes keys (a test of the PC itself)"}},
         .run = demo_command},
        {.name = "serve",
         .summary = "a machine folder's PC in a web browser",
         .positional = {"DIR"},
         .required = 1,
         .description = "Powers on the machine in folder DIR, as boot does, and serves its screen, keyboard and\n"
                        "drives to web pages. It prints the page's address, with a random token that every\n"
                        "request must carry; several pages may show the PC at once.\n",
         .options = {{"listen", "ADDR:PORT",
                      "where to listen (default 127.0.0.1 and a free port); any address but loopback\n"
                      "lets other machines reach the PC"},
                     {"mono", "", "a monochrome adapter for this run"}},
         .closing = "Exit status: 0 the PC powered off (Power off on the page, or CTRL-C), 1 the folder or one\n"
                    "of its images is in use or the address cannot be listened on, 2 usage error.\n",
         .run = serve_command},
        {.name = "mkblank",
         .summary = "write a blank, unformatted diskette image",
         .positional = {"FILE"},
         .required = 1,
         .description = "Writes a blank, unformatted diskette image of 360, 720, 1200 or 1440 KB (default 1440).\n",
         .options = {{"size", "KB"}, {"force", "", force_help}},
         .run = mkblank_command},
        {.name = "install",
         .summary = "install the card of a machine folder, headless",
         .positional = {"DIR"},
         .required = 1,
         .description = "Plays a whole installation on the machine in DIR as a user would: C:INSTALL C at the\n"
                        "DOS prompt, ENTER at the boxes, blank.img when a blank diskette is asked for, dos.img\n"
                        "when the DOS diskette is, and at the end a restart with drive A open, into the menu.\n"
                        "A card behind another fixed disk (new --card-disk 1) is drive D: D:INSTALL D, and no\n"
                        "restart, for the PC boots the first fixed disk (hd0.img), not the card; dos.img stays\n"
                        "in drive A, and D: then SDM at its A> starts the card's menu.\n"
                        "One line per phase goes to standard error. DIR keeps the installed card.img and\n"
                        "blank.img as the reinstallation diskette.\n",
         .options = {{"reinstall", "", "rebuild the card from the reinstallation diskette blank.img (REINSTAL)"},
                     {"debug", "", "the installer's debug mode; the commands it runs and the sums it\n"
                                   "expects, as it shows them, go to standard output as lines"}},
         .closing = "Exit status: 0 installed (drive A left empty in machine.ini, so `slotdisk boot DIR`\n"
                    "starts the menu; dos.img left in it for a card D), 1 the installation stopped (its\n"
                    "screen on standard error), or it did not start: the card installed already, dos.img\n"
                    "or blank.img missing, the folder or one of its images in use by another run; 2 usage\n"
                    "error.\n",
         .run = install_command},
        {.name = "retool",
         .summary = "make SFORMAT.COM from FORMAT.COM in a folder",
         .positional = {"FOLDER"},
         .description = "Makes SFORMAT.COM from FORMAT.COM in FOLDER (default: the current folder).\n",
         .closing = "Exit status: RETOOL's own (1 when FORMAT.COM cannot be found).\n",
         .run = retool_command},
        {.name = "sdm",
         .summary = "run the menu shell on a folder as drive C:",
         .positional = {"FOLDER"},
         .description = "Runs the menu shell with FOLDER (default: the current folder) as drive C:. The folder\n"
                        "gets SDM3.DAT as delivered when it has none, and with it the folders SUB1 to SUB16\n"
                        "its selections change into (where no file of the name is); SDM1.BAT runs the chosen\n"
                        "commands and brings the menu back. After Exit to DOS you are at C>; EXIT there ends\n"
                        "the command.\n",
         .options = {{"script", "FILE", "play FILE headless instead of using the terminal"},
                     {"screen", "FILE", screen_help},
                     {"mono", "", "a monochrome adapter"}},
         .closing = "Exit status: 0 the run ended (with every check met), 1 a check failed, 2 usage error.\n",
         .run = sdm_command},
        {.name = "mkdos",
         .summary = "write a DOS diskette image of a flavour",
         .positional = {"FILE"},
         .required = 1,
         .description = "Writes a DOS diskette image: system files, COMMAND.COM, FORMAT.COM, SYS.COM, CHKDSK.COM\n"
                        "and further utilities.\n",
         .options = {{"dos", "FLAVOUR",
                      "one of " + dosutil::flavour_names() + " (default " +
                          std::string(dosutil::default_flavour().name) + ")"},
                     {"force", "", force_help}},
         .run = mkdos_command},
        {.name = "new",
         .summary = "make a machine folder with a DOS diskette, a blank diskette and the card",
         .positional = {"DIR"},
         .required = 1,
         .description = "Makes a machine folder: machine.ini, dos.img (in drive A, its write-protect tab on as a\n"
                        "DOS master diskette's), blank.img (a blank diskette) and card.img (partitioned and\n"
                        "formatted, with a pc-3.30 system).\n",
         .options = {{"dos", "FLAVOUR", "the DOS diskette: " + dosutil::flavour_names()},
                     {"floppy-drives", "N", "1 to 4 (default 2)"},
                     {"card-cylinders", "N", "2 to 1024 (default 615); the card has 17 sectors per track"},
                     {"card-heads", "N",
                      "2 to 16 (default 4); cylinders x heads x 17 at most 65,535 sectors,\n"
                      "with room for the DOS system and the kit"},
                     {"card-disk", "N", "0: the card is the first fixed disk, drive C, which the PC boots;\n"
                                        "1: hd0.img (empty) comes first and is booted, the card is drive D"},
                     {"kit", "BUILD", "real (default): the kit's real DOS programs where they are built;\n"
                                      "native: stand-ins for all of them, run natively (to compare the builds)"},
                     {"mono", "", "a monochrome adapter"}},
         .run = new_command},
    };
}

// The stream is the caller's choice: standard output when help was asked for, the error stream
// when the command line was wrong.
void general_help(std::ostream& out, const std::vector<Command>& commands) {
    out << "usage: slotdisk COMMAND [ARGS]   (slotdisk COMMAND --help for more)\n"
           "The Slotdisk simulated PC.\n\nCommands:\n";
    // In the order a user meets them.
    constexpr std::string_view order[] = {"new", "boot", "serve", "install", "demo", "sdm", "retool", "mkdos", "mkblank"};
    // A command whose name is not in `order` still runs but is not listed, so a new row needs an
    // entry there too. Names fill a column of 10: "mkblank" is followed by 3 spaces. A name longer
    // than 10 would make the unsigned subtraction wrap and the string constructor throw.
    for (std::string_view name : order)
        for (const auto& cmd : commands)
            if (cmd.name == name)
                out << "  " << cmd.name << std::string(10 - cmd.name.size(), ' ') << cmd.summary << "\n";
    out << "\nOptions: --help, --version\n";
}

}  // namespace

int run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    Context c{out, err};
    const std::vector<Command> commands = command_table();
    if (args.empty()) {
        general_help(err, commands);
        return exit_usage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        general_help(out, commands);
        return exit_ok;
    }
    if (args[0] == "--version") {
        out << "slotdisk " << SLOTDISK_VERSION << "\n";
        return exit_ok;
    }
    for (const auto& cmd : commands) {
        if (cmd.name != args[0]) continue;
        // Every way out ends here, so the terminal is restored on the way.
        try {
            const Arguments a = parse_arguments(args.subspan(1), cmd);
            if (!a.help) return cmd.run(a, c);
            print_help(out, cmd);
            return exit_ok;
        } catch (const FolderInUse& e) {
            err << "slotdisk " << cmd.name << ": " << printable(e.what()) << "\n";
            return exit_check_failed;
        } catch (const disk::ImageInUse& e) {
            err << "slotdisk " << cmd.name << ": " << printable(e.what()) << "\n";
            return exit_check_failed;
        } catch (const UsageError& e) {
            err << "slotdisk " << cmd.name << ": " << printable(e.what()) << "\n(slotdisk " << cmd.name
                << " --help tells more)\n";
            return exit_usage;
        } catch (const std::exception& e) {
            err << "slotdisk " << cmd.name << ": " << printable(e.what()) << "\n";
            return exit_usage;
        } catch (...) {
            err << "slotdisk " << cmd.name << ": the simulated PC stopped on an event no running program took\n";
            return exit_check_failed;
        }
    }
    err << "slotdisk: unknown command \"" << printable(args[0]) << "\"\n";
    general_help(err, commands);
    return exit_usage;
}

}  // namespace slotdisk::app
