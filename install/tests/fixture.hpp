#pragma once
// A PC with our DOS, drives A and the card as host folders, and a stand-in
// command processor that records the command lines it is given and acts on
// the few the installer's checks need (drive change, copy, del, ren).

#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/install/installer.hpp"
#include "slotdisk/install/text_files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace slotdisk::install::test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> read_host(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_host(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void write_host(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    write_host(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file of `sum` as its byte sum (for sums that a short file can reach).
inline std::string bytes_with_sum(std::uint32_t sum) {
    std::string out(sum / 255, '\xFF');
    if (sum % 255) out.push_back(char(sum % 255));
    return out;
}

struct Options {
    int floppy_drives = 2;
    int fixed_disks = 1;
    dos::DosVersion version{3, 30, 0};
    std::string comspec = "A:\\COMMAND.COM";
    char card_letter = 'C';  // where the card's host folder goes
};

// A DOS call that fails as DOS fails one after a disk fault: INT 24h is
// raised first (so the installer's handler hears of it), then the call
// returns the error. `ah` is the function (3Dh open, 3Fh read, 40h write,
// 4Eh find); the nth such call on `name` fails, `times` in a row.
struct DosFault {
    std::uint8_t ah;
    std::string name;  // upper case, as the end of the path or of the opened file's name
    int nth = 1;
    int times = 1;
    std::uint8_t drive = 0;  // for INT 24h: 0 = A
};
// Writes that DOS reports as done but that never reach the file.
struct LostWrite {
    std::string name;
};

// What the keyboard does when the installer waits: a key, or CTRL-BREAK.
struct Break {};
using KeyAction = std::variant<Keystroke, Break>;

class InstallFixture {
public:
    explicit InstallFixture(Options options = {});
    ~InstallFixture();

    Pc& pc() { return *pc_; }
    Machine& machine() { return pc_->machine(); }
    dos::Dos& dos() { return *dos_; }
    const fs::path& a_dir() const { return a_dir_; }
    const fs::path& card_dir() const { return card_dir_; }

    // Runs INSTALL with the command tail; its exit code, or nullopt when
    // the machine was powered off (a wait that the keys did not end).
    std::optional<int> run_install(std::string_view tail);
    // Runs `body` on a fresh Installer inside a program of its own.
    std::optional<int> run_with(const std::function<void(Installer&)>& body, std::string_view tail = " c");
    // The program run_with runs, while it runs.
    dos::Process& process() { return *running_; }

    // --- what happened -------------------------------------------------------------
    std::vector<std::string> commands;  // lines the command processor was given
    std::string tail_seen;              // the last command tail, as it came
    int bells() const { return frontend_.bells; }
    std::deque<KeyAction> keys;         // played one at a time while a program polls
    // Plans the fault from now on (vectors are the machine's, so it holds
    // for INSTALL and for its children).
    void fail(DosFault fault);
    void lose_writes(LostWrite lost);
    // Raises INT 24h as DOS does for a read fault on `drive`.
    void raise_fault(std::uint8_t drive, bool writing = false);
    // Runs inside the command processor for each line, after the built-ins.
    std::function<void(dos::Process&, const std::string&)> on_command;

    // Screen row (from 0) as text; without trailing blanks.
    std::string row(int r);
    std::string screen() { return pc_->video().screen_text(); }

private:
    void shell(dos::Process& p, const std::string& line);
    fs::path host_path(dos::Process& p, std::string_view dos_name);

    Options options_;
    fs::path root_, a_dir_, card_dir_;
    struct KeyFrontend : public slotdisk::Frontend {
        InstallFixture* owner = nullptr;
        int bells = 0;
        int empty_polls = 0;
        void key_wanted(Machine& m, bool blocking) override;
        void bell(Machine&) override { ++bells; }
        void halted(Machine& m, const std::string&) override { m.power_off(); }
    } frontend_;
    std::unique_ptr<Pc> pc_;
    std::unique_ptr<dos::Dos> dos_;
    dos::Process* running_ = nullptr;
};

}  // namespace slotdisk::install::test
