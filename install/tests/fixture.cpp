#include "fixture.hpp"

#include "slotdisk/base/text.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace slotdisk::install::test {
namespace {

using base::upper;

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The process id keeps test programs running side by side apart, and the counter separates
// fixtures within one test. Slashes, which parameterized test names contain, would otherwise add
// directory levels.
fs::path unique_root() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "install";
    std::replace(name.begin(), name.end(), '/', '_');
    return fs::temp_directory_path() /
           ("slotdisk-install-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
}

}  // namespace

// The order matters: the front end and fixed disks are attached before power-on, and DOS is
// created last, on a running machine. The options are moved into the member first, so the rest
// reads options_ and not the parameter.
InstallFixture::InstallFixture(Options options) : options_(std::move(options)) {
    root_ = unique_root();
    a_dir_ = root_ / "a";
    card_dir_ = root_ / "card";
    fs::create_directories(a_dir_);
    fs::create_directories(card_dir_);
    write_host(a_dir_ / "COMMAND.COM", dos::make_program_file("COMMAND"));
    write_host(card_dir_ / "COMMAND.COM", dos::make_program_file("COMMAND"));

    MachineConfig config;
    config.floppy_drives = options_.floppy_drives;
    frontend_.owner = this;
    pc_ = std::make_unique<Pc>(config, std::make_unique<SimulatedClock>());
    pc_->machine().set_frontend(&frontend_);
    for (int i = 0; i < options_.fixed_disks; ++i)
        pc_->add_fixed_disk(std::make_shared<disk::MemoryImage>(disk::Geometry{20, 4, 17}));
    pc_->machine().power_on();

    dos::DosConfig dc;
    dc.version = options_.version;
    // An empty option leaves COMSPEC out of the environment altogether.
    if (!options_.comspec.empty()) dc.environment.push_back("COMSPEC=" + options_.comspec);
    dc.environment.push_back("PATH=A:\\");
    dc.host_drives = {{'A', a_dir_}, {options_.card_letter, card_dir_}};
    dc.programs.add("COMMAND", [this](dos::Process& p) {
        tail_seen = p.command_tail();
        std::string line = tail_seen;
        // The raw tail stays in tail_seen, while the log gets the bare command: "/C del x" is
        // logged as "del x".
        if (line.size() >= 3 && line[0] == '/' && (line[1] == 'C' || line[1] == 'c')) line = line.substr(3);
        commands.push_back(line);
        shell(p, line);
        return 0;
    });
    // Has to come before the configuration is moved into DOS on the next line.
    register_install(dc.programs);
    dos_ = std::make_unique<dos::Dos>(*pc_, std::move(dc));
}

InstallFixture::~InstallFixture() {
    // With an error code the removal reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Without a drive letter the process's current drive counts. Drive A maps to its directory and any
// other letter to the card's, and names become upper case: "C:readme.txt" is README.TXT in the
// card's directory.
fs::path InstallFixture::host_path(dos::Process& p, std::string_view dos_name) {
    int drive = p.dos().current_drive();
    std::string name(dos_name);
    if (name.size() >= 2 && name[1] == ':') {
        drive = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
        name = name.substr(2);
    }
    return (drive == 0 ? a_dir_ : card_dir_) / upper(name);
}

void InstallFixture::shell(dos::Process& p, const std::string& line) {
    p.print("child output\r\n");
    const auto words = split(line);
    // A bare drive letter selects that drive through DOS service 0Eh, with A as 0, so later names
    // without a letter follow it.
    if (line.size() == 2 && line[1] == ':') {
        Regs r;
        r.ax = 0x0E00;
        r.set_dl(std::uint8_t(std::toupper(static_cast<unsigned char>(line[0])) - 'A'));
        p.int21(r);
    } else if (!words.empty() && words[0] == "copy" && words.size() >= 2) {
        const fs::path from = host_path(p, words[1]);
        fs::path to = words.size() >= 3 ? host_path(p, words[2]) : host_path(p, from.filename().string());
        // A target that is just a drive, such as "C:", gives only the directory, so the source's
        // file name is added.
        if (words.size() >= 3 && words[2].size() == 2 && words[2][1] == ':') to /= from.filename();
        std::error_code ignored;
        if (fs::exists(from)) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ignored);
    } else if (!words.empty() && words[0] == "del" && words.size() == 2) {
        std::error_code ignored;
        fs::remove(host_path(p, words[1]), ignored);
    } else if (!words.empty() && words[0] == "ren" && words.size() == 3) {
        const fs::path from = host_path(p, words[1]);
        std::error_code ignored;
        // An existing target is left alone, as DOS refuses such a rename, whereas the host's
        // rename could replace it.
        if (!fs::exists(from.parent_path() / upper(words[2])))
            fs::rename(from, from.parent_path() / upper(words[2]), ignored);
    }
    // Runs last, so the hook sees the files as the command left them; it is also called for lines
    // the shell does nothing for.
    if (on_command) on_command(p, line);
}

void InstallFixture::KeyFrontend::key_wanted(Machine& m, bool blocking) {
    auto& keys = owner->keys;
    // Keys come at the first poll, as a script's do: a wait that loses one
    // shows here. With none left, a program may still look once or twice
    // (a break just handled); after that it would wait for ever.
    if (keys.empty()) {
        // Two polls that don't block are let through with no key queued; the third, or any
        // blocking one, turns the machine off.
        if (!blocking && ++empty_polls < 3) return;
        // Control must not come back from here, since front() below needs a queue that isn't
        // empty.
        m.power_off();
    }
    empty_polls = 0;
    const KeyAction action = keys.front();
    keys.pop_front();
    if (std::holds_alternative<Break>(action)) m.press_break();
    else m.keyboard().push(std::get<Keystroke>(action));
}

// A number is the program's exit code; nullopt means the machine was powered off before the
// program ended.
std::optional<int> InstallFixture::run_install(std::string_view tail) {
    try {
        return dos_->start("INSTALL", tail);
    } catch (const MachinePowerOff&) {
        return std::nullopt;
    }
}

// Runs the body inside a DOS process, with an installer that has already read the command tail.
// The program refers to body without copying it, so TEST must not be started again after this call
// returns.
std::optional<int> InstallFixture::run_with(const std::function<void(Installer&)>& body, std::string_view tail) {
    dos_->programs().add("TEST", [this, &body](dos::Process& p) {
        running_ = &p;
        system::System system(p);
        Installer installer(system);
        installer.read_words(p.command_tail());
        body(installer);
        return 0;
    });
    try {
        return dos_->start("TEST", tail);
    } catch (const MachinePowerOff&) {
        return std::nullopt;
    }
}

namespace {

// Upper-cases the path, so the names planned for a fault or a lost write must be given in upper
// case.
std::string asciiz(Machine& m, FarPtr p) {
    std::string s;
    for (std::uint16_t i = 0; char c = char(m.memory().read8(p + i)); ++i) s.push_back(char(std::toupper(c)));
    return s;
}

// Compares the end of the path, so "CONFIG.SYS" matches whatever drive or directory precedes it.
// An empty name matches any path.
bool names(const std::string& path, const std::string& name) {
    return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
}

}  // namespace

void InstallFixture::raise_fault(std::uint8_t drive, bool writing) {
    Regs r;
    // In INT 24h, bits 3-5 of AH allow fail, retry and ignore, bits 1-2 name the data area and bit
    // 0 marks a write: 3Eh for a read, 3Fh for a write. The handler's answer is dropped with the
    // registers, so it can't change the outcome.
    r.set_ah(std::uint8_t(0x38 | 0x06 | (writing ? 1 : 0)));
    r.set_al(drive);
    r.di = writing ? 0x0A : 0x0B;
    machine().interrupt(0x24, r);
}

void InstallFixture::fail(DosFault fault) {
    Machine& m = machine();
    const FarPtr dos = m.vector(0x21);
    // Reads and writes carry a handle and no name, so names are remembered from the open. The map
    // is shared so that copies of the hook use the same one.
    auto handles = std::make_shared<std::map<std::uint16_t, std::string>>();
    m.set_vector(0x21, m.add_native("planned DOS fault", [this, &m, dos, fault, handles, seen = 0](Regs& r) mutable {
        const std::uint8_t ah = r.ah();
        std::string name;
        if (ah == 0x3D || ah == 0x4E || ah == 0x41) name = asciiz(m, FarPtr{r.ds, r.dx});
        else if (handles->contains(r.bx)) name = (*handles)[r.bx];
        // Only calls matching both service and name are counted. With nth 2 and times 3, matches
        // 2, 3 and 4 fail and the fifth goes through to DOS.
        if (ah == fault.ah && names(name, fault.name) && ++seen >= fault.nth && seen < fault.nth + fault.times) {
            // The critical error handler runs before the call returns its error, as it does under
            // DOS.
            raise_fault(fault.drive, ah == 0x40);
            r.ax = ah == 0x40 ? 0x1D : 0x1E;
            r.set_carry(true);
            return;
        }
        m.call_handler(dos, r);
        if (ah == 0x3D && !r.carry()) (*handles)[r.ax] = name;
        // DOS gives closed handle numbers out again, so a stale name would catch another file.
        if (ah == 0x3E) handles->erase(r.bx);
    }));
}

void InstallFixture::lose_writes(LostWrite lost) {
    Machine& m = machine();
    const FarPtr dos = m.vector(0x21);
    auto handles = std::make_shared<std::map<std::uint16_t, std::string>>();
    m.set_vector(0x21, m.add_native("lost writes", [&m, dos, lost, handles](Regs& r) mutable {
        const std::uint8_t ah = r.ah();
        // The write claims full success with nothing stored. A count of zero still goes to DOS,
        // because it sets the file's length instead of writing data.
        if (ah == 0x40 && handles->contains(r.bx) && names((*handles)[r.bx], lost.name) && r.cx != 0) {
            r.ax = r.cx;
            r.set_carry(false);
            return;
        }
        // Read before DOS runs, because the call puts the new handle in AX and the name is needed
        // to record it.
        const std::string name = ah == 0x3C || ah == 0x3D ? asciiz(m, FarPtr{r.ds, r.dx}) : std::string();
        m.call_handler(dos, r);
        if ((ah == 0x3C || ah == 0x3D) && !r.carry()) (*handles)[r.ax] = name;
        if (ah == 0x3E) handles->erase(r.bx);
    }));
}

// Trailing blanks are cut, so an empty screen row gives an empty string.
std::string InstallFixture::row(int r) {
    std::string text = pc_->video().row_text(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace slotdisk::install::test
