// Power failures during an installation: cuts the power at writes of the card
// and of the reinstallation diskette across both phases, recovers as a user
// would (REINSTAL C when the reinstallation diskette was finished, else
// C:INSTALL C again), and checks that the card boots into the menu and that
// fsck.fat finds its partition clean. Prints one line per window of writes;
// exit status 0 when every point recovered.
//
//   slotdisk_power_sweep [--sample] [--spread N] [--work DIR] [--verbose] [--only IMAGE:N]
//
// --sample: one point in each of a few windows (the ctest run).
// --spread N: at most N evenly spread points in each copy window (default:
// every write everywhere).
// --only IMAGE:N: just that write ("card.img:70"), told in detail.

#include "sweep_run.hpp"

#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/kit/kit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace slotdisk;
using namespace slotdisk::sweep;

namespace {

// The installer's wipe: 4 heads by 2 cylinders by 17 sectors, one write each.
constexpr unsigned wipe_writes = 136;

// Names for the windows of writes, by the disk, the phase (boot), the
// running program and the installer's progress line; the first match wins.
struct WindowRule {
    Disk disk;
    unsigned boot;
    std::string_view program;   // how the program and its tail start
    std::string_view progress;  // contained in the progress line ("" any)
    std::string_view name;
    bool copy = false;  // a long run of file copies (spread with --spread)
};

constexpr std::string_view wipe_name = "wipe of the card's first cylinders";
constexpr std::string_view boot_records_name = "boot records (master boot record, placeholder)";

const WindowRule window_rules[] = {
    {Disk::card, 1, "COMMAND.COM /C copy a:", "", "DOS programs copied to the card", true},
    {Disk::card, 1, "COMMAND.COM /C copy format.com sformat.com", "", "RETOOL makes SFORMAT.COM"},
    {Disk::card, 1, "RETOOL", "", "RETOOL makes SFORMAT.COM"},
    {Disk::card, 1, "SYS.COM", "", "SYS of the card"},
    {Disk::card, 1, "INSTALL", "Copying Files to Reinstall", wipe_name},
    {Disk::card, 1, "INSTALL", "", "FORMAT answers written on the card"},
    {Disk::blank, 1, "INSTALL", "Copying Files to Reinstall", "REINSTAL.BAT and AUTOEXEC.BAT written"},
    {Disk::blank, 1, "INSTALL", "", "diskette write test (track 0 formatted)"},
    {Disk::blank, 1, "FORMAT.COM", "", "FORMAT of the diskette"},
    {Disk::blank, 1, "SYS.COM", "", "SYS of the diskette"},
    {Disk::card, 1, "COMMAND.COM /C del temp", "", "FORMAT answers deleted from the card"},
    {Disk::blank, 1, "COMMAND.COM /C copy", "", "programs and kit copied to the diskette", true},
    {Disk::blank, 2, "COMMAND.COM /C del autoexec.bat", "", "AUTOEXEC.BAT deleted from the diskette"},
    {Disk::blank, 2, "INSTALL", "", "FORMAT answers written on the diskette"},
    {Disk::blank, 2, "COMMAND.COM /C del temp", "", "FORMAT answers deleted from the diskette"},
    {Disk::card, 2, "SFORMAT.COM", "", "SFORMAT of the card"},
    {Disk::card, 2, "FORMAT.COM", "", "FORMAT of the card"},
    {Disk::card, 2, "SYS.COM", "", "SYS of the card"},
    {Disk::card, 2, "INSTALL", "Reformatting", "partition type rewritten"},
    {Disk::card, 2, "COMMAND.COM /C copy a:*.*", "Copying Files to Slotdisk", "diskette's files copied to the card", true},
    {Disk::card, 2, "COMMAND.COM /C del", "Copying Files to Slotdisk", "installer deleted from the card"},
    {Disk::card, 2, "COMMAND.COM /C copy a:*.*", "Copying DOS Utilities", "DOS utilities copied to the card", true},
    {Disk::card, 2, "COMMAND.COM /C copy sdm3", "", "menu data adapted to the card's letter"},
    {Disk::card, 2, "INSTALL", "Copying DOS Utilities", "menu data adapted to the card's letter"},
    {Disk::card, 2, "COMMAND.COM /C del sdm3", "", "menu data adapted to the card's letter"},
    {Disk::card, 2, "COMMAND.COM /C ren sdm3", "", "menu data adapted to the card's letter"},
    {Disk::card, 2, "PREPARE", "", "PREPARE"},
    {Disk::card, 2, "COMMAND.COM /C ren shell.bat", "", "SHELL.BAT becomes AUTOEXEC.BAT"},
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool contains(std::string_view text, std::string_view part) { return lower(text).find(lower(part)) != std::string::npos; }
bool starts_with(std::string_view text, std::string_view part) { return lower(text).starts_with(lower(part)); }

struct Point {
    Disk disk = Disk::card;
    unsigned nth = 0;
    WriteSite site;
    std::string window;
    bool copy = false;
    // The result.
    bool tried = false;
    Recovery recovery = Recovery::install;
    std::string path;  // how the recovery went
    bool passed = false;
    std::string why;
};

void name_windows(std::vector<Point>& points) {
    unsigned wipe_seen = 0;
    for (Point& p : points) {
        const WindowRule* rule = nullptr;
        for (const WindowRule& r : window_rules) {
            if (r.disk == p.disk && r.boot == p.site.boot && starts_with(p.site.program, r.program) &&
                contains(p.site.progress, r.progress)) {
                rule = &r;
                break;
            }
        }
        if (!rule) {
            p.window = "phase " + std::to_string(p.site.boot) + ": " + p.site.program;
            continue;
        }
        p.window = rule->name;
        p.copy = rule->copy;
        // The boot records follow the wipe from the same program at the same screen.
        if (p.window == wipe_name && ++wipe_seen > wipe_writes) p.window = boot_records_name;
    }
}

// Windows in the order they came: consecutive points with one name.
struct Window {
    std::size_t first, last;  // indexes into the points
};
std::vector<Window> windows_of(const std::vector<Point>& points) {
    std::vector<Window> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!out.empty() && points[out.back().last].window == points[i].window &&
            points[out.back().last].disk == points[i].disk)
            out.back().last = i;
        else
            out.push_back({i, i});
    }
    return out;
}

// Every write, or at most `spread` evenly spread ones in a copy window (its
// first and last among them); the sample takes the middle write of a few windows.
std::vector<std::size_t> chosen_points(const std::vector<Point>& points, unsigned spread, bool sample) {
    std::vector<std::size_t> out;
    static const std::set<std::string_view> sample_windows = {
        "DOS programs copied to the card", "SYS of the card", "FORMAT of the diskette",
        "programs and kit copied to the diskette", "REINSTAL.BAT and AUTOEXEC.BAT written", wipe_name,
        boot_records_name, "AUTOEXEC.BAT deleted from the diskette", "SFORMAT of the card",
        "DOS utilities copied to the card"};
    std::set<std::string> sampled;
    for (const Window& w : windows_of(points)) {
        const std::size_t count = w.last - w.first + 1;
        const std::string& name = points[w.first].window;
        if (sample) {
            if (sample_windows.contains(name) && sampled.insert(name).second) out.push_back(w.first + count / 2);
            continue;
        }
        if (!points[w.first].copy || spread == 0 || count <= spread) {
            for (std::size_t i = w.first; i <= w.last; ++i) out.push_back(i);
            continue;
        }
        std::set<std::size_t> picks;
        for (unsigned k = 0; k < spread; ++k) picks.insert(w.first + (count - 1) * k / (spread - 1));
        out.insert(out.end(), picks.begin(), picks.end());
    }
    if (sample && sampled.size() != sample_windows.size())
        throw std::runtime_error("a window of the sample did not come; its name has changed?");
    return out;
}

void try_point(Point& p, const fs::path& base, const fs::path& run, const fs::path& work) {
    fs::remove_all(run);
    fs::copy(base, run);
    p.tried = true;
    p.path = "none";
    const RunOutcome cut = install_with_cut(run, Cut{p.disk, p.nth});
    if (!cut.cut) {
        p.why = "the write to cut never came";
        return;
    }
    if (cut.wrote_after_cut) {
        p.why = "a disk was written after the power went";
        return;
    }
    p.recovery = recovery_for(run);
    const RunOutcome recovered = recover(run, p.recovery);
    p.path = recovered.path;
    if (!recovered.finished) {
        p.why = recovered.failure.empty() ? "the machine went off before the menu showed" : recovered.failure;
        return;
    }
    p.why = check_card_partition(run, work);
    p.passed = p.why.empty();
}

std::string range(const std::vector<Point>& points, std::size_t first, std::size_t last) {
    std::string out = std::string(disk_name(points[first].disk)) + " " + std::to_string(points[first].nth);
    if (last != first) out += "-" + std::to_string(points[last].nth);
    return out;
}

// One row per window and recovery: which writes, how many were cut, how the
// user recovered, how many ended in the menu with a clean card.
void print_table(const std::vector<Point>& points, std::ostream& out) {
    out << "| Phase | Window | Writes | Cut at | Recovery | Recovered |\n"
        << "|---|---|---|---|---|---|\n";
    for (const Window& w : windows_of(points)) {
        std::vector<std::string> kinds;
        for (std::size_t i = w.first; i <= w.last; ++i)
            if (points[i].tried && std::find(kinds.begin(), kinds.end(), points[i].path) == kinds.end())
                kinds.push_back(points[i].path);
        for (const std::string& kind : kinds) {
            std::size_t tried = 0, passed = 0, first = w.last, last = w.first;
            for (std::size_t i = w.first; i <= w.last; ++i) {
                if (!points[i].tried || points[i].path != kind) continue;
                ++tried;
                passed += points[i].passed;
                first = std::min(first, i);
                last = std::max(last, i);
            }
            out << "| " << points[w.first].site.boot << " | " << points[w.first].window << " | "
                << range(points, w.first, w.last) << " | "
                << (kinds.size() > 1 ? range(points, first, last) + ": " : "") << tried << " | " << kind << " | "
                << passed << " of " << tried << " |\n";
        }
    }
}

struct Options {
    bool sample = false;
    bool verbose = false;
    unsigned spread = 0;
    fs::path work;
    std::string only;  // one point, "card.img:12"
};

int usage() {
    std::cerr << "usage: slotdisk_power_sweep [--sample] [--spread N] [--work DIR] [--verbose] [--only IMAGE:N]\n";
    return 2;
}

int run_sweep(Options options) {
    if (options.work.empty()) options.work = fs::temp_directory_path() / "slotdisk-power-sweep";
    const fs::path work = fs::absolute(options.work);
    fs::remove_all(work);
    fs::create_directories(work);
    const auto started = std::chrono::steady_clock::now();

    // The machine as `slotdisk new` makes it, copied afresh for every point.
    const fs::path base = work / "new";
    dosutil::NewMachine machine;
    for (auto& f : kit::delivered_files()) machine.card_files.push_back({std::move(f.name), std::move(f.bytes)});
    dosutil::make_machine_folder(base, machine);

    // The counting pass: every write of both images, named by what ran.
    const fs::path run = work / "run";
    fs::copy(base, run);
    std::vector<Point> points;
    const RunOutcome counted = install_with_cut(run, std::nullopt, [&](Disk d, unsigned nth, const WriteSite& s) {
        Point& p = points.emplace_back();
        p.disk = d;
        p.nth = nth;
        p.site = s;
    });
    if (!counted.finished) {
        std::cerr << "slotdisk_power_sweep: the installation without a power failure failed: " << counted.failure << "\n";
        return 1;
    }
    name_windows(points);

    std::vector<std::size_t> chosen = chosen_points(points, options.spread, options.sample);
    if (!options.only.empty()) {
        options.verbose = true;
        std::erase_if(chosen, [&](std::size_t i) {
            return std::string(disk_name(points[i].disk)) + ":" + std::to_string(points[i].nth) != options.only;
        });
    }
    std::size_t failed = 0;
    for (std::size_t index : chosen) {
        Point& p = points[index];
        try_point(p, base, run, work);
        if (!p.passed) ++failed;
        if (options.verbose || !p.passed)
            std::cout << range(points, index, index) << " (" << p.window << ", " << p.site.program << "): "
                      << (p.path.empty() ? std::string(recovery_name(p.recovery)) : p.path) << (p.passed ? ": recovered\n" : ": FAILED\n")
                      << (p.passed ? "" : p.why + "\n");
    }
    print_table(points, std::cout);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << chosen.size() - failed << " of " << chosen.size() << " power failures recovered ("
              << points.size() << " writes in all) in " << seconds << " s\n";
    fs::remove_all(work);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sample") options.sample = true;
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--spread" && i + 1 < argc) options.spread = unsigned(std::atoi(argv[++i]));
        else if (arg == "--work" && i + 1 < argc) options.work = argv[++i];
        else if (arg == "--only" && i + 1 < argc) options.only = argv[++i];
        else return usage();
    }
    if (options.spread == 1) return usage();  // a spread keeps a window's first and last write
    try {
        return run_sweep(options);
    } catch (const std::exception& e) {
        std::cerr << "slotdisk_power_sweep: " << e.what() << "\n";
        return 1;
    }
}
