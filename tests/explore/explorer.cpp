// The fault explorer: random scripts of keys, clock jumps, write protection,
// diskette changes (the right one, another DOS diskette, an unformatted one,
// a nearly full one) and failing reads and writes, played on the menu shell
// (on a host folder, and with its files on a diskette) and on the installer.
// After every run:
//   - the process did not crash (each run plays in a child process),
//   - the machine did not fail ("the machine failed: ..."),
//   - SDM3.DAT is whole wherever it is (13,430 bytes, its records intact),
//   - every diskette and the card's partition are fsck.fat -n clean (one
//     that refused every write from some point on and was then taken out
//     for good may keep what a crash leaves: lost clusters, the second FAT
//     behind the first),
//   - a completion box of the installer meant a complete card,
//   - on the menu, a few ESCs (with the right diskette back) reach the main menu.
// A run that breaks one is shrunk (delta debugging over its steps) to a
// minimal script, written to the found folder, and replayable.
//
//   slotdisk_explore [--runs N] [--seed S] [--target T] [--steps K] [--jobs J] [--found DIR] [--verbose]
//   slotdisk_explore --sample            a fixed few runs of each target (ctest)
//   slotdisk_explore --replay FILE...    plays kept scripts; fails when one still breaks an invariant
//                                        (with --found DIR before it: shrinks those into DIR)

#include "menu_folder.hpp"

#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/fat/volume.hpp"
#include "slotdisk/kit/kit.hpp"
#include "slotdisk/machine/config.hpp"
#include "slotdisk/script/player.hpp"
#include "slotdisk/script/script.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace slotdisk;

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Target { menu_folder, menu_diskette, installer };
constexpr Target targets[] = {Target::menu_folder, Target::menu_diskette, Target::installer};

std::string_view target_name(Target t) {
    switch (t) {
    case Target::menu_folder: return "menu-folder";
    case Target::menu_diskette: return "menu-diskette";
    case Target::installer: return "installer";
    }
    return "?";
}

std::optional<Target> target_by_name(std::string_view name) {
    for (Target t : targets)
        if (target_name(t) == name) return t;
    return std::nullopt;
}

// A run: where it plays, and its lines. The prologue brings the target to
// its first screen; the steps are what the explorer chose (and shrinks).
struct Run {
    Target target = Target::menu_folder;
    bool full = false;  // the menu's diskette nearly full (menu-diskette)
    std::vector<std::string> steps;
};

std::string_view right_image(Target t) { return t == Target::menu_folder ? "right.img" : "dos.img"; }

std::vector<std::string> prologue(Target t) {
    switch (t) {
    case Target::menu_folder: return {"wait \"Selection Number:\""};
    case Target::menu_diskette: return {"wait \"A>\"", "type \"sdm\\r\"", "wait \"Selection Number:\""};
    case Target::installer: return {"wait \"A>\"", "type \"c:install c\\r\""};
    }
    return {};
}

std::string script_text(const Run& run) {
    std::string out = "# target: " + std::string(target_name(run.target)) + (run.full ? " full" : "") + "\n";
    for (const auto& line : prologue(run.target)) out += line + "\n";
    for (const auto& line : run.steps) out += line + "\n";
    return out;
}

// Reads a kept script back: its target line, then the steps after the prologue.
Run parse_run(const std::string& text) {
    Run run;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (line.starts_with("# target: ")) {
            std::istringstream words(line.substr(10));
            std::string name, extra;
            words >> name >> extra;
            const auto t = target_by_name(name);
            if (!t) throw std::runtime_error("unknown target " + name);
            run.target = *t;
            run.full = extra == "full";
            continue;
        }
        if (line.empty() || line.starts_with("#")) continue;
        lines.push_back(line);
    }
    const auto pro = prologue(run.target);
    if (lines.size() < pro.size() || !std::equal(pro.begin(), pro.end(), lines.begin()))
        throw std::runtime_error("the script does not start with its target's prologue");
    run.steps.assign(lines.begin() + std::ptrdiff_t(pro.size()), lines.end());
    return run;
}

// --- random steps ----------------------------------------------------------

class StepMaker {
public:
    StepMaker(Target target, std::uint64_t seed) : target_(target), random_(seed) {}

    std::vector<std::string> make(unsigned count) {
        std::vector<std::string> steps;
        for (unsigned i = 0; i < count; ++i) steps.push_back(next());
        return steps;
    }

private:
    unsigned pick(unsigned n) { return unsigned(std::uniform_int_distribution<unsigned>(0, n - 1)(random_)); }
    template <class T, std::size_t N>
    const T& one_of(const std::array<T, N>& items) { return items[pick(N)]; }

    std::string next() {
        static constexpr std::array<std::string_view, 22> keys = {
            "ENTER", "ESC", "TAB", "SHIFT-TAB", "BACKSPACE", "DEL", "INS", "UP", "DOWN", "LEFT", "RIGHT",
            "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "CTRL-BREAK"};
        static constexpr std::array<std::string_view, 12> words = {
            "1", "2", "3", "9", "16", "y", "n", "Y", "a", "x", "dir", "Q"};
        static constexpr std::array<std::string_view, 4> images = {"right", "other.img", "unformatted.img", "full.img"};
        static constexpr std::array<std::string_view, 3> statuses = {"04", "80", "03"};
        // The installer mostly wants ENTER and the diskettes it asks for.
        const unsigned roll = pick(100);
        const bool installer = target_ == Target::installer;
        if (roll < (installer ? 30u : 12u)) return "key ENTER";
        if (roll < 45) return "key " + std::string(one_of(keys));
        if (roll < 60) return "type \"" + std::string(one_of(words)) + "\"";
        if (roll < 64) return "advance " + std::to_string(1 + pick(6));
        if (roll < 68) {
            if (!inserted_) return "key ESC";
            return std::string("protect a ") + (pick(2) ? "on" : "off");
        }
        if (roll < 74) {
            if (!inserted_) return "key ENTER";
            inserted_ = false;
            return "eject a";
        }
        if (roll < (installer ? 90u : 84u)) {
            inserted_ = true;
            std::string image(one_of(images));
            if (image == "right") image = installer ? (pick(2) ? "dos.img" : "blank.img") : std::string(right_image(target_));
            return "insert a " + image;
        }
        if (!inserted_) return "key ESC";
        std::string line = std::string("fail a ") + (pick(2) ? "read " : "write ") + std::to_string(1 + pick(installer ? 200 : 12)) +
                           " " + std::string(one_of(statuses));
        if (pick(4) == 0) line += pick(2) ? " always" : " times " + std::to_string(2 + pick(4));
        return line;
    }

    Target target_;
    std::mt19937_64 random_;
    bool inserted_ = true;
};

// --- the machines ----------------------------------------------------------

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void put_on_diskette(const fs::path& image_file, const std::vector<dosutil::CardFile>& files) {
    auto image = disk::ImageFile::open_diskette(image_file);
    auto volume = fat::FatVolume::mount(*image);
    if (!volume) throw std::runtime_error("cannot mount " + image_file.string());
    for (const auto& f : files)
        if (!volume->write_file(f.name, f.bytes)) throw std::runtime_error("cannot write " + f.name);
}

// Leaves `spare` bytes free on a diskette image with a file FILL.DAT.
void fill_diskette(const fs::path& image_file, std::uint64_t spare) {
    auto image = disk::ImageFile::open_diskette(image_file);
    auto volume = fat::FatVolume::mount(*image);
    if (!volume) throw std::runtime_error("cannot mount " + image_file.string());
    const std::uint64_t free = volume->free_bytes();
    if (free > spare && !volume->write_file("FILL.DAT", Bytes(free - spare, 0x5A)))
        throw std::runtime_error("cannot fill " + image_file.string());
}

// The templates each run copies: a machine for the installer, one whose DOS
// diskette also holds the menu (and its nearly full twin), a host folder.
struct Templates {
    fs::path root;
    fs::path installer() const { return root / "installer"; }
    fs::path menu_diskette(bool full) const { return root / (full ? "menu-diskette-full" : "menu-diskette"); }
    fs::path menu_folder() const { return root / "menu-folder"; }
};

// The delivered menu with selections 9 to 16 asking for their diskette, so
// runs meet the diskette prompt as well as selections that run at once.
Bytes explored_menu_data() {
    Bytes data = kit::delivered_menu_data();
    constexpr std::size_t record = 790, prompt_flag = 33;
    for (std::size_t n = 9; n <= 16; ++n) data[n * record + prompt_flag] = 'Y';
    return data;
}

std::vector<dosutil::CardFile> menu_files() {
    std::vector<dosutil::CardFile> out;
    for (auto& f : kit::kit_files())
        if (f.name == "SDM.BAT" || f.name == "SDM2.COM") out.push_back({f.name, std::move(f.bytes)});
    out.push_back({"SDM3.DAT", explored_menu_data()});
    return out;
}

void add_other_diskettes(const fs::path& folder) {
    dosutil::write_dos_diskette(folder / "other.img", *dosutil::find_flavour("ms-3.20"));
    disk::create_diskette_file(folder / "unformatted.img", 1440, true);
    dosutil::write_dos_diskette(folder / "full.img", dosutil::default_flavour());
    fill_diskette(folder / "full.img", 1024);
}

Templates make_templates(const fs::path& root) {
    Templates t{root};
    fs::remove_all(root);
    fs::create_directories(root);
    dosutil::NewMachine machine;
    for (auto& f : kit::delivered_files()) machine.card_files.push_back({std::move(f.name), std::move(f.bytes)});
    dosutil::make_machine_folder(t.installer(), machine);
    add_other_diskettes(t.installer());

    // The menu on a diskette: a small card is enough, the menu runs from A.
    dosutil::NewMachine small = machine;
    small.card_cylinders = 100;
    for (bool full : {false, true}) {
        const fs::path m = t.menu_diskette(full);
        dosutil::make_machine_folder(m, small);
        put_on_diskette(m / "dos.img", menu_files());
        if (full) fill_diskette(m / "dos.img", 1024);
        add_other_diskettes(m);
    }

    fs::create_directories(t.menu_folder());
    write_file(t.menu_folder() / "SDM3.DAT", explored_menu_data());
    add_other_diskettes(t.menu_folder());
    // The diskette the folder's menu starts with (its launcher), as a file to put back.
    dosutil::write_dos_diskette(t.menu_folder() / "right.img", dosutil::default_flavour());
    std::vector<dosutil::CardFile> launcher;
    for (auto& f : menu_files())
        if (f.name != "SDM3.DAT") launcher.push_back(std::move(f));
    put_on_diskette(t.menu_folder() / "right.img", launcher);
    return t;
}

// --- the invariants --------------------------------------------------------

// What fsck.fat -n says of an image it does not find clean.
std::optional<std::string> fsck_report(const fs::path& image, const fs::path& scratch) {
    const fs::path report = scratch / "fsck.txt";
    const std::string command = "fsck.fat -n '" + image.string() + "' >'" + report.string() + "' 2>&1";
    if (std::system(command.c_str()) == 0) return std::nullopt;
    const Bytes said = read_file(report);
    return std::string(said.begin(), said.end());
}

std::string fsck_finding(const fs::path& image, const std::string& report) {
    return "fsck.fat -n " + image.filename().string() + ": " + report;
}

std::string run_fsck(const fs::path& image, const fs::path& scratch) {
    const auto report = fsck_report(image, scratch);
    return report ? fsck_finding(image, *report) : std::string();
}

bool has_file_system(const Bytes& boot) {
    return boot.size() >= 512 && boot[510] == 0x55 && boot[511] == 0xAA && boot[11] == 0x00 && boot[12] == 0x02 &&
           boot[13] != 0;
}

// SDM3.DAT as the menu keeps it: 17 records of 790 bytes; the header as
// delivered but for its notice flag; each selection's spare field as
// delivered; text and FFh cells only.
std::string menu_data_problem(const Bytes& data, std::string_view where) {
    static const Bytes delivered = kit::delivered_menu_data();
    const std::string name = "SDM3.DAT on " + std::string(where);
    if (data.size() != delivered.size())
        return name + " has " + std::to_string(data.size()) + " bytes, not " + std::to_string(delivered.size());
    constexpr std::size_t record = 790, notice_flag = 242, spare_at = 25, spare_length = 8;
    for (std::size_t i = 0; i < record; ++i)
        if (i != notice_flag && data[i] != delivered[i]) return name + ": its header record changed at byte " + std::to_string(i);
    for (std::size_t r = 1; r < 17; ++r) {
        const std::size_t at = r * record;
        for (std::size_t i = spare_at; i < spare_at + spare_length; ++i)
            if (data[at + i] != delivered[at + i]) return name + ": record " + std::to_string(r + 1) + "'s spare field changed";
        for (std::size_t i = 0; i < record; ++i)
            if (data[at + i] == 0x00) return name + ": record " + std::to_string(r + 1) + " holds 00h bytes";
    }
    return {};
}

// Files of a FAT image (a whole diskette, or a partition at `offset`).
struct Volume {
    std::unique_ptr<disk::MemoryImage> image;
    std::optional<fat::FatVolume> volume;
};

std::optional<std::uint32_t> partition_start(const Bytes& disk) {
    if (disk.size() < 512 || disk[510] != 0x55 || disk[511] != 0xAA) return std::nullopt;
    for (int entry = 0; entry < 4; ++entry) {
        const std::size_t at = 0x1BE + 16 * std::size_t(entry);
        if (disk[at + 4] == 0) continue;
        std::uint32_t start = 0;
        for (int i = 3; i >= 0; --i) start = (start << 8) | disk[at + 8 + std::size_t(i)];
        if (start != 0) return start;
    }
    return std::nullopt;
}

struct Findings {
    std::vector<std::string> problems;
    void add(std::string what) {
        if (!what.empty()) problems.push_back(std::move(what));
    }
};

// The card's partition: fsck.fat clean when it holds a file system, its SDM3.DAT whole when present.
// A card between the phases holds the placeholder boot sector over wiped
// FATs: no file system to check, unless a completion box said otherwise.
std::optional<fat::FatVolume> check_card(const fs::path& folder, const fs::path& scratch, Findings& f,
                                         std::unique_ptr<disk::MemoryImage>& keep, bool completed) {
    const Bytes card = read_file(folder / "card.img");
    const auto start = partition_start(card);
    if (!start || std::uint64_t(*start) * 512 + 512 > card.size()) return std::nullopt;
    const Bytes partition(card.begin() + std::ptrdiff_t(*start) * 512, card.end());
    if (!has_file_system(partition)) return std::nullopt;
    const std::size_t first_fat = std::size_t(partition[0x0E] | partition[0x0F] << 8) * 512;
    const bool fat_marked = first_fat < partition.size() && partition[first_fat] == partition[0x15];
    if (!fat_marked && !completed) return std::nullopt;
    const fs::path part_file = scratch / "partition.img";
    write_file(part_file, partition);
    f.add(run_fsck(part_file, scratch));
    fs::remove(part_file);
    const std::uint32_t sectors = std::uint32_t(partition.size() / 512);
    keep = std::make_unique<disk::MemoryImage>(disk::Geometry{1, 1, std::uint16_t(std::min<std::uint32_t>(sectors, 65535))},
                                               Bytes(partition.begin(), partition.begin() + std::ptrdiff_t(std::min<std::uint32_t>(sectors, 65535)) * 512));
    auto volume = fat::FatVolume::mount(*keep);
    if (!volume) return std::nullopt;
    if (auto data = volume->read_file("SDM3.DAT")) f.add(menu_data_problem(*data, "the card"));
    return std::move(*volume);
}

// The diskettes that were in drive A when it was told to refuse every
// write from some point on.
std::set<std::string> diskettes_refusing_for_good(const Run& run) {
    std::set<std::string> refusing;
    std::string in_drive(right_image(run.target));
    for (const auto& step : run.steps) {
        if (step.starts_with("insert a ")) in_drive = step.substr(9);
        else if (step == "eject a") in_drive.clear();
        else if (step.starts_with("fail a write ") && step.ends_with(" always") && !in_drive.empty())
            refusing.insert(in_drive);
    }
    return refusing;
}

// What a crash inside an operation may leave, and nothing else: lost
// clusters, and the second FAT copy behind the first.
bool only_crash_remains(const std::string& report) {
    static const std::regex allowed(R"(fsck\.fat .*|FATs differ but appear to be intact\.|  Using first FAT\.|)"
                                    R"(Reclaimed \d+ unused clusters? \(\d+ bytes\)\.|Leaving filesystem unchanged\.|)"
                                    R"(.*: \d+ files, \d+/\d+ clusters|)");
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (!std::regex_match(line, allowed)) return false;
    return true;
}

// A diskette that refused every write from some point on and was taken out
// for good may be owed the undo of the operation it broke: it keeps what a
// crash there would, which fsck.fat mends without losing a file.
void check_diskettes(const fs::path& folder, const fs::path& scratch, const std::set<std::string>& refusing,
                     Findings& f) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".img" || entry.path().filename() == "card.img") continue;
        const Bytes bytes = read_file(entry.path());
        if (!has_file_system(bytes)) continue;
        const auto report = fsck_report(entry.path(), scratch);
        if (report && !(refusing.contains(entry.path().filename().string()) && only_crash_remains(*report)))
            f.add(fsck_finding(entry.path(), *report));
        auto image = disk::ImageFile::open_diskette(entry.path(), true);
        if (auto volume = fat::FatVolume::mount(*image))
            if (auto data = volume->read_file("SDM3.DAT")) f.add(menu_data_problem(*data, entry.path().filename().string()));
    }
}

// After a completion box: the card holds every file of the root of one of
// the DOS diskettes as they were before the run (the user may have installed
// from any, and may have lifted a tab and written over one), and the menu's files.
std::vector<std::string> missing_on_card(const fs::path& dos_file, fat::FatVolume& card) {
    std::vector<std::string> out;
    auto dos_image = disk::ImageFile::open_diskette(dos_file, true);
    auto dos = fat::FatVolume::mount(*dos_image);
    if (!dos) return {"cannot mount " + dos_file.filename().string()};
    auto entries = dos->list("");
    if (!entries) return {"cannot list " + dos_file.filename().string()};
    for (const auto& e : *entries) {
        if (e.is_directory() || e.is_label() || (e.attributes & (fat::attr::hidden | fat::attr::system))) continue;
        const std::string name = e.display_name();
        auto want = dos->read_file(name);
        auto got = card.read_file(name);
        if (!got) out.push_back("the card lacks " + name);
        else if (want && *got != *want) out.push_back("the card's " + name + " differs from " + dos_file.filename().string() + "'s");
    }
    return out;
}

void check_complete_card(const fs::path& originals, std::optional<fat::FatVolume>& card, Findings& f) {
    if (!card) return f.add("a completion box showed, and the card has no file system");
    std::vector<std::string> fewest;
    bool first = true;
    for (std::string_view name : {"dos.img", "other.img", "full.img"}) {
        auto missing = missing_on_card(originals / name, *card);
        if (first || missing.size() < fewest.size()) fewest = std::move(missing);
        first = false;
    }
    for (const auto& m : fewest) f.add("a completion box showed, and " + m);
    for (std::string_view name : {"SDM.BAT", "SDM2.COM", "SDM3.DAT", "AUTOEXEC.BAT"})
        if (!card->stat(name)) f.add("a completion box showed, and the card lacks " + std::string(name));
}

bool shows(std::string_view screen, std::string_view text) { return screen.find(text) != std::string_view::npos; }

std::string last_line(const std::string& screen) {
    std::string last;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

// The command processor's prompt ("C>") on one of the last lines with text,
// maybe with typing after it (ESC there starts a new line without a prompt).
bool at_dos_prompt(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    const auto is_prompt = [](const std::string& line) {
        return line.size() >= 2 && std::isupper(static_cast<unsigned char>(line[0])) && line[1] == '>';
    };
    for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i)
        if (is_prompt(lines[i])) return true;
    // More ESCs than that: each cancelled line ends in "\" (and a line
    // F5 keeps as the template in "@"), the prompt opens the first of them.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (is_prompt(lines[i])) return true;
        const char last = lines[i][lines[i].find_last_not_of(' ')];
        if (i + 1 != lines.size() && last != '\\' && last != '@') return false;
    }
    return false;
}

// Plays a run in this process; the findings, one a line ("" when every invariant held).
std::string play_run(const Run& run, const Templates& templates, const fs::path& work) {
    const fs::path folder = work / "machine";
    const fs::path scratch = work / "scratch";
    fs::remove_all(folder);
    fs::create_directories(scratch);
    const fs::path from = run.target == Target::installer       ? templates.installer()
                          : run.target == Target::menu_diskette ? templates.menu_diskette(run.full)
                                                                : templates.menu_folder();
    fs::copy(from, folder, fs::copy_options::recursive);

    script::Script script = script::parse_script(script_text(run), "explore.script");
    auto clock = std::make_unique<SimulatedClock>();
    SimulatedClock& clock_ref = *clock;
    std::unique_ptr<Pc> pc;
    std::unique_ptr<dosutil::DosBoot> dos_boot;
    std::unique_ptr<app::MenuFolder> menu;
    if (run.target == Target::menu_folder) {
        MachineConfig config;
        config.floppy_drives = 1;
        config.folder = folder;
        pc = std::make_unique<Pc>(config, std::move(clock));
        menu = std::make_unique<app::MenuFolder>(*pc, folder);
    } else {
        pc = std::make_unique<Pc>(load_machine_ini(folder), std::move(clock));
        dos_boot = dosutil::install_dos_boot(*pc);
        dos_boot->add_programs(kit::register_kit_programs);
    }
    script::ScriptPlayer player(*pc, clock_ref, std::move(script));
    bool completed = false;
    player.on_key_wait = [&](Machine&) {
        const std::string screen = pc->video().screen_text();
        if (shows(screen, "Slotdisk is completed.")) completed = true;
    };
    // The closing check of the menu: the right diskette back, protection
    // off, then ESC until the main menu shows (at most five).
    enum class Close { not_yet, reached, missed, skipped } close = Close::not_yet;
    unsigned keys = 0;
    bool restored = false, typed_sdm = false;
    if (run.target != Target::installer) {
        player.set_postlude([&](Machine& m, bool) {
            if (!restored) {
                restored = true;
                pc->eject_diskette(0);
                pc->insert_diskette(0, folder / right_image(run.target));
                pc->set_diskette_protected(0, false);
                pc->diskette_drive(0).media()->faults().clear();
            }
            const std::string screen = pc->video().screen_text();
            if (shows(screen, "Selection Number:")) {
                close = Close::reached;
                return false;
            }
            if (keys == 8) {
                close = Close::missed;
                return false;
            }
            ++keys;
            if (at_dos_prompt(screen)) {
                // Left to DOS (or a batch aborted): SDM brings the menu back, once.
                if (typed_sdm) {
                    close = Close::skipped;
                    return false;
                }
                typed_sdm = true;
                m.keyboard().push(*key_by_name("ESC"));  // what was typed on the line goes
                for (char c : std::string_view("sdm\r")) m.keyboard().push(key_for_char(std::uint8_t(c)));
                return true;
            }
            // DOS's own questions take no ESC: Retry, now that the right
            // diskette is back, and the batch goes on.
            const std::string last = last_line(screen);
            if (last.starts_with("Abort, Retry, Ignore")) m.keyboard().push(key_for_char('r'));
            else if (last.starts_with("Terminate batch job")) m.keyboard().push(key_for_char('n'));
            else m.keyboard().push(*key_by_name("ESC"));
            return true;
        });
    }
    player.run();
    Findings f;
    if (shows(player.failure(), "the machine failed"))
        f.add(player.failure().substr(0, player.failure().find('\n')));
    if (close == Close::missed) f.add("ESCs with the right diskette back did not reach the main menu");
    if (run.target == Target::menu_folder) {
        const Bytes data = read_file(folder / "SDM3.DAT");
        f.add(menu_data_problem(data, "the folder"));
    }
    check_diskettes(folder, scratch, diskettes_refusing_for_good(run), f);
    std::unique_ptr<disk::MemoryImage> card_image;
    std::optional<fat::FatVolume> card;
    if (fs::exists(folder / "card.img")) card = check_card(folder, scratch, f, card_image, completed);
    if (completed) check_complete_card(from, card, f);
    std::string out;
    for (const auto& p : f.problems) out += p.substr(0, p.find('\n')) + "\n";
    return out;
}

// A run playing in a child process, so that a crash is a finding too.
struct Child {
    pid_t pid = -1;
    int fd = -1;
};

Child start_child(const Run& run, const Templates& templates, const fs::path& work) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("no pipe");
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        close(pipe_fds[0]);
        alarm(120);
        std::string result;
        try {
            result = play_run(run, templates, work);
        } catch (const std::exception& e) {
            result = std::string("the explorer could not play the run: ") + e.what() + "\n";
        }
        std::size_t at = 0;
        while (at < result.size()) {
            const auto n = write(pipe_fds[1], result.data() + at, result.size() - at);
            if (n <= 0) break;
            at += std::size_t(n);
        }
        _exit(0);
    }
    close(pipe_fds[1]);
    return {child, pipe_fds[0]};
}

std::string finish_child(const Child& c) {
    std::string result;
    char buffer[4096];
    for (;;) {
        const auto n = read(c.fd, buffer, sizeof buffer);
        if (n <= 0) break;
        result.append(buffer, std::size_t(n));
    }
    close(c.fd);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        result += sig == SIGALRM ? "the run took more than two minutes\n"
                                 : "the process crashed (signal " + std::to_string(sig) + ")\n";
    }
    return result;
}

std::string play_isolated(const Run& run, const Templates& templates, const fs::path& work) {
    return finish_child(start_child(run, templates, work));
}

// The kind of a finding, for shrinking: its first words.
std::string kind_of(const std::string& findings) {
    const std::string first = findings.substr(0, findings.find('\n'));
    const auto cut = first.find_first_of(":(");
    return first.substr(0, std::min<std::size_t>(cut, 60));
}

// Delta debugging: the fewest steps that still give a finding of the same kind.
Run shrink(Run run, const std::string& kind, const Templates& templates, const fs::path& work, unsigned& plays) {
    auto still_fails = [&](const Run& candidate) {
        ++plays;
        const std::string got = play_isolated(candidate, templates, work);
        return !got.empty() && kind_of(got) == kind;
    };
    std::size_t chunks = 2;
    const unsigned limit = plays + 400;  // plays for this one
    while (run.steps.size() >= 2 && plays < limit) {
        const std::size_t size = run.steps.size();
        const std::size_t chunk = (size + chunks - 1) / chunks;
        bool reduced = false;
        for (std::size_t start = 0; start < size; start += chunk) {
            Run without = run;
            without.steps.erase(without.steps.begin() + std::ptrdiff_t(start),
                                without.steps.begin() + std::ptrdiff_t(std::min(size, start + chunk)));
            if (still_fails(without)) {
                run = std::move(without);
                chunks = std::max<std::size_t>(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        if (reduced) continue;
        if (chunks >= size) break;
        chunks = std::min(size, chunks * 2);
    }
    if (run.steps.size() == 1) {
        Run none = run;
        none.steps.clear();
        if (still_fails(none)) run = none;
    }
    return run;
}

struct Options {
    unsigned runs = 300;
    std::uint64_t seed = 0;
    bool seed_given = false;
    std::optional<Target> target;
    unsigned steps = 40;
    unsigned jobs = 1;
    fs::path found;
    fs::path dump;  // every run's script goes there
    bool verbose = false;
    bool sample = false;
    std::vector<fs::path> replay;
};

fs::path scratch_root() { return fs::temp_directory_path() / ("slotdisk-explore-" + std::to_string(::getpid())); }

int replay(const Options& options) {
    const fs::path root = scratch_root();
    const Templates templates = make_templates(root / "templates");
    int failed = 0;
    for (const fs::path& file : options.replay) {
        const Bytes text = read_file(file);
        const Run run = parse_run(std::string(text.begin(), text.end()));
        const std::string findings = play_isolated(run, templates, root / "run");
        std::cout << file.filename().string() << ": " << (findings.empty() ? "every invariant held\n" : "FAILED\n" + findings);
        failed += !findings.empty();
        // With --found, a script that still fails is shrunk further and kept there.
        if (!findings.empty() && !options.found.empty()) {
            unsigned plays = 0;
            const std::string kind = kind_of(findings);
            const Run small = shrink(run, kind, templates, root / "shrink", plays);
            fs::create_directories(options.found);
            std::ofstream(options.found / file.filename()) << "# " << kind << "\n" << script_text(small);
            std::cout << "  shrunk to " << small.steps.size() << " steps in " << plays << " plays\n";
        }
    }
    fs::remove_all(root);
    return failed == 0 ? 0 : 1;
}

int explore(Options options) {
    if (!options.seed_given)
        options.seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) % 1'000'000'000;
    const auto started = std::chrono::steady_clock::now();
    const fs::path root = scratch_root();
    const Templates templates = make_templates(root / "templates");
    std::cout << "seed " << options.seed << (options.sample ? " (the fixed sample)" : "") << "\n" << std::flush;
    unsigned failed = 0, plays = 0;
    std::vector<std::string> kinds_seen;
    auto make_run = [&](unsigned i) {
        const Target target = options.target ? *options.target : targets[i % std::size(targets)];
        const std::uint64_t run_seed = options.seed * 1'000'003 + i;
        StepMaker maker(target, run_seed);
        return Run{target, target == Target::menu_diskette && (run_seed % 3 == 0), maker.make(options.steps)};
    };
    // Up to `jobs` runs at once, each in its own work folder; results in order.
    struct Running {
        unsigned index;
        Run run;
        Child child;
    };
    std::deque<Running> running;
    unsigned next = 0;
    while (next < options.runs || !running.empty()) {
        while (next < options.runs && running.size() < options.jobs) {
            Run run = make_run(next);
            const fs::path work = root / ("run" + std::to_string(next % options.jobs));
            Child child = start_child(run, templates, work);
            running.push_back({next, std::move(run), child});
            ++next;
        }
        Running done = std::move(running.front());
        running.pop_front();
        const std::string findings = finish_child(done.child);
        ++plays;
        const unsigned i = done.index;
        const Run& run = done.run;
        if (options.verbose) std::cout << "run " << i << " (" << target_name(run.target) << "): " << (findings.empty() ? "held\n" : findings);
        if (!options.dump.empty()) {
            fs::create_directories(options.dump);
            std::ofstream(options.dump / ("run" + std::to_string(i) + ".script")) << script_text(run);
        }
        if (findings.empty()) continue;
        ++failed;
        const std::string kind = kind_of(findings);
        std::cout << "run " << i << " (" << target_name(run.target) << ", seed " << options.seed << "): " << findings;
        if (options.found.empty() || std::find(kinds_seen.begin(), kinds_seen.end(), kind) != kinds_seen.end()) continue;
        kinds_seen.push_back(kind);
        const Run small = shrink(run, kind, templates, root / "shrink", plays);
        fs::create_directories(options.found);
        const fs::path file = options.found / ("seed" + std::to_string(options.seed) + "-run" + std::to_string(i) + ".script");
        std::ofstream out(file);
        out << "# " << kind << "\n" << script_text(small);
        std::cout << "  shrunk to " << small.steps.size() << " steps: " << file.string() << "\n";
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << "seed " << options.seed << ": " << options.runs - failed << " of " << options.runs
              << " runs kept every invariant (" << plays << " plays in " << seconds << " s)\n";
    fs::remove_all(root);
    return failed == 0 ? 0 : 1;
}

int usage() {
    std::cerr << "usage: slotdisk_explore [--runs N] [--seed S] [--target menu-folder|menu-diskette|installer]\n"
                 "                        [--steps K] [--jobs J] [--found DIR] [--dump DIR] [--verbose]\n"
                 "       slotdisk_explore --sample | --replay FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) options.runs = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--seed" && has_value) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
            options.seed_given = true;
        } else if (arg == "--target" && has_value) {
            options.target = target_by_name(argv[++i]);
            if (!options.target) return usage();
        } else if (arg == "--steps" && has_value) options.steps = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--found" && has_value) options.found = argv[++i];
        else if (arg == "--dump" && has_value) options.dump = argv[++i];
        else if (arg == "--jobs" && has_value) options.jobs = std::max(1u, unsigned(std::strtoul(argv[++i], nullptr, 10)));
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--sample") options.sample = true;
        else if (arg == "--replay") {
            while (i + 1 < argc) options.replay.emplace_back(argv[++i]);
            if (options.replay.empty()) return usage();
        } else return usage();
    }
    try {
        if (!options.replay.empty()) return replay(options);
        if (options.sample) {
            options.seed = 5;
            options.seed_given = true;
            options.runs = 12;
        }
        return explore(options);
    } catch (const std::exception& e) {
        std::cerr << "slotdisk_explore: " << e.what() << "\n";
        return 1;
    }
}
