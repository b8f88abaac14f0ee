// The DOS names a host folder's entries are seen under.

#include "../src/host_names.hpp"

#include <gtest/gtest.h>

namespace slotdisk::dos {
namespace {

TEST(HostNames, AliasesAndCollisions) {
    struct Case {
        std::vector<std::string> host;
        std::vector<std::string> dos;  // in the same order
    };
    const Case cases[] = {
        {{"README.TXT", "readme.txt"}, {"README.TXT", "README~1.TXT"}},  // the exact name keeps it
        {{"readme.txt"}, {"README.TXT"}},
        {{"Readme.txt", "readme.TXT"}, {"README.TXT", "README~1.TXT"}},  // the first in sorted order
        {{"lowercase.txt"}, {"LOWERC~1.TXT"}},
        {{"Long Name.text"}, {"LONGNA~1.TEX"}},
        {{"a.b.c"}, {"AB~1.C"}},
        {{".profile"}, {"PROFIL~1"}},
        {{"x+y=z[1].doc"}, {"X_Y_Z_~1.DOC"}},
        // Anything but plain ASCII gets an alias, one '_' for each character.
        {{"caf\xC3\xA9 menu.txt"}, {"CAF_ME~1.TXT"}},
        {{"caf\xC3\xA9.txt"}, {"CAF_~1.TXT"}},
        {{"CAF\xC3\x89.TXT"}, {"CAF_~1.TXT"}},
        {{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"}, {"___~1.TXT"}},
        {{"caf\xE9.txt"}, {"CAF_~1.TXT"}},  // Latin-1, no UTF-8
        {{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80.\xC3\xA9xe"}, {"__~1._XE"}},
        {{"con.txt"}, {"CON~1.TXT"}},  // a device's name is no file's
        {{"lowercase2.txt", "lowercase1.txt", "LOWERC~1.TXT"}, {"LOWERC~3.TXT", "LOWERC~2.TXT", "LOWERC~1.TXT"}},
    };
    for (const auto& c : cases) {
        GivenNames given;
        EXPECT_EQ(dos_names_of(c.host, given), c.dos) << c.host.front();
    }
}

TEST(HostNames, TenAndMoreShortenTheStem) {
    std::vector<std::string> host;
    for (int i = 0; i < 11; ++i) host.push_back("document number " + std::to_string(100 + i) + ".txt");
    GivenNames given;
    const auto dos = dos_names_of(host, given);
    EXPECT_EQ(dos[0], "DOCUME~1.TXT");
    EXPECT_EQ(dos[8], "DOCUME~9.TXT");
    EXPECT_EQ(dos[9], "DOCUM~10.TXT");
    EXPECT_EQ(dos[10], "DOCUM~11.TXT");
}

// An alias stays with its file while others come and go, so that deleting
// LONGNA~1.TXT does not make the next file LONGNA~1.TXT under a DEL *.TXT.
TEST(HostNames, AnAliasStaysWithItsFile) {
    GivenNames given;
    const std::vector<std::string> first{"long name a.txt", "long name b.txt", "Readme.txt"};
    EXPECT_EQ(dos_names_of(first, given), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "README.TXT"}));
    const std::vector<std::string> after{"long name b.txt", "README.TXT", "Readme.txt", "long name 0.txt"};
    // An exact name that appears takes its name back; a new file gets a free alias.
    EXPECT_EQ(dos_names_of(after, given),
              (std::vector<std::string>{"LONGNA~2.TXT", "README.TXT", "README~1.TXT", "LONGNA~1.TXT"}));
}

}  // namespace
}  // namespace slotdisk::dos
