// INSTALL's file sum on a 64 MiB file of a host-folder drive, beside `sum -s`
// on the same (cached) host file. Target: file_sum within 1.5 times sum's time.
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/install/installer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// 67,108,864 bytes; both benchmarks multiply it by their iterations, so their byte rates compare
// directly.
constexpr std::size_t file_bytes = 64u << 20;

// One file for the whole run, read once so that both sides find it cached.
const fs::path& big_file_folder() {
    // Built at the first call, by whichever benchmark runs first; both call it ahead of their
    // timed loop, so making the file is not measured.
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("slotdisk-install-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<char> bytes(file_bytes);
        // A fixed seed gives the same bytes in every run.
        std::mt19937 random(1988);
        for (auto& b : bytes) b = char(random());
        // The unnamed stream closes at the end of this statement, so the whole file is written
        // before it is read back.
        std::ofstream(dir / "BIG.DAT", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        std::ifstream in(dir / "BIG.DAT", std::ios::binary);
        // The first read takes the whole file, the second meets its end and stops the loop.
        while (in.read(bytes.data(), std::streamsize(bytes.size()))) {
        }
        // The path is built again because atexit takes a plain function pointer, so the lambda can
        // capture nothing.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("slotdisk-install-bench-" + std::to_string(::getpid())), ignored);
        });
        return dir;
    }();
    return folder;
}

void BM_FileSum(benchmark::State& state) {
    slotdisk::Pc pc(slotdisk::MachineConfig{}, std::make_unique<slotdisk::SimulatedClock>());
    pc.machine().power_on();
    slotdisk::dos::DosConfig config;
    config.host_drives = {{'C', big_file_folder()}};
    // The timed loop sits inside the DOS program, which leaves the setting up of the machine and
    // DOS out of the time.
    config.programs.add("BENCH", [&state](slotdisk::dos::Process& p) {
        slotdisk::system::System system(p);
        slotdisk::install::Installer installer(system);
        for (auto _ : state) benchmark::DoNotOptimize(installer.file_sum("C:BIG.DAT"));
        return 0;
    });
    slotdisk::dos::Dos dos(pc, std::move(config));
    dos.start("BENCH");
    state.SetBytesProcessed(std::int64_t(state.iterations() * file_bytes));
}
BENCHMARK(BM_FileSum)->Unit(benchmark::kMillisecond);

void BM_SumS(benchmark::State& state) {
    const std::string command = "sum -s " + (big_file_folder() / "BIG.DAT").string();
    for (auto _ : state) {
        // Each iteration also pays for starting a shell and sum.
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("sum -s cannot be run");
            return;
        }
        char line[256];
        // Reads up to end of file, so that sum can finish writing before the pipe is closed.
        while (std::fgets(line, sizeof line, pipe)) {
        }
        // A missing sum shows up here, as the shell's non-zero status, since popen itself still
        // succeeds.
        if (::pclose(pipe) != 0) {
            state.SkipWithError("sum -s failed");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file_bytes));
}
BENCHMARK(BM_SumS)->Unit(benchmark::kMillisecond);

}  // namespace
