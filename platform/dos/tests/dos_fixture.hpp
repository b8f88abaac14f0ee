#pragma once
// A PC with an in-memory 1.44M diskette in A, a small fixed disk with one
// FAT partition as C, a keyboard fed from a script, and the DOS on top.

#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/bios/keys.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace slotdisk::dos::test {

class ScriptedFrontend : public Frontend {
public:
    std::deque<Keystroke> keys;
    std::function<void(Machine&)> on_wait;  // runs whenever a program waits for a key
    int waits = 0;

    void type(std::string_view text) {
        for (char c : text) keys.push_back(key_for_char(std::uint8_t(c)));
    }
    void key_wanted(Machine& m, bool blocking) override {
        ++waits;
        if (on_wait) on_wait(m);
        if (!m.keyboard().empty()) return;
        if (!keys.empty()) {
            m.keyboard().push(keys.front());
            keys.pop_front();
        } else if (blocking) {
            m.power_off();
        }
    }
    void halted(Machine& m, const std::string&) override { m.power_off(); }
    std::vector<std::string> notices;
    void notice(Machine&, const std::string& text) override { notices.push_back(text); }
};

inline std::shared_ptr<disk::MemoryImage> formatted_diskette(std::uint32_t kb = 1440) {
    auto format = disk::diskette_format_for_kilobytes(kb);
    auto image = std::make_shared<disk::MemoryImage>(format->geometry);
    fat::FormatOptions options;
    options.media_byte = format->media_byte;
    options.serial = 0x12345678;
    EXPECT_TRUE(fat::make_file_system(*image, options).ok());
    return image;
}

// A fixed disk whose master boot record lists one FAT partition from the second track.
inline std::shared_ptr<disk::MemoryImage> partitioned_disk(disk::Geometry g, std::uint8_t type = 0x04) {
    auto image = std::make_shared<disk::MemoryImage>(g);
    const std::uint32_t first = g.sectors, count = g.total_sectors() - g.sectors;
    auto bytes = image->bytes();
    disk::write_partition_entry(bytes, 0, disk::partition_spanning(first, count, type, g.heads, g.sectors));
    disk::put_boot_signature(bytes);
    disk::Partition part(*image, first, count);
    fat::FormatOptions options;
    options.hidden_sectors = first;
    options.serial = 0x12345678;
    EXPECT_TRUE(fat::make_file_system(part, options).ok());
    return image;
}

// Writes a file onto a FAT device before DOS mounts it (or after a disk reset).
inline void put_file(disk::BlockDevice& device, std::string_view path, std::string_view text,
                     std::uint8_t attributes = 0) {
    auto volume = fat::FatVolume::mount(device);
    ASSERT_TRUE(volume.ok());
    ASSERT_TRUE(volume->write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                   attributes)
                    .ok());
}

inline void put_file(disk::BlockDevice& device, std::string_view path, const std::vector<std::uint8_t>& bytes) {
    auto volume = fat::FatVolume::mount(device);
    ASSERT_TRUE(volume.ok());
    ASSERT_TRUE(volume->write_file(path, bytes).ok());
}

inline MachineConfig two_diskette_drives() {
    MachineConfig c;
    c.floppy_drives = 2;
    return c;
}

struct DosFixture {
    explicit DosFixture(MachineConfig c = two_diskette_drives())
        : pc(std::move(c), std::make_unique<SimulatedClock>()) {
        pc.machine().set_frontend(&frontend);
        pc.insert_diskette(0, diskette);
        pc.add_fixed_disk(fixed);
        pc.machine().power_on();
        config.environment = {"COMSPEC=A:\\COMMAND.COM", "PATH=A:\\"};
    }

    Dos& make_dos() {
        dos = std::make_unique<Dos>(pc, config);
        return *dos;
    }
    // Runs `body` as the first program and returns its exit code.
    int run(std::function<int(Process&)> body, std::string_view tail = {}) {
        config.programs.add("TESTMAIN", std::move(body));
        return make_dos().start("TESTMAIN", tail);
    }
    // A program file for a native program on the diskette in A.
    void install(std::string_view path, std::string_view name, NativeProgram program) {
        config.programs.add(name, std::move(program));
        put_file(*diskette, path, make_program_file(name));
    }
    std::string screen() { return pc.video().screen_text(); }
    Memory& mem() { return pc.machine().memory(); }

    ScriptedFrontend frontend;
    Pc pc;
    std::shared_ptr<disk::MemoryImage> diskette = formatted_diskette();
    std::shared_ptr<disk::MemoryImage> fixed = partitioned_disk({40, 4, 17});
    DosConfig config;
    std::unique_ptr<Dos> dos;
};

// Registers for one INT 21h call with a string at DS:DX in the program's scratch memory.
inline Regs call_with_path(Process& p, std::uint16_t ax, std::string_view path, std::uint16_t cx = 0) {
    const FarPtr at = p.scratch() + 0x7000;
    auto& mem = p.machine().memory();
    for (std::size_t i = 0; i < path.size(); ++i) mem.write8(at + std::uint16_t(i), std::uint8_t(path[i]));
    mem.write8(at + std::uint16_t(path.size()), 0);
    Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = at.segment;
    r.dx = at.offset;
    return p.int21(r);
}

}  // namespace slotdisk::dos::test
