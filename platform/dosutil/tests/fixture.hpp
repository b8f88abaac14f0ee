#pragma once
// A PC with a flavour's DOS diskette in A, a blank diskette in B and a card
// partitioned by the kit's rule, with COMMAND and the utilities registered as
// the booted DOS has them; keys come from a queue and an empty queue ends the run.

#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/dosutil/utilities.hpp"
#include "slotdisk/fat/volume.hpp"
#include "slotdisk/shell/shell.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace slotdisk::dosutil::test {

class QueueFrontend : public Frontend {
public:
    std::deque<Keystroke> keys;
    int blocked = 0;  // waits for a key that never came
    void key_wanted(Machine& m, bool blocking) override {
        if (!keys.empty()) {
            m.keyboard().push(keys.front());
            keys.pop_front();
        } else if (blocking) {
            ++blocked;
            m.power_off();
        }
    }
    void halted(Machine& m, const std::string&) override { m.power_off(); }
};

inline std::shared_ptr<disk::MemoryImage> diskette_image(std::uint32_t kb, bool blank) {
    return std::make_shared<disk::MemoryImage>(disk::diskette_format_for_kilobytes(kb)->geometry, blank);
}

// Writes (or replaces) a file on a FAT device that DOS has not mounted yet.
inline void put_file(disk::BlockDevice& device, std::string_view name, std::string_view bytes) {
    auto volume = fat::FatVolume::mount(device);
    ASSERT_TRUE(volume.ok());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_TRUE(volume->write_file(name, std::span(data, bytes.size())).ok());
}

class TestPc {
public:
    explicit TestPc(const Flavour& flavour, disk::Geometry card_geometry = {615, 4, 17})
        : flavour_(flavour) {
        MachineConfig config;
        config.floppy_drives = 2;
        pc = std::make_unique<Pc>(config, std::make_unique<SimulatedClock>());
        pc->machine().set_frontend(&frontend);
        a = diskette_image(flavour.diskette_kb, true);
        build_dos_diskette(*a, flavour);
        b = diskette_image(1440, true);
        card = std::make_shared<disk::MemoryImage>(card_geometry);
        prepare_fixed_disk(*card, nullptr);
        pc->insert_diskette(0, a);
        pc->insert_diskette(1, b);
        pc->add_fixed_disk(card);
    }

    // Runs one command line with COMMAND /C from A, as the booted DOS would;
    // the exit code, or -1 when the run ended waiting for a key.
    int run(std::string_view line) {
        pc->machine().power_on();
        dos::DosConfig config;
        config.host_drives = host_drives;
        config.version = flavour_.version;
        config.environment = {"COMSPEC=A:\\COMMAND.COM"};
        shell::register_command_processor(config.programs, {std::string(flavour_.ver_text)});
        register_utilities(config.programs, flavour_);
        dos::Dos dos(*pc, std::move(config));
        try {
            const auto code = dos.start_file("A:\\COMMAND.COM", "/C " + std::string(line));
            return code ? *code : -2;
        } catch (const MachinePowerOff&) {
            return -1;
        }
    }
    std::string screen() const { return pc->video().screen_text(); }
    disk::Partition card_partition() {
        const auto plan = fixed_disk_plan(card->geometry());
        return disk::Partition(*card, plan.first_sector, plan.sector_count);
    }

    QueueFrontend frontend;
    std::vector<std::pair<char, std::filesystem::path>> host_drives;  // in place of DOS's letters
    std::unique_ptr<Pc> pc;
    std::shared_ptr<disk::MemoryImage> a, b, card;

private:
    const Flavour& flavour_;
};

inline std::string find_tool(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= path.size();) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// fsck.fat -n on an image: whether it finds it clean, and what it said.
inline std::pair<bool, std::string> fsck_image(std::span<const std::uint8_t> bytes) {
    const std::string fsck = find_tool("fsck.fat");
    if (fsck.empty()) return {false, "fsck.fat is needed for this test"};
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / ("slotdisk-fsck-" + std::to_string(::getpid()) + ".img");
    {
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string command = "'" + fsck + "' -n '" + image.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {false, "fsck.fat cannot be run"};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    std::filesystem::remove(image);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

inline std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) out += c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

}  // namespace slotdisk::dosutil::test
