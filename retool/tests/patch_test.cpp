#include "slotdisk/retool/retool.hpp"

#include "literal_patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace slotdisk::retool {
namespace {

using test::literal_pattern_1;
using test::literal_pattern_2;

class MemoryFile final : public PatchFile {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    int read_byte() override {
        if (pos >= bytes.size()) return end_of_file;
        return bytes[pos++];
    }
    bool seek(std::uint32_t offset) override {
        pos = offset;
        return true;
    }
    bool write(std::span<const std::uint8_t> in) override {
        if (pos + in.size() > bytes.size()) bytes.resize(pos + in.size());
        std::copy(in.begin(), in.end(), bytes.begin() + std::ptrdiff_t(pos));
        pos += in.size();
        return true;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// A concrete instance of a pattern, wild cards filled with `fill`.
std::vector<std::uint8_t> instance(std::span<const std::uint16_t> pattern, std::uint8_t fill = 0x11) {
    std::vector<std::uint8_t> out;
    // The end mark is dropped, so the 24 entries of pattern 1 give 23 bytes.
    for (std::uint16_t w : pattern)
        if (w != end_of_pattern) out.push_back(w == any_byte ? fill : std::uint8_t(w));
    return out;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 90h starts neither pattern, so filler cannot begin an attempt that would use up the bytes behind
// it.
std::vector<std::uint8_t> filler(std::size_t n) { return std::vector<std::uint8_t>(n, 0x90); }

TEST(Retool, PatternsAreTheComparisonsWordForWord) {
    EXPECT_EQ(pattern_1, literal_pattern_1);
    EXPECT_EQ(pattern_2, literal_pattern_2);
    EXPECT_EQ(instance(literal_pattern_1).size(), 23u);
    EXPECT_EQ(instance(literal_pattern_2).size(), 26u);
}

TEST(Retool, EachPatternRewritesOnlyItsJumpByte) {
    struct Case {
        const char* name;
        std::span<const std::uint16_t> pattern;  // what RETOOL searches with
        std::span<const std::uint16_t> bytes;    // what the file holds
        // Index from the pattern's start; with p = 100 the two jumps lie at 112 and 118.
        std::size_t jump;
        std::uint8_t after;
    };
    const Case cases[] = {{"pattern 1", pattern_1, literal_pattern_1, 12, 0x73},
                          {"pattern 2", pattern_2, literal_pattern_2, 18, 0x77}};
    for (const auto& c : cases) {
        const std::size_t p = 100;
        MemoryFile f(join({filler(p), instance(c.bytes), filler(50)}));
        const auto before = f.bytes;
        EXPECT_EQ(patch_patterns(f, c.pattern), 1) << c.name;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (i != p + c.jump) {
                EXPECT_EQ(f.bytes[i], before[i]) << c.name << " byte " << i;
            }
        EXPECT_EQ(f.bytes[p + c.jump], c.after) << c.name;
        // Patched, the pattern no longer matches.
        EXPECT_EQ(patch_patterns(f, c.pattern), 0) << c.name;
    }
}

TEST(Retool, OnlyTheFirstOccurrenceIsPatched) {
    MemoryFile f(join({instance(literal_pattern_1), filler(10), instance(literal_pattern_1)}));
    EXPECT_EQ(patch_patterns(f, pattern_1), 1);
    EXPECT_EQ(f.bytes[12], 0x73);
    // The second copy starts at 33, so its jump is at 45; the call returned after its first write.
    EXPECT_EQ(f.bytes[23 + 10 + 12], 0x7D);
}

TEST(Retool, AFailedAttemptIsNotLookedAtAgain) {
    // 3D 00 00 then a real match starting at the second 3D inside the attempt:
    // the attempt fails at the byte after "3D 00 00 3D", so the match is missed.
    auto real = instance(literal_pattern_1);
    MemoryFile f(join({{0x3D, 0x00, 0x00}, real}));
    // Offset 3 holds 3Dh where 75h is wanted. That byte is used up, the search goes on at offset
    // 4, and no 3Dh follows.
    EXPECT_EQ(patch_patterns(f, pattern_1), 0);
    // With one byte between them the match starts after the failing byte and is found.
    MemoryFile g(join({{0x3D, 0x01}, real}));
    EXPECT_EQ(patch_patterns(g, pattern_1), 1);
}

TEST(Retool, APatternCutOffByTheEndChangesNothing) {
    auto cut = instance(literal_pattern_2);
    // 23 of 26 bytes remain, so the jump at index 18 is found and remembered, yet the write waits
    // for the whole pattern.
    cut.resize(cut.size() - 3);
    MemoryFile f(join({filler(5), cut}));
    const auto before = f.bytes;
    EXPECT_EQ(patch_patterns(f, pattern_2), 0);
    EXPECT_EQ(f.bytes, before);
    MemoryFile empty({});
    EXPECT_EQ(patch_patterns(empty, pattern_1), 0);
}

TEST(Retool, FixedPatchWritesBothRuns) {
    MemoryFile f(filler(4000));
    apply_fixed_patch(f);
    EXPECT_EQ((std::vector<std::uint8_t>(f.bytes.begin() + 543, f.bytes.begin() + 546)),
              (std::vector<std::uint8_t>{0xE8, 0xBB, 0x09}));
    EXPECT_EQ((std::vector<std::uint8_t>(f.bytes.begin() + 3034, f.bytes.begin() + 3044)),
              (std::vector<std::uint8_t>{0x0D, 0x0A, 0x24, 0x53, 0x43, 0xE8, 0x54, 0xF6, 0x5B, 0xC3}));
    // The bytes just before the first run and just after the second keep the filler.
    EXPECT_EQ(f.bytes[542], 0x90);
    EXPECT_EQ(f.bytes[3044], 0x90);
}

}  // namespace
}  // namespace slotdisk::retool
