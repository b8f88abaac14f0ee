// RETOOL as a program: on a host folder as C:, with the command processor
// on a diskette in A for its COPY and DEL.
#include "slotdisk/retool/retool.hpp"

#include "literal_patterns.hpp"

#include "slotdisk/dosutil/dos_boot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>

namespace slotdisk::retool {
namespace {

namespace fs = std::filesystem;

// 22h fills the wild cards; it is no jump opcode and starts neither pattern, so it adds no match
// of its own.
std::vector<std::uint8_t> instance(std::span<const std::uint16_t> pattern) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t w : pattern)
        if (w != end_of_pattern) out.push_back(w == any_byte ? 0x22 : std::uint8_t(w));
    return out;
}

class RetoolRun : public ::testing::Test {
protected:
    RetoolRun() {
        // Process id and test name keep runs at the same time apart; leftovers under the same name
        // are cleared first.
        folder = fs::temp_directory_path() / ("retool-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~RetoolRun() override { fs::remove_all(folder); }

    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before DOS opens it; an existing file is replaced.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             std::streamsize(bytes.size()));
    }
    // A missing file reads as empty, so absence is tested with fs::exists.
    std::vector<std::uint8_t> get(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Runs RETOOL with C: current; returns its exit code.
    int run() {
        MachineConfig machine;
        machine.floppy_drives = 1;
        Pc pc(machine, std::make_unique<SimulatedClock>());
        dosutil::insert_dos_diskette(pc, 0, dosutil::default_flavour());
        pc.machine().power_on();
        const auto dos =
            dosutil::make_dos(pc, {.current_drive = 2, .host_drives = {{'C', folder}}, .programs = {register_retool}});
        // DOS sets its vectors as it starts: the fault goes in as RETOOL begins.
        dos->programs().add("FAULTY", [this](dos::Process& p) {
            fail_on_the_copy(p.machine());
            system::System system(p);
            return retool_main(system);
        });
        const int code = dos->start(fail_read || fail_write || garble_copy ? "FAULTY" : "RETOOL");
        screen = pc.video().screen_text();
        return code;
    }

    // Fails the n-th read or write (from 1) on the copy RETOOL opens for
    // patching, as DOS fails a call after a disk fault.
    void fail_on_the_copy(Machine& m) {
        const FarPtr dos = m.vector(0x21);
        m.set_vector(0x21, m.add_native("fault on the copy", [this, &m, dos, handle = std::optional<std::uint16_t>(),
                                                               made = std::optional<std::uint16_t>(), reads = 0,
                                                               writes = 0](Regs& r) mutable {
            const std::uint8_t ah = r.ah();
            const bool on_copy = handle && r.bx == *handle;
            // COPY's first write into the copy it makes, one byte changed.
            if (garble_copy && ah == 0x40 && made && r.bx == *made && r.cx > 0) {
                const FarPtr at{r.ds, r.dx};
                m.memory().write8(at, std::uint8_t(m.memory().read8(at) ^ 0xFF));
                made.reset();
            }
            if (ah == 0x3C) {
                m.call_handler(dos, r);
                if (!r.carry()) made = r.ax;
                return;
            }
            if (on_copy && ((ah == 0x3F && ++reads == fail_read) || (ah == 0x40 && ++writes == fail_write))) {
                r.ax = ah == 0x3F ? 0x1E : 0x1D;
                r.set_carry(true);
                return;
            }
            const bool opens_for_writing = ah == 0x3D && (r.al() & 3) == 2;
            m.call_handler(dos, r);
            if (opens_for_writing && !r.carry()) handle = r.ax;
            if (ah == 0x3E && on_copy) handle.reset();
        }));
    }

    fs::path folder;
    std::string screen;
    int fail_read = 0, fail_write = 0;
    bool garble_copy = false;
};

TEST_F(RetoolRun, PatchesBothComparisonsInACopy) {
    // 300 bytes add up to at most 76500, below known_format_sum (79192h, 496018), so the pattern
    // search alone makes the patches.
    std::vector<std::uint8_t> format(300, 0x90);
    auto p1 = instance(test::literal_pattern_1), p2 = instance(test::literal_pattern_2);
    std::copy(p1.begin(), p1.end(), format.begin() + 40);
    std::copy(p2.begin(), p2.end(), format.begin() + 200);
    put("FORMAT.COM", format);
    EXPECT_EQ(run(), 0);
    const auto copy = get("SFORMAT.COM");
    ASSERT_EQ(copy.size(), format.size());
    EXPECT_EQ(copy[40 + 12], 0x73);
    EXPECT_EQ(copy[200 + 18], 0x77);
    EXPECT_EQ(get("FORMAT.COM"), format);
    EXPECT_NE(screen.find("Format Patch Utility Version 1.0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("The file SFORMAT.COM has been created on Slotdisk."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Use the DOS FORMAT command to format floppies."), std::string::npos) << screen;
}

// 7Fh, FFh and D0h start neither pattern, so success comes from the fixed patch alone. 3903 bytes
// reach past offset 3043, where the second run ends, so the copy keeps its length.
TEST_F(RetoolRun, TheKnownFormatGetsTheFixedPatchEvenWithoutPatterns) {
    // 3900 x 7Fh + 2 x FFh + D0h sums to 79192h.
    std::vector<std::uint8_t> format(3903, 0x7F);
    format[3900] = format[3901] = 0xFF;
    format[3902] = 0xD0;
    ASSERT_EQ(std::accumulate(format.begin(), format.end(), 0u), known_format_sum);
    put("FORMAT.COM", format);
    EXPECT_EQ(run(), 0);
    const auto copy = get("SFORMAT.COM");
    ASSERT_EQ(copy.size(), format.size());
    EXPECT_EQ(copy[543], 0xE8);
    EXPECT_EQ(copy[3043], 0xC3);
    EXPECT_NE(screen.find("has been created on Slotdisk."), std::string::npos) << screen;
}

TEST_F(RetoolRun, UnknownOrEmptyFormatLeavesNoCopy) {
    for (std::size_t size : {std::size_t{500}, std::size_t{0}}) {
        put("FORMAT.COM", std::vector<std::uint8_t>(size, 0x90));
        // Not even one an earlier run made.
        put("SFORMAT.COM", std::vector<std::uint8_t>(size, 0x77));
        EXPECT_EQ(run(), 0) << size;
        EXPECT_FALSE(fs::exists(folder / "SFORMAT.COM")) << size;
        EXPECT_FALSE(fs::exists(folder / "SFORMAT.$$$")) << size;
        EXPECT_NE(screen.find("Your FORMAT command is not on our list of files"), std::string::npos) << screen;
        EXPECT_NE(screen.find("requiring a patch.  No patch was performed."), std::string::npos) << screen;
    }
}

TEST_F(RetoolRun, MissingFormatEndsWithCodeOne) {
    // COPY finds no source, so there is no copy to sum and open.
    EXPECT_EQ(run(), 1);
    EXPECT_NE(screen.find("Error -- Unable to find FORMAT.COM"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(folder / "SFORMAT.COM"));
}

// A fault part-way through the patching is no end of the file: the run
// ends with code 1 and leaves no SFORMAT.COM, patched in part or not at all.
TEST_F(RetoolRun, AFaultWhilePatchingLeavesNoCopy) {
    std::vector<std::uint8_t> format(3000, 0x90);
    auto p1 = instance(test::literal_pattern_1), p2 = instance(test::literal_pattern_2);
    std::copy(p1.begin(), p1.end(), format.begin() + 40);     // in the first 512 bytes read
    std::copy(p2.begin(), p2.end(), format.begin() + 2000);   // in the fourth, after pattern 1's patch
    struct Case {
        std::string_view name;
        int read, write;
        std::string_view message;
    } cases[] = {
        {"read fault in the first pattern's search", 1, 0, "Error -- Unable to find FORMAT.COM"},
        {"read fault in the second pattern's search, after a patch", 3, 0, "Error -- Unable to find FORMAT.COM"},
        {"the first patch write fails", 0, 1, "Error -- Unable to write SFORMAT.COM"},
        {"the second patch write fails", 0, 2, "Error -- Unable to write SFORMAT.COM"},
    };
    for (const auto& c : cases) {
        put("FORMAT.COM", format);
        fail_read = c.read;
        fail_write = c.write;
        EXPECT_EQ(run(), 1) << c.name;
        EXPECT_FALSE(fs::exists(folder / "SFORMAT.COM")) << c.name;
        EXPECT_FALSE(fs::exists(folder / "SFORMAT.$$$")) << c.name;
        EXPECT_EQ(screen.find("has been created"), std::string::npos) << c.name << screen;
        EXPECT_NE(screen.find(c.message), std::string::npos) << c.name << screen;
        EXPECT_EQ(get("FORMAT.COM"), format) << c.name;
    }
    // A copy whose bytes are not FORMAT.COM's (a read DOS let pass) is no
    // copy of it: nothing is patched and nothing kept.
    fail_read = fail_write = 0;
    garble_copy = true;
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(fs::exists(folder / "SFORMAT.COM"));
    EXPECT_FALSE(fs::exists(folder / "SFORMAT.$$$"));
    EXPECT_NE(screen.find("Error -- Unable to find FORMAT.COM"), std::string::npos) << screen;
    garble_copy = false;
    // Without a fault the same file gets both patches.
    fail_read = fail_write = 0;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(get("SFORMAT.COM").at(2000 + 18), 0x77);
}

}  // namespace
}  // namespace slotdisk::retool
