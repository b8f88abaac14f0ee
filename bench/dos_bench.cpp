// DOS file throughput: copying a full 1.44M diskette to a FAT16 partition
// through DOS handles (against mcopy doing the same), and reading a 1 MiB
// file through DOS from a FAT image and from a host folder (against a plain
// host read).

#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace {

using namespace slotdisk;
namespace fs = std::filesystem;

// 64 x 16 x 32 is 32768 sectors of 512 bytes. A track has 32 sectors, so sector 32 is the first of
// the second track.
constexpr disk::Geometry hd_geometry{64, 16, 32};  // 16 MiB
constexpr std::uint32_t partition_start = 32;      // the second track
// 32 KiB fits both a 16-bit count register and one segment. A 50 KiB file takes two reads, of
// 32768 and 18432 bytes.
constexpr std::uint16_t buffer_bytes = 0x8000;

// A non-zero status throws, so a missing or failing tool ends the run instead of leaving half-made
// images to be measured.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A fixed seed gives the same bytes on every run, so timings compare like with like.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = std::uint8_t(gen());
    return out;
}

void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Built once: a full diskette made by mkfs.fat and mcopy, an empty FAT16
// fixed disk, a FAT image and a host folder that each hold a 1 MiB file.
struct Files {
    // The process id keeps simultaneous runs apart. This member must stay first, since the paths
    // below are initialised from it.
    fs::path dir = fs::temp_directory_path() / ("slotdisk_dos_bench_" + std::to_string(::getpid()));
    fs::path diskette = dir / "floppy.img";
    fs::path empty_hd = dir / "empty_hd.img";
    fs::path host = dir / "host";
    std::size_t diskette_bytes = 0;
    std::vector<std::uint8_t> one_mib = random_bytes(1 << 20, 7);

    Files() {
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        fs::create_directories(host);
        for (int i = 0; i < 28; ++i) {  // 28 x 50 KiB: all but a few clusters of the diskette
            write_file(dir / "src" / ("FILE" + std::to_string(i) + ".DAT"), random_bytes(50 * 1024, unsigned(i)));
            diskette_bytes += 50 * 1024;
        }
        // -C creates the image file, and the size counts 1 KiB blocks: 1440 of them.
        run("mkfs.fat -C " + diskette.string() + " 1440 >/dev/null");
        run("MTOOLS_SKIP_CHECK=1 mcopy -i " + diskette.string() + " " + (dir / "src").string() + "/* ::");

        disk::MemoryImage hd(hd_geometry);
        auto bytes = hd.bytes();
        // 32768 - 32 leaves 32736 sectors, so the partition runs to the end of the disk.
        const std::uint32_t count = hd_geometry.total_sectors() - partition_start;
        disk::write_partition_entry(bytes, 0,
                                    disk::partition_spanning(partition_start, count, 0x06, hd_geometry.heads,
                                                             hd_geometry.sectors));
        disk::put_boot_signature(bytes);
        disk::Partition part(hd, partition_start, count);
        fat::FormatOptions options;
        options.type = fat::FatType::fat16;
        // Records how many sectors precede the partition, so it must match the start in the
        // partition table.
        options.hidden_sectors = partition_start;
        if (!fat::make_file_system(part, options).ok()) throw std::runtime_error("mkfs of the fixed disk failed");
        // Saved before BIG.DAT goes in: the copy benchmarks need the empty disk, and the same
        // memory image then becomes big_hd.img.
        write_file(empty_hd, hd.bytes());

        auto volume = fat::FatVolume::mount(part);
        if (!volume.ok() || !volume->write_file("\\BIG.DAT", one_mib).ok()) throw std::runtime_error("big file");
        write_file(dir / "big_hd.img", hd.bytes());
        write_file(host / "BIG.DAT", one_mib);

        // Here mtools needs a byte offset to the partition: 32 x 512 = 16384. hd.img does not
        // exist yet; each copy benchmark puts a fresh one in place first.
        std::ofstream(dir / "mtoolsrc") << "drive a: file=\"" << diskette.string() << "\"\n"
                                        << "drive c: file=\"" << (dir / "hd.img").string() << "\" offset=" << partition_start * 512 << "\n"
                                        << "mtools_skip_check=1\n";
    }
    ~Files() { fs::remove_all(dir); }
};

// Built on first use and shared by all the benchmarks; its destructor removes the folder at exit.
Files& files() {
    static Files f;
    return f;
}

// Image names are relative to the folder. The geometry must be the one the images were built with.
MachineConfig machine_with(const fs::path& folder, const std::string& hd_image) {
    MachineConfig c;
    c.folder = folder;
    c.floppy_drives = 1;
    c.diskettes[0].image = "floppy.img";
    c.fixed_disks = {{hd_image, hd_geometry.cylinders, hd_geometry.heads, hd_geometry.sectors}};
    return c;
}

// One INT 21h call; throws on carry so a broken run cannot look fast.
Regs dos_call(dos::Process& p, Regs r) {
    r = p.int21(r);
    if (r.carry()) throw std::runtime_error("INT 21h failed with error " + std::to_string(r.ax));
    return r;
}

// Writes the string and a closing zero, as DOS expects of path names, so the target needs size + 1
// bytes.
FarPtr put(Memory& mem, FarPtr at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) mem.write8(at + std::uint16_t(i), std::uint8_t(s[i]));
    mem.write8(at + std::uint16_t(s.size()), 0);
    return at;
}

// Reads a whole file through 3Fh into DOS memory; returns the bytes read.
std::size_t read_through_dos(dos::Process& p, FarPtr buffer, FarPtr name) {
    Regs r;
    r.ax = 0x3D00;
    r.ds = name.segment;
    r.dx = name.offset;
    const std::uint16_t h = dos_call(p, r).ax;
    std::size_t total = 0;
    for (;;) {
        // Starts from clean registers, because r still holds what the previous call returned.
        r = Regs{};
        r.ax = 0x3F00;
        r.bx = h;
        r.cx = buffer_bytes;
        r.ds = buffer.segment;
        r.dx = buffer.offset;
        const std::uint16_t n = dos_call(p, r).ax;
        total += n;
        // A short read marks the end of the file. 1 MiB is exactly 32 full buffers, so a 33rd read
        // returning 0 ends the loop.
        if (n < buffer_bytes) break;
    }
    r = Regs{};
    r.ax = 0x3E00;
    r.bx = h;
    dos_call(p, r);
    return total;
}

// DOS counts memory in 16-byte paragraphs and returns the block's segment, so the block starts at
// offset 0. The 32 KiB buffer needs 2048 paragraphs.
FarPtr allocate(dos::Process& p, std::uint16_t paragraphs) {
    Regs r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    return FarPtr{dos_call(p, r).ax, 0};
}

// Copies every file of A:\ to C:\ through DOS handles, as COPY A:*.* C: would.
std::size_t copy_all(dos::Process& p, FarPtr buffer, FarPtr work) {
    Memory& mem = p.machine().memory();
    // Four areas of 128 bytes each, 512 in all; the caller's 0x40 paragraphs give 1024.
    const FarPtr dta = work, pattern = work + 0x80, source = work + 0x100, target = work + 0x180;
    Regs r;
    // The transfer area must be set before the search starts, since both find calls leave their
    // results there.
    r.ax = 0x1A00;
    r.ds = dta.segment;
    r.dx = dta.offset;
    p.int21(r);
    put(mem, pattern, "A:\\*.*");
    std::size_t total = 0;
    r = Regs{};
    r.ax = 0x4E00;
    r.cx = 0;
    r.ds = pattern.segment;
    r.dx = pattern.offset;
    // Calls int21 directly because carry is the normal end of the search here, where dos_call
    // would throw. An early end shows up in the caller's byte count.
    for (r = p.int21(r); !r.carry(); r = p.int21(r)) {
        std::string name;
        // The found name stands at offset 1Eh of the transfer area and ends with a zero byte.
        for (std::uint16_t i = 0; mem.read8(dta + std::uint16_t(0x1E + i)); ++i)
            name.push_back(char(mem.read8(dta + std::uint16_t(0x1E + i))));
        put(mem, source, "A:\\" + name);
        put(mem, target, "C:\\" + name);
        Regs o;
        o.ax = 0x3D00;
        o.ds = source.segment;
        o.dx = source.offset;
        const std::uint16_t in = dos_call(p, o).ax;
        o = Regs{};
        o.ax = 0x3C00;
        o.ds = target.segment;
        o.dx = target.offset;
        const std::uint16_t out = dos_call(p, o).ax;
        for (;;) {
            Regs rd;
            rd.ax = 0x3F00;
            rd.bx = in;
            rd.cx = buffer_bytes;
            rd.ds = buffer.segment;
            rd.dx = buffer.offset;
            const std::uint16_t n = dos_call(p, rd).ax;
            // Reads until 0 comes back, so a 50 KiB file takes three reads: 32768, 18432 and 0.
            if (n == 0) break;
            Regs wr;
            wr.ax = 0x4000;
            wr.bx = out;
            wr.cx = n;
            wr.ds = buffer.segment;
            wr.dx = buffer.offset;
            // DOS reports a full disk as a short write with carry clear, which dos_call alone
            // would let pass.
            if (dos_call(p, wr).ax != n) throw std::runtime_error("target disk full");
            total += n;
        }
        // Closing both handles for each file keeps them from piling up over the diskette's 28
        // files.
        for (std::uint16_t h : {in, out}) {
            Regs c;
            c.ax = 0x3E00;
            c.bx = h;
            dos_call(p, c);
        }
        // Find next continues from the state in the transfer area, so nothing in the loop body may
        // overwrite it.
        r = Regs{};
        r.ax = 0x4F00;
    }
    return total;
}

void BM_DosCopyDisketteToFat16(benchmark::State& state) {
    Files& f = files();
    fs::copy_file(f.empty_hd, f.dir / "hd.img", fs::copy_options::overwrite_existing);
    Pc pc(machine_with(f.dir, "hd.img"), std::make_unique<SimulatedClock>());
    pc.machine().power_on();
    dos::DosConfig config;
    std::size_t copied = 0;
    // The timing loop runs inside a DOS program, so power-on, DOS start and memory allocation stay
    // out of the measurement.
    config.programs.add("BENCH", [&](dos::Process& p) {
        const FarPtr buffer = allocate(p, buffer_bytes / 16), work = allocate(p, 0x40);
        for (auto _ : state) {
            copied += copy_all(p, buffer, work);
            // Deletes the copies off the clock, so each pass creates new files instead of
            // replacing those of the pass before.
            state.PauseTiming();
            for (const auto& e : fs::directory_iterator(f.dir / "src"))
                if (!p.remove("C:\\" + e.path().filename().string()).ok()) throw std::runtime_error("delete");
            state.ResumeTiming();
        }
        return 0;
    });
    dos::Dos dos(pc, config);
    dos.start("BENCH");
    // Catches a search that ended early: each pass must copy 28 x 51200 = 1433600 bytes.
    if (copied != f.diskette_bytes * state.iterations()) state.SkipWithError("copied the wrong number of bytes");
    state.SetBytesProcessed(std::int64_t(copied));
}
BENCHMARK(BM_DosCopyDisketteToFat16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_McopyDisketteToFat16(benchmark::State& state) {
    Files& f = files();
    const std::string command = "MTOOLSRC=" + (f.dir / "mtoolsrc").string() + " mcopy -n -o a:*.* c: >/dev/null";
    for (auto _ : state) {
        // Puts the empty disk back off the clock, so each pass starts alike. The timed part
        // includes starting the shell and mcopy.
        state.PauseTiming();
        fs::copy_file(f.empty_hd, f.dir / "hd.img", fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        run(command);
    }
    state.SetBytesProcessed(std::int64_t(f.diskette_bytes * state.iterations()));
}
// Wall time is essential here: the copying happens in a child process, whose CPU time would not
// count as this one's.
BENCHMARK(BM_McopyDisketteToFat16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads C:\BIG.DAT (a FAT partition image, or a host folder) through DOS.
void read_1mib(benchmark::State& state, bool host) {
    Files& f = files();
    Pc pc(machine_with(f.dir, "big_hd.img"), std::make_unique<SimulatedClock>());
    pc.machine().power_on();
    dos::DosConfig config;
    // The fixed disk is attached in both cases; only this mapping makes C: the host folder. Both
    // hold the same BIG.DAT, so the two results compare.
    if (host) config.host_drives = {{'C', f.host}};
    std::size_t read = 0;
    config.programs.add("BENCH", [&](dos::Process& p) {
        // One paragraph is enough for the name: 10 characters and the closing zero take 11 of 16
        // bytes.
        const FarPtr buffer = allocate(p, buffer_bytes / 16), name = allocate(p, 1);
        put(p.machine().memory(), name, "C:\\BIG.DAT");
        for (auto _ : state) read += read_through_dos(p, buffer, name);
        return 0;
    });
    dos::Dos dos(pc, config);
    dos.start("BENCH");
    if (read != f.one_mib.size() * state.iterations()) state.SkipWithError("read the wrong number of bytes");
    state.SetBytesProcessed(std::int64_t(read));
}

void BM_DosRead1MiBFat(benchmark::State& state) { read_1mib(state, false); }
void BM_DosRead1MiBHostFolder(benchmark::State& state) { read_1mib(state, true); }
BENCHMARK(BM_DosRead1MiBFat)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DosRead1MiBHostFolder)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline reads the same file in the same 32 KiB pieces, without the PC or DOS in between.
void BM_PlainHostRead1MiB(benchmark::State& state) {
    Files& f = files();
    std::vector<char> buffer(buffer_bytes);
    std::size_t read = 0;
    for (auto _ : state) {
        std::ifstream in(f.host / "BIG.DAT", std::ios::binary);
        // A short last read sets the stream's fail state but still delivers bytes, so gcount()
        // keeps them in the total; the next read delivers none and ends the loop.
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
            read += std::size_t(in.gcount());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(read));
}
BENCHMARK(BM_PlainHostRead1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
