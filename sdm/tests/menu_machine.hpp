#pragma once
// The menu shell alone on a PC: SDM3.DAT on an in-memory diskette in drive
// A, keys handed over one at a time as the program asks for them. When the
// keys run out the PC goes off.

#include "slotdisk/sdm/menu_shell.hpp"

#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace slotdisk::sdm::test {

struct NoMenuFile {};

struct MenuMachine final : Frontend {
    explicit MenuMachine(std::span<const std::uint8_t> menu_data, bool mono = false) : MenuMachine(NoMenuFile{}, mono) {
        auto volume = fat::FatVolume::mount(*diskette, [] { return fat::FileTime{}; });
        if (volume) (void)volume->write_file("\\SDM3.DAT", std::vector<std::uint8_t>(menu_data.begin(), menu_data.end()));
    }
    // A formatted diskette without SDM3.DAT, as on the menu's first run.
    explicit MenuMachine(NoMenuFile, bool mono = false) : pc(config(mono), std::make_unique<SimulatedClock>()) {
        fat::FormatOptions options;
        options.media_byte = 0xF0;
        (void)fat::make_file_system(*diskette, options);
        pc.insert_diskette(0, diskette);
        pc.machine().set_frontend(this);
    }
    ~MenuMachine() override { pc.machine().set_frontend(nullptr); }

    static MachineConfig config(bool mono) {
        MachineConfig c;
        c.floppy_drives = 1;
        c.mono = mono;
        return c;
    }

    void type(std::string_view text) {
        for (char c : text) keys.push_back(key_for_char(std::uint8_t(c)));
    }
    void press(std::string_view name) { keys.push_back(*key_by_name(name)); }

    // Runs SDM until it ends (its exit code) or the keys run out (-1).
    int run() {
        pc.machine().power_on();
        dos::DosConfig dc;
        dc.version = dos_version;
        dc.programs.add("SDM", sdm_main);
        dos::Dos dos(pc, std::move(dc));
        try {
            return dos.start("SDM");
        } catch (const MachinePowerOff&) {
            return -1;
        }
    }

    void key_wanted(Machine& m, bool) override {
        if (on_key_wanted) on_key_wanted();
        // The program polls again without a key (after the clock was moved on, say).
        if (std::exchange(no_key_this_time, false)) return;
        if (keys.empty()) m.power_off();
        m.keyboard().push(keys.front());
        keys.pop_front();
    }
    void halted(Machine& m, const std::string&) override { m.power_off(); }

    std::string screen() { return pc.video().screen_text(); }

    Pc pc;
    std::shared_ptr<disk::MemoryImage> diskette =
        std::make_shared<disk::MemoryImage>(disk::diskette_format_for_kilobytes(1440)->geometry);
    std::deque<Keystroke> keys;
    std::function<void()> on_key_wanted;
    bool no_key_this_time = false;
    dos::DosVersion dos_version;
};

}  // namespace slotdisk::sdm::test
