// INT 10h teletype throughput: characters through the vector table onto text memory.
#include "slotdisk/bios/pc.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_Teletype(benchmark::State& state) {
    slotdisk::Pc pc(slotdisk::MachineConfig{}, std::make_unique<slotdisk::SimulatedClock>());
    pc.machine().power_on();
    const std::string_view line = "The quick brown fox jumps over the lazy dog 0123456789\r\n";
    for (auto _ : state) {
        for (char ch : line) {
            slotdisk::Regs r;
            // AH holds function 0Eh and AL the character: 'T' (54h) gives AX = 0E54h. The cast to
            // eight unsigned bits keeps a negative char from spreading ones into AH.
            r.ax = std::uint16_t(0x0E00 | std::uint8_t(ch));
            pc.machine().interrupt(0x10, r);
        }
    }
    // The line is 56 characters with its CR and LF, so each iteration counts 56 items.
    state.SetItemsProcessed(std::int64_t(state.iterations() * line.size()));
    state.SetLabel("characters");
}
BENCHMARK(BM_Teletype);

}  // namespace
