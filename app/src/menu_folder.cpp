/*
 * Prepares a host folder and a DOS diskette, then boots a PC straight into the menu. The
 * constructor checks the folder before it writes anything, fills in a missing SDM3.DAT, puts the
 * launcher files in drive A and hooks boot() to the machine. At power-on, boot() builds a DOS with
 * the folder as drive C and starts menu_folder_main as its first program.
 */
#include "menu_folder.hpp"

#include "slotdisk/base/text.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"
#include "slotdisk/kit/kit.hpp"
#include "slotdisk/sdm/menu_shell.hpp"

#include <fstream>
#include <optional>
#include <stdexcept>

namespace slotdisk::app {
namespace {

namespace fs = std::filesystem;

// The folder's entry for a DOS name, whatever its case.
std::optional<fs::path> folder_entry(const fs::path& folder, std::string_view name) {
    // Goes through the listing because a case-sensitive host may hold sdm3.dat where DOS asks for
    // SDM3.DAT, which a direct path lookup would miss.
    for (const auto& entry : fs::directory_iterator(folder))
        if (base::iequals(entry.path().filename().string(), name)) return entry.path();
    return std::nullopt;
}

bool writable(fs::perms p) { return (p & fs::perms::owner_write) != fs::perms::none; }

// The menu reads and writes these files at every visit; one it can never
// use would meet the same fault at every retry, and the user could not leave.
constexpr std::string_view working_files[] = {"SDM3.DAT", "SDM1.BAT", "SDM6.SCR"};

void refuse_unusable(const fs::path& folder) {
    if (!writable(fs::status(folder).permissions()))
        throw std::runtime_error("the folder " + folder.string() + " is read-only; the menu writes its files there");
    for (const std::string_view name : working_files) {
        const auto path = folder_entry(folder, name);
        // An absent file passes, so a fresh folder is accepted.
        if (!path) continue;
        const std::string file = path->filename().string(), where = " in " + folder.string();
        // status() follows links, so the tests below judge the target. A dangling link is still
        // listed in the folder, hence the existence test comes first.
        const fs::file_status target = fs::status(*path);
        if (!fs::exists(target)) throw std::runtime_error(file + " is a link to nothing" + where);
        if (fs::is_directory(target))
            throw std::runtime_error(file + " is a folder" + where + "; the menu needs it as a file");
        if (!fs::is_regular_file(target)) throw std::runtime_error(file + " is not a plain file" + where);
        if (!writable(target.permissions()))
            throw std::runtime_error(file + " is read-only" + where + "; the menu writes it");
    }
}

// The first program: the launcher loop through the command processor, then
// the command processor itself for the user who left the menu.
int menu_folder_main(dos::Process& p) {
    // The current drive is C, so SDM is found on the diskette only through this path.
    p.setenv("PATH", "A:\\");
    const std::string comspec = p.getenv("COMSPEC").value_or("A:\\COMMAND.COM");
    (void)p.exec(comspec, "/C SDM");
    const auto code = p.exec(comspec, "");
    // Keeps the low byte, so 0x0103 becomes 3; an exec that yields no code counts as 1.
    return code ? *code & 0xFF : 1;
}

}  // namespace

MenuFolder::MenuFolder(Pc& pc, fs::path folder) : pc_(pc), folder_(std::move(folder)) {
    refuse_unusable(folder_);
    // The lookup ignores case, so a user's sdm3.dat is kept and gets no second file beside it.
    if (!folder_entry(folder_, "SDM3.DAT")) {
        const auto data = kit::delivered_menu_data();
        std::ofstream out(folder_ / "SDM3.DAT", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out) throw std::runtime_error("cannot write SDM3.DAT in " + folder_.string());
    }
    std::vector<dosutil::CardFile> launcher;
    for (auto& f : kit::kit_files())
        if (f.name == sdm::launcher_file_name || f.name == sdm::program_file_name)
            launcher.push_back({f.name, std::move(f.bytes)});
    dosutil::insert_dos_diskette(pc_, 0, dosutil::default_flavour(), launcher);
    pc_.machine().set_boot([this](Machine& m) { boot(m); });
}

MenuFolder::~MenuFolder() = default;

void MenuFolder::boot(Machine& m) {
    // Drives count from A = 0, so 2 makes the folder's drive C current.
    dos_ = dosutil::make_dos(pc_, {.current_drive = 2,
                                   .host_drives = {{'C', folder_}},
                                   .on_errorlevel = [this](int level) { errorlevel_ = level; },
                                   .programs = {kit::register_kit_programs, [](dos::ProgramRegistry& r) {
                                                    r.add("MENU-FOLDER", menu_folder_main);
                                                }}});
    dos_->start("MENU-FOLDER");
    m.power_off();
}

}  // namespace slotdisk::app
