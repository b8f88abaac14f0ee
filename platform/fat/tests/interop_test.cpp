// Images we write must satisfy fsck.fat and mtools; images they write, we read.
#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"
#include "test_device.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace slotdisk::fat {
namespace {

namespace fs = std::filesystem;
using testing::pattern_bytes;
using testing::VectorDevice;
using Model = std::map<std::string, std::vector<std::uint8_t>>;  // "SUB/NAME.EXT" -> contents

// The card: a 615x4x17 fixed disk, one FAT16 partition from sector 17 to the end.
constexpr std::uint32_t card_sectors = 615 * 4 * 17;
// One track of 17 sectors lies before the partition, with the partition table in sector 0. In
// bytes the partition starts at 17 * 512 = 8704.
constexpr std::uint32_t part_start = 17;
// 41820 - 17 = 41803 sectors, about 20.4 MiB.
constexpr std::uint32_t part_sectors = card_sectors - part_start;

std::string find_tool(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        // An empty PATH element has end == start and is skipped, so a tool is not looked up
        // relative to the current directory. With PATH unset the string begins with ':' and the
        // first round does just this.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// The status stays -1 when the tool could not be started or was ended by a signal; otherwise it is
// the exit code. The output holds stdout and stderr together.
struct ToolRun {
    int status = -1;
    std::string output;
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// the tool's exit status before comparing contents.
std::vector<std::uint8_t> load(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncation matters because in.bin is reused: without it the 7000-byte file written after the
// 300000-byte one would keep the old tail.
void save(const fs::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The disk must hold at least one sector. With 4 heads of 17 sectors, LBA 17 is cylinder 0, head
// 1, sector 1.
void write_mbr(std::vector<std::uint8_t>& disk) {
    // FAT16 under 32 MiB
    disk::write_partition_entry(disk, 0, disk::partition_spanning(part_start, part_sectors, 0x04, 4, 17));
    disk::put_boot_signature(disk);
}

// Each test gets its own scratch directory and a Model as the reference. One side fills an image
// while the model is updated in step, then the other side reads the image and is compared with the
// model.
class Interop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"mcopy", "mdir", "mmd", "mdel", "mkfs.fat", "fsck.fat"}) {
            tools[t] = find_tool(t);
            // A fatal failure in SetUp keeps the test body from running, so an absent tool fails
            // the test instead of passing it silently.
            ASSERT_FALSE(tools[t].empty()) << t << " is needed for this test";
        }
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep parallel runs apart; remove_all below clears what an
        // earlier failed run with the same id left behind.
        dir = fs::temp_directory_path() / ("slotdisk-fat-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        save(dir / "mtoolsrc", {});
    }
    void TearDown() override {
        // After a failure the directory stays, so the images can be examined by hand.
        if (!HasFailure()) fs::remove_all(dir);
    }

    // The arguments go to a shell as they stand: callers put single quotes around paths, and those
    // paths must not contain a single quote themselves.
    ToolRun run(const std::string& tool, const std::string& args) {
        std::string cmd = "MTOOLS_SKIP_CHECK=1 MTOOLSRC='" + (dir / "mtoolsrc").string() + "' '" + tools[tool] +
                          "' " + args + " 2>&1";
        ToolRun r;
        FILE* p = popen(cmd.c_str(), "r");
        // The default status of -1 reports the failed start.
        if (!p) return r;
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
        // The pipe is read to its end first, so a tool with much output can neither block on a
        // full pipe nor be cut off by an early close.
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // What we write: files of several sizes, nested directories, deletes and renames.
    void populate(FatVolume& vol, Model& model) {
        // ASSERT leaves only this lambda, or only populate itself, so the tests must ask
        // HasFatalFailure() after the call. Paths use '\\' for the volume and '/' in the model,
        // which is the form mtools takes.
        auto put = [&](const std::string& path, std::size_t size, unsigned seed) {
            auto data = pattern_bytes(size, seed);
            ASSERT_TRUE(vol.write_file(path, data)) << path;
            std::string key = path;
            std::replace(key.begin(), key.end(), '\\', '/');
            model[key] = data;
        };
        // expect_tools_read looks for this very label.
        ASSERT_TRUE(vol.set_label("INTEROP"));
        put("EMPTY.TXT", 0, 1);
        put("ONE.BIN", 1, 2);
        put("SECTOR.BIN", 512, 3);
        put("SMALL.TXT", 5000, 4);
        // On the diskette this takes 586 one-sector clusters. FAT12 entry 341 starts at bit 12 *
        // 341 = 4092, so its bits lie in bytes 511 and 512, in two different FAT sectors.
        put("BIG.BIN", 300000, 5);  // runs past FAT12 entries that straddle FAT sectors
        ASSERT_TRUE(vol.make_directory("SUB"));
        ASSERT_TRUE(vol.make_directory("SUB\\DEEP"));
        ASSERT_TRUE(vol.make_directory("GONE"));
        put("SUB\\A.TXT", 7000, 6);
        put("SUB\\DEEP\\B.BIN", 20000, 7);
        // With B.BIN, "." and ".." this makes 43 entries of 32 bytes, or 1376 bytes: three
        // clusters on the diskette, but one 2048-byte cluster on the partition.
        for (int i = 0; i < 40; ++i) put("SUB\\DEEP\\N" + std::to_string(i) + ".DAT", 100u * i, 10 + i);
        put("DEL.TXT", 9000, 8);
        // Leaves a deleted entry and a freed chain behind, which the tools must neither list nor
        // report as lost.
        ASSERT_TRUE(vol.remove("DEL.TXT"));
        model.erase("DEL.TXT");
        put("REN.TXT", 1500, 9);
        ASSERT_TRUE(vol.rename("REN.TXT", "SUB\\MOVED.TXT"));
        model["SUB/MOVED.TXT"] = model["REN.TXT"];
        model.erase("REN.TXT");
        // Moves a filled directory from SUB to the root, so its ".." entry has to change as well
        // as its name.
        ASSERT_TRUE(vol.rename("SUB\\DEEP", "DEEPER"));
        // Re-keys the moved files, as in SUB/DEEP/N7.DAT to DEEPER/N7.DAT; the prefix is 9
        // characters long. Inserting leaves map iterators valid, and "DEEPER/" sorts before
        // "SUB/", so new keys land behind the iterator and are not visited again.
        for (auto it = model.begin(); it != model.end();) {
            if (it->first.rfind("SUB/DEEP/", 0) == 0) {
                model["DEEPER/" + it->first.substr(9)] = it->second;
                it = model.erase(it);
            } else {
                ++it;
            }
        }
        ASSERT_TRUE(vol.remove_directory("GONE"));
        // Rewrite the middle of a file and shorten another.
        auto h = vol.open("SMALL.TXT", OpenMode::read_write);
        ASSERT_TRUE(h);
        // Replaces bytes 1000 to 3999 of 5000, so the size must stay as it was.
        ASSERT_TRUE(vol.seek(*h, 1000));
        auto mid = pattern_bytes(3000, 99);
        ASSERT_TRUE(vol.write(*h, mid));
        std::copy(mid.begin(), mid.end(), model["SMALL.TXT"].begin() + 1000);
        ASSERT_TRUE(vol.close(*h));
        // Opening for write keeps the contents; the cut comes from truncate at the current
        // position. From 7000 to 2100 bytes the chain shrinks from 14 to 5 clusters on the
        // diskette and from 4 to 2 on the partition.
        h = vol.open("SUB\\A.TXT", OpenMode::write);
        ASSERT_TRUE(h);
        ASSERT_TRUE(vol.seek(*h, 2100));
        ASSERT_TRUE(vol.truncate(*h));
        model["SUB/A.TXT"].resize(2100);
        ASSERT_TRUE(vol.close(*h));
    }

    void expect_fsck_clean(const fs::path& image) {
        // With -n fsck.fat only checks and leaves the image alone; it exits non-zero when it finds
        // errors.
        auto r = run("fsck.fat", "-n '" + image.string() + "'");
        EXPECT_EQ(r.status, 0) << r.output;
    }

    // mdir shows every file of the model and no other; mcopy gives each byte for byte.
    void expect_tools_read(const std::string& target, const Model& model) {
        // The options list recursively with one full path per line, where directories end in '/'.
        // Equal counts plus a successful copy of each model file rule out extra files.
        auto listing = run("mdir", "-/ -b -i '" + target + "' ::/");
        ASSERT_EQ(listing.status, 0) << listing.output;
        std::size_t files = 0;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.back() != '/') ++files;
        EXPECT_EQ(files, model.size()) << listing.output;
        for (const auto& [path, data] : model) {
            fs::path out = dir / "out.bin";
            // Without this, a copy that wrote nothing could be compared with the previous file's
            // output.
            fs::remove(out);
            auto r = run("mcopy", "-n -i '" + target + "' '::/" + path + "' '" + out.string() + "'");
            ASSERT_EQ(r.status, 0) << path << ": " << r.output;
            EXPECT_EQ(load(out), data) << path;
        }
        // The bare listing above carries no label, so a normal one is needed.
        auto label = run("mdir", "-i '" + target + "' ::/");
        EXPECT_NE(label.output.find("INTEROP"), std::string::npos) << label.output;
    }

    // Copies host files in with mtools, building the model of what should be there.
    void tools_populate(const std::string& target, Model& model) {
        // The parent comes first, because mmd creates the directories in the order given.
        ASSERT_EQ(run("mmd", "-i '" + target + "' ::/SUB ::/SUB/DEEP").status, 0);
        struct F { const char* path; std::size_t size; };
        unsigned seed = 50;
        for (auto f : {F{"EMPTY.TXT", 0}, F{"ONE.BIN", 1}, F{"S513.BIN", 513}, F{"BIG.BIN", 300000},
                       F{"SUB/A.TXT", 7000}, F{"SUB/DEEP/B.BIN", 40000}, F{"DEL.TXT", 5000}}) {
            // A new seed for each file makes swapped or crossed chains show up as wrong contents.
            auto data = pattern_bytes(f.size, seed++);
            save(dir / "in.bin", data);
            auto r = run("mcopy", "-i '" + target + "' '" + (dir / "in.bin").string() + "' '::/" + f.path + "'");
            ASSERT_EQ(r.status, 0) << r.output;
            model[f.path] = data;
        }
        ASSERT_EQ(run("mdel", "-i '" + target + "' ::/DEL.TXT").status, 0);
        model.erase("DEL.TXT");
        // Lower-case and long names: we see their short names.
        auto lower = pattern_bytes(1234, 70), longer = pattern_bytes(2345, 71);
        save(dir / "lower.txt", lower);
        save(dir / "LongName.Text", longer);
        ASSERT_EQ(run("mcopy", "-i '" + target + "' '" + (dir / "lower.txt").string() + "' ::/").status, 0);
        ASSERT_EQ(run("mcopy", "-i '" + target + "' '" + (dir / "LongName.Text").string() + "' ::/SUB/").status, 0);
        model["LOWER.TXT"] = lower;
        // The four-letter extension does not fit 8.3, so mtools makes an alias: the base is cut to
        // six characters to leave room for "~1", and the extension to three.
        model["SUB/LONGNA~1.TEX"] = longer;
    }

    // Walks the tree with a stack of directories still to list, reading each file on the way.
    // Equal sizes and a lookup of each model path then show that both sets are the same.
    void expect_we_read(FatVolume& vol, const Model& model) {
        Model seen;
        std::vector<std::string> dirs{""};
        while (!dirs.empty()) {
            // Must be a copy, since pop_back destroys the element.
            auto d = dirs.back();
            dirs.pop_back();
            auto listing = vol.list(d.empty() ? "\\" : d);
            ASSERT_TRUE(listing) << d;
            for (auto& e : *listing) {
                // Following "." or ".." would keep the walk going round in circles.
                if (e.name.bytes[0] == '.' || e.is_label()) continue;
                std::string path = d.empty() ? e.display_name() : d + "/" + e.display_name();
                if (e.is_directory()) {
                    dirs.push_back(path);
                    continue;
                }
                auto data = vol.read_file(path);
                ASSERT_TRUE(data) << path << ": " << to_string(data.error());
                seen[path] = *data;
            }
        }
        EXPECT_EQ(seen.size(), model.size());
        for (const auto& [path, data] : model) {
            ASSERT_TRUE(seen.count(path)) << path;
            EXPECT_EQ(seen[path], data) << path;
        }
    }

    std::map<std::string, std::string> tools;
    fs::path dir;
};

TEST_F(Interop, OurFat12DisketteIsCleanAndReadable) {
    VectorDevice dev(2880);
    ASSERT_TRUE(make_file_system(dev));
    auto vol = FatVolume::mount(dev);
    ASSERT_TRUE(vol);
    Model model;
    populate(*vol, model);
    ASSERT_FALSE(HasFatalFailure());
    fs::path image = dir / "a.img";
    // The volume is still mounted here, so a change it held back in memory would be absent from
    // the image and show up in the checks.
    save(image, dev.bytes);
    expect_fsck_clean(image);
    expect_tools_read(image.string(), model);
}

TEST_F(Interop, OurFat16PartitionIsCleanAndReadable) {
    VectorDevice card(card_sectors);
    write_mbr(card.bytes);
    disk::Partition part(card, part_start, part_sectors);
    FormatOptions o;
    // The boot sector records how many sectors precede the volume, so this must equal the
    // partition's start.
    o.hidden_sectors = part_start;
    o.sectors_per_track = 17;
    o.heads = 4;
    auto info = make_file_system(part, o);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->type, FatType::fat16);
    auto vol = FatVolume::mount(part);
    ASSERT_TRUE(vol);
    Model model;
    populate(*vol, model);
    ASSERT_FALSE(HasFatalFailure());
    fs::path image = dir / "card.img";
    save(image, card.bytes);
    // fsck.fat gets the partition cut out as a file of its own, while mtools reads the whole card
    // with the byte offset 8704 after "@@".
    save(dir / "part.img", std::span(card.bytes).subspan(part_start * 512));
    expect_fsck_clean(dir / "part.img");
    expect_tools_read(image.string() + "@@" + std::to_string(part_start * 512), model);
}

TEST_F(Interop, WeReadAndExtendAToolMadeDiskette) {
    fs::path image = dir / "tools.img";
    // The size is in KiB, so 1440 gives 2880 sectors; -C creates the image file.
    auto mk = run("mkfs.fat", "-C -F 12 -n TOOLS '" + image.string() + "' 1440");
    ASSERT_EQ(mk.status, 0) << mk.output;
    Model model;
    tools_populate(image.string(), model);
    ASSERT_FALSE(HasFatalFailure());

    VectorDevice dev(load(image));
    auto vol = FatVolume::mount(dev);
    ASSERT_TRUE(vol);
    EXPECT_EQ(vol->info().type, FatType::fat12);
    expect_we_read(*vol, model);
    EXPECT_EQ(*vol->label(), "TOOLS");

    // Our changes on their image stay clean, long-name parts included.
    ASSERT_TRUE(vol->remove("SUB\\LONGNA~1.TEX"));
    ASSERT_TRUE(vol->rename("LOWER.TXT", "SUB\\DEEP\\LOWER.TXT"));
    ASSERT_TRUE(vol->write_file("SUB\\NEW.BIN", pattern_bytes(30000, 80)));
    save(image, dev.bytes);
    expect_fsck_clean(image);
    auto r = run("mcopy", "-n -i '" + image.string() + "' ::/SUB/NEW.BIN '" + (dir / "new.bin").string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(load(dir / "new.bin"), pattern_bytes(30000, 80));
}

TEST_F(Interop, WeReadAToolMadeFat16Partition) {
    fs::path image = dir / "card.img";
    std::vector<std::uint8_t> blank(std::size_t{card_sectors} * 512, 0);
    write_mbr(blank);
    save(image, blank);
    // mkfs.fat takes the offset in sectors (17), where mtools below wants bytes (8704). Its size
    // is in KiB: 41803 / 2 rounds down to 20901, so the volume ends one sector before the
    // partition does.
    auto mk = run("mkfs.fat", "-F 16 --offset=" + std::to_string(part_start) + " -h " + std::to_string(part_start) +
                                  " -g 4/17 '" + image.string() + "' " + std::to_string(part_sectors / 2));
    ASSERT_EQ(mk.status, 0) << mk.output;
    Model model;
    std::string target = image.string() + "@@" + std::to_string(part_start * 512);
    tools_populate(target, model);
    ASSERT_FALSE(HasFatalFailure());

    VectorDevice card(load(image));
    disk::Partition part(card, part_start, part_sectors);
    auto vol = FatVolume::mount(part);
    ASSERT_TRUE(vol) << to_string(vol.error());
    EXPECT_EQ(vol->info().type, FatType::fat16);
    EXPECT_EQ(vol->info().hidden_sectors, part_start);
    expect_we_read(*vol, model);
}

}  // namespace
}  // namespace slotdisk::fat
