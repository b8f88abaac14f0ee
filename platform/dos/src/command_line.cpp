#include "slotdisk/dos/command_line.hpp"

namespace slotdisk::dos {

int run_command_line(Process& process, std::string_view command_line) {
    const auto comspec = process.getenv("COMSPEC");
    if (!comspec || comspec->empty()) return command_not_run;
    if (command_line.size() > max_command_line) return command_not_run;

    Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFF0;
    r = process.int21(r);
    if (!r.carry()) {
        // Nobody has that much, but free it should DOS grant it.
        Regs free;
        free.ax = 0x4900;
        free.es = r.ax;
        process.int21(free);
    } else if (r.bx < command_memory_paragraphs) {
        return command_not_run;
    }

    r = {};
    r.ax = 0x3700;
    const char switch_char = char(process.int21(r).dl());

    // Path, tail, two empty FCBs and the parameter block in the scratch area.
    Memory& mem = process.machine().memory();
    const FarPtr base = process.scratch() + 0x6000;
    const FarPtr path = base, tail = base + 0x80, fcb = base + 0x180, block = base + 0x1C0;
    std::uint16_t at = 0;
    for (char c : *comspec) mem.write8(path + at++, std::uint8_t(c));
    mem.write8(path + at, 0);
    const std::string text = std::string{switch_char} + "C " + std::string(command_line);
    mem.write8(tail, std::uint8_t(text.size()));
    for (std::uint16_t i = 0; i < text.size(); ++i) mem.write8(tail + std::uint16_t(i + 1), std::uint8_t(text[i]));
    mem.write8(tail + std::uint16_t(text.size() + 1), 0x0D);
    for (std::uint16_t i = 0; i < 0x20; ++i) mem.write8(fcb + i, i >= 1 && i <= 11 ? ' ' : 0);
    mem.write16(block, 0);  // a copy of our environment
    mem.write_far(block.linear() + 2, tail);
    mem.write_far(block.linear() + 6, fcb);
    mem.write_far(block.linear() + 10, fcb);

    r = {};
    r.ax = 0x4B00;
    r.ds = path.segment;
    r.dx = path.offset;
    r.es = block.segment;
    r.bx = block.offset;
    r = process.int21(r);
    return r.carry() ? int(r.ax) : 0;
}

}  // namespace slotdisk::dos
