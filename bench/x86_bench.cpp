// The x86 emulator: instructions a second in a tight loop, and INT 21h calls
// a second from x86 code (each one out of the emulation to the native DOS
// and back).

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"

#include <benchmark/benchmark.h>

#include <initializer_list>

namespace {

using namespace slotdisk;

constexpr std::uint32_t code_at = 0x30000;
constexpr FarPtr code_entry{0x3000, 0};

void put_code(Machine& m, std::initializer_list<std::uint8_t> code) {
    std::uint32_t at = code_at;
    for (std::uint8_t b : code) m.memory().write8(at++, b);
    m.set_vector(0x63, code_entry);
}

// Runs the code at INT 63h once an iteration; `items` of `what` each run.
void time_runs(benchmark::State& state, Pc& pc, std::int64_t items, const char* what) {
    for (auto _ : state) {
        Regs r;
        pc.machine().interrupt(0x63, r);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * items);
    state.SetLabel(what);
}

// DEC ECX and JNZ, 2 x 50 million times.
void BM_X86TightLoop(benchmark::State& state) {
    Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
    pc.machine().power_on();
    constexpr std::uint32_t rounds = 50'000'000;
    put_code(pc.machine(), {
        0x66, 0xB9, std::uint8_t(rounds), std::uint8_t(rounds >> 8), std::uint8_t(rounds >> 16),
        std::uint8_t(rounds >> 24),  // mov ecx, rounds
        0x66, 0x49,                  // dec ecx
        0x75, 0xFC,                  // jnz back
        0xCF,                        // iret
    });
    time_runs(state, pc, std::int64_t(2 * rounds), "items: x86 instructions");
}
BENCHMARK(BM_X86TightLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// MOV AH,30h; INT 21h; DEC SI; JNZ: 50 000 calls of DOS's version function.
void BM_X86Int21Calls(benchmark::State& state) {
    Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
    pc.machine().power_on();
    dos::Dos dos(pc, dos::DosConfig{});
    dos.boot();
    constexpr std::uint16_t calls = 50'000;
    put_code(pc.machine(), {
        0xBE, std::uint8_t(calls), std::uint8_t(calls >> 8),  // mov si, calls
        0xB4, 0x30,                                           // mov ah, 30h
        0xCD, 0x21,                                           // int 21h
        0x4E,                                                 // dec si
        0x75, 0xF9,                                           // jnz back
        0xCF,                                                 // iret
    });
    time_runs(state, pc, std::int64_t(calls), "items: INT 21h calls");
}
BENCHMARK(BM_X86Int21Calls)->Unit(benchmark::kMillisecond)->UseRealTime();

// MOV [BX],AL; INC BX; AND BX,0FFFh; LOOP: 64 x 65,535 stores into a data
// page no code shares. Unicorn 2.0 sends every store down its slow path
// (src/unicorn_stores.hpp says why): measured 6.8 ns a turn of this loop
// with the library's fast path given back to pages without code, 45 ns
// with only its page set left out, 87 ns with the library as it is.
void BM_X86Stores(benchmark::State& state) {
    Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
    pc.machine().power_on();
    constexpr std::uint16_t stores = 0xFFFF;
    put_code(pc.machine(), {
        0xB8, 0x00, 0x50,                               // mov ax, 5000h
        0x8E, 0xD8,                                     // mov ds, ax
        0xBA, 0x40, 0x00,                               // mov dx, 64
        0xB9, std::uint8_t(stores), std::uint8_t(stores >> 8),  // again: mov cx, stores
        0x88, 0x07,                                     // store: mov [bx], al
        0x43,                                           // inc bx
        0x81, 0xE3, 0xFF, 0x0F,                         // and bx, 0FFFh
        0xE2, 0xF7,                                     // loop store
        0x4A,                                           // dec dx
        0x75, 0xF1,                                     // jnz again
        0xCF,                                           // iret
    });
    time_runs(state, pc, std::int64_t(64 * stores), "items: x86 stores");
}
BENCHMARK(BM_X86Stores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
