/*
 * Gives each test its own simulated PC, so that command lines run through DOS onto disk images in
 * memory. Tests place files straight on the images with put, install and make_dir, run lines with
 * run_c, output_of or session, and then read the images back with file or the display with screen.
 * Both run_c and session build a new Dos from config, so programs and environment must be set
 * before the call. A session ends when the shell waits for a key and the queue is empty, which
 * powers the machine off.
 */
#pragma once
// A PC with an in-memory 1.44M diskette in A and a FAT16 partition as C, the
// DOS on top, COMMAND registered, and keystrokes typed from a queue.

#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"
#include "slotdisk/shell/shell.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace slotdisk::shell::test {

inline constexpr std::string_view version_text = "IBM Personal Computer DOS Version 3.30";

// Hands over one key per request, and none while the keyboard buffer still holds one, so keys not
// yet asked for stay in the queue. A poll that does not block may find nothing; a blocking wait on
// an empty queue would never end, hence the power-off.
class TypingFrontend : public Frontend {
public:
    std::deque<Keystroke> keys;
    void type(std::string_view text) {
        for (char c : text) keys.push_back(key_for_char(std::uint8_t(c)));
    }
    void key_wanted(Machine& m, bool blocking) override {
        if (!m.keyboard().empty()) return;
        if (!keys.empty()) {
            m.keyboard().push(keys.front());
            keys.pop_front();
        } else if (blocking) {
            m.power_off();  // nothing more to type: the session is over
        }
    }
    void halted(Machine& m, const std::string&) override { m.power_off(); }
};

inline std::shared_ptr<disk::MemoryImage> formatted_diskette(std::uint32_t kb, std::string label = {}) {
    const auto format = disk::diskette_format_for_kilobytes(kb);
    auto image = std::make_shared<disk::MemoryImage>(format->geometry);
    fat::FormatOptions options;
    options.media_byte = format->media_byte;
    options.serial = 0x12345678;
    options.volume_label = std::move(label);
    // ASSERT macros need a function that returns void, so the helpers that return an image use
    // EXPECT.
    EXPECT_TRUE(fat::make_file_system(*image, options).ok());
    return image;
}

// One FAT16 partition from the second track.
inline std::shared_ptr<disk::MemoryImage> fat16_disk() {
    const disk::Geometry g{100, 4, 17};
    auto image = std::make_shared<disk::MemoryImage>(g);
    // 100 * 4 * 17 gives 6800 sectors: the first 17 hold the partition table's track and the
    // partition takes the other 6783. The accessor c() relies on the same 17.
    const std::uint32_t first = g.sectors, count = g.total_sectors() - g.sectors;
    auto bytes = image->bytes();
    disk::write_partition_entry(bytes, 0, disk::partition_spanning(first, count, 0x04, g.heads, g.sectors));
    disk::put_boot_signature(bytes);
    disk::Partition part(*image, first, count);
    fat::FormatOptions options;
    options.hidden_sectors = first;
    options.serial = 0x12345678;
    options.type = fat::FatType::fat16;
    EXPECT_TRUE(fat::make_file_system(part, options).ok());
    return image;
}

struct ShellFixture : ::testing::Test {
    ShellFixture() : pc(config_with_two_drives(), std::make_unique<SimulatedClock>()) {
        pc.machine().set_frontend(&frontend);
        pc.insert_diskette(0, diskette);
        pc.add_fixed_disk(fixed);
        pc.machine().power_on();
        config.environment = {"COMSPEC=A:\\COMMAND.COM", "PATH=A:\\"};
        register_command_processor(config.programs, ShellConfig{std::string(version_text)});
        put(a(), "COMMAND.COM", dos::make_program_file("COMMAND"));
    }

    // Static because it runs while pc is being built, before the members declared after pc exist.
    static MachineConfig config_with_two_drives() {
        MachineConfig c;
        c.floppy_drives = 2;
        return c;
    }

    disk::BlockDevice& a() { return *diskette; }
    disk::BlockDevice& c() {
        if (!partition) partition = std::make_unique<disk::Partition>(*fixed, 17, fixed->geometry().total_sectors() - 17);
        return *partition;
    }

    static void put(disk::BlockDevice& device, std::string_view path, std::span<const std::uint8_t> bytes,
                    std::uint8_t attributes = 0) {
        // Writes to the image directly, not through DOS. A failed ASSERT leaves this function but
        // not the test that called it.
        auto volume = fat::FatVolume::mount(device);
        ASSERT_TRUE(volume.ok());
        ASSERT_TRUE(volume->write_file(path, bytes, attributes).ok()) << path;
    }
    static void put(disk::BlockDevice& device, std::string_view path, std::string_view text,
                    std::uint8_t attributes = 0) {
        put(device, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), attributes);
    }
    static void make_dir(disk::BlockDevice& device, std::string_view path) {
        auto volume = fat::FatVolume::mount(device);
        ASSERT_TRUE(volume.ok());
        ASSERT_TRUE(volume->make_directory(path).ok());
    }
    // The file's text, or nullopt when it is not there.
    static std::optional<std::string> file(disk::BlockDevice& device, std::string_view path) {
        auto volume = fat::FatVolume::mount(device);
        if (!volume.ok()) return std::nullopt;
        auto bytes = volume->read_file(path);
        if (!bytes.ok()) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    // A native program and its program file.
    void install(disk::BlockDevice& device, std::string_view path, std::string_view name, dos::NativeProgram program) {
        // The name is the key in the registry and the path is what a user types, so two files
        // called PROG.COM need two different names here.
        config.programs.add(name, std::move(program));
        put(device, path, dos::make_program_file(name));
    }

    // COMMAND /C line; its exit code.
    int run_c(std::string_view line) {
        dos = std::make_unique<dos::Dos>(pc, config);
        return dos->start("COMMAND", "/C " + std::string(line));
    }
    // /C with standard output sent to C:\OUT: what the command printed.
    std::string output_of(std::string_view line) {
        run_c(std::string(line) + " >c:\\out");
        // OUT stays on C between calls, so "<no output>" means that no call so far in this test
        // has created it.
        return file(c(), "OUT").value_or("<no output>");
    }
    // The primary shell with these keystrokes; runs until they are used up.
    void session(std::string_view keys) {
        frontend.type(keys);
        dos = std::make_unique<dos::Dos>(pc, config);
        try {
            dos->start("COMMAND", "/P");
        } catch (const MachinePowerOff&) {
        }
    }
    std::string screen() { return pc.video().screen_text(); }

    // Members are destroyed in reverse order: dos goes before the config and pc it was built from,
    // and pc before the front end it points to.
    TypingFrontend frontend;
    Pc pc;
    std::shared_ptr<disk::MemoryImage> diskette = formatted_diskette(1440);
    std::shared_ptr<disk::MemoryImage> fixed = fat16_disk();
    std::unique_ptr<disk::Partition> partition;
    dos::DosConfig config;
    std::unique_ptr<dos::Dos> dos;
};

}  // namespace slotdisk::shell::test
