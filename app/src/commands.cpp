#include "commands.hpp"

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/machine/config.hpp"
#include "slotdisk/script/player.hpp"
#include "slotdisk/script/script.hpp"
#include "slotdisk/terminal/terminal.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

namespace slotdisk::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t demo_boot_sector[] = {
#include "demo_boot.inc"
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Positional arguments and --options with values, as each command declares them.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;

    std::optional<std::string> option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional(it->second);
    }
};

struct OptionSpec {
    std::string_view name;
    bool takes_value;
};

Arguments parse_arguments(std::span<const std::string_view> args, std::span<const OptionSpec> specs,
                          std::size_t min_positional, std::size_t max_positional) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2), value;
            const bool inline_value = name.find('=') != std::string_view::npos;
            if (inline_value) {
                value = name.substr(name.find('=') + 1);
                name = name.substr(0, name.find('='));
            }
            const OptionSpec* known = nullptr;
            for (const auto& s : specs)
                if (s.name == name) known = &s;
            if (!known) throw UsageError("unknown option --" + std::string(name));
            if (known->takes_value && !inline_value) {
                if (i + 1 >= args.size()) throw UsageError("--" + std::string(name) + " needs a value");
                value = args[++i];
            }
            if (!known->takes_value && inline_value) throw UsageError("--" + std::string(name) + " takes no value");
            a.options[std::string(name)] = std::string(known->takes_value ? value : "yes");
            continue;
        }
        a.positional.emplace_back(arg);
    }
    if (a.help) return a;
    if (a.positional.size() < min_positional) throw UsageError("missing argument");
    if (a.positional.size() > max_positional) throw UsageError("unexpected argument \"" + a.positional.back() + "\"");
    return a;
}

long number_option(const Arguments& a, const std::string& name, long fallback, long low, long high) {
    const auto text = a.option(name);
    if (!text) return fallback;
    long n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc{} || end != text->data() + text->size() || n < low || n > high)
        throw UsageError("--" + name + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
    return n;
}

struct Context {
    std::ostream& out;
    std::ostream& err;
};

// --- boot ------------------------------------------------------------------

int run_headless(const fs::path& folder, const fs::path& script_path, std::optional<fs::path> screen, Context& c) {
    script::Script script = script::load_script(script_path);
    auto clock = std::make_unique<SimulatedClock>();
    SimulatedClock& clock_ref = *clock;
    Pc pc(load_machine_ini(folder), std::move(clock));
    script::ScriptPlayer player(pc, clock_ref, std::move(script));
    if (screen) player.screen_path = fs::absolute(*screen);
    const int status = player.run();
    if (status != 0) c.err << player.failure() << (player.failure().ends_with('\n') ? "" : "\n");
    return status;
}

int run_interactive(const fs::path& folder, std::optional<fs::path> screen) {
    Pc pc(load_machine_ini(folder));
    {
        terminal::Terminal terminal(pc);
        pc.run();
    }
    if (screen) {
        std::ofstream out(*screen, std::ios::binary);
        out << pc.video().screen_text();
    }
    return exit_ok;
}

constexpr OptionSpec boot_options[] = {{"script", true}, {"screen", true}};

int boot_command(std::span<const std::string_view> args, Context& c) {
    const Arguments a = parse_arguments(args, boot_options, 1, 1);
    if (a.help) {
        c.out << "usage: slotdisk boot DIR [--script FILE] [--screen FILE]\n"
                 "Powers on the machine in folder DIR (see machine.ini there).\n"
                 "  --script FILE  play FILE headless instead of using the terminal\n"
                 "  --screen FILE  write the last screen to FILE as 25 lines of text\n"
                 "Exit status: 0 the run ended with every check met, 1 a check failed, 2 usage error.\n";
        return exit_ok;
    }
    const fs::path folder = a.positional[0];
    if (!fs::is_directory(folder)) throw UsageError("no machine folder " + folder.string());
    std::optional<fs::path> screen;
    if (auto s = a.option("screen")) screen = *s;
    if (auto script = a.option("script")) return run_headless(folder, *script, screen, c);
    return run_interactive(folder, screen);
}

// --- mkblank -----------------------------------------------------------------

constexpr OptionSpec mkblank_options[] = {{"size", true}};

int mkblank_command(std::span<const std::string_view> args, Context& c) {
    const Arguments a = parse_arguments(args, mkblank_options, 1, 1);
    if (a.help) {
        c.out << "usage: slotdisk mkblank FILE [--size KB]\n"
                 "Writes a blank, unformatted diskette image of 360, 720, 1200 or 1440 KB (default 1440).\n";
        return exit_ok;
    }
    const auto kb = std::uint32_t(number_option(a, "size", 1440, 1, 100000));
    if (!disk::diskette_format_for_kilobytes(kb)) throw UsageError("--size must be 360, 720, 1200 or 1440");
    disk::create_diskette_file(a.positional[0], kb, true);
    return exit_ok;
}

// --- demo --------------------------------------------------------------------

void write_demo_machine(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path diskette = folder / "demo.img";
    disk::create_diskette_file(diskette, 1440, false);
    {
        auto image = disk::ImageFile::open_diskette(diskette);
        if (image->write(0, demo_boot_sector) != disk::DiskStatus::ok)
            throw disk::DiskError("cannot write the demo boot sector");
    }
    disk::create_diskette_file(folder / "blank.img", 1440, true);
    MachineConfig config;
    config.folder = folder;
    config.diskettes[0].image = "demo.img";
    save_machine_ini(config);
}

constexpr OptionSpec demo_options[] = {{"auto", false}, {"dir", true}, {"make-only", false}};

int demo_command(std::span<const std::string_view> args, Context& c) {
    const Arguments a = parse_arguments(args, demo_options, 0, 0);
    if (a.help) {
        c.out << "usage: slotdisk demo [--dir DIR] [--make-only]\n"
                 "Makes a new machine in a scratch folder (or DIR) and boots it in the terminal.\n"
                 "  --make-only  make the machine folder, do not boot it\n";
        return exit_ok;
    }
    if (a.option("auto")) throw UsageError("--auto needs the kit, which this build does not hold yet");
    fs::path folder;
    if (auto dir = a.option("dir")) {
        folder = *dir;
    } else {
        std::string pattern = (fs::temp_directory_path() / "slotdisk-demo-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        folder = pattern;
    }
    write_demo_machine(folder);
    if (a.option("make-only")) return exit_ok;
    c.out << "Machine folder: " << folder.string() << "\n";
    return run_interactive(folder, std::nullopt);
}

// --- the table -----------------------------------------------------------------

struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(std::span<const std::string_view>, Context&);
};

constexpr Command commands[] = {
    {"boot", "power on a machine folder (interactive, or headless with a script)", boot_command},
    {"demo", "make a new machine in a scratch folder and boot it", demo_command},
    {"mkblank", "write a blank, unformatted diskette image", mkblank_command},
};

void general_help(std::ostream& out) {
    out << "usage: slotdisk COMMAND [ARGS]   (slotdisk COMMAND --help for more)\n"
           "The Slotdisk simulated PC.\n\nCommands:\n";
    for (const auto& cmd : commands) out << "  " << cmd.name << std::string(10 - cmd.name.size(), ' ') << cmd.summary << "\n";
    out << "\nOptions: --help, --version\n";
}

}  // namespace

int run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    Context c{out, err};
    if (args.empty()) {
        general_help(err);
        return exit_usage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        general_help(out);
        return exit_ok;
    }
    if (args[0] == "--version") {
        out << "slotdisk " << SLOTDISK_VERSION << "\n";
        return exit_ok;
    }
    for (const auto& cmd : commands) {
        if (cmd.name != args[0]) continue;
        try {
            return cmd.run(args.subspan(1), c);
        } catch (const UsageError& e) {
            err << "slotdisk " << cmd.name << ": " << e.what() << "\n(slotdisk " << cmd.name << " --help tells more)\n";
            return exit_usage;
        } catch (const std::exception& e) {
            err << "slotdisk " << cmd.name << ": " << e.what() << "\n";
            return exit_usage;
        }
    }
    err << "slotdisk: unknown command \"" << args[0] << "\"\n";
    general_help(err);
    return exit_usage;
}

}  // namespace slotdisk::app
