#pragma once
// The kit as delivered on the card: its program files, INSTALL.DAT with the
// byte sum of each file (computed when the card is built), and the native
// programs those files stand for.

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/kit/prepare.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace slotdisk::kit {

struct KitFile {
    std::string name;  // 8.3, upper case
    std::vector<std::uint8_t> bytes;
};

// Which build of the kit's programs the card carries: the real DOS
// programs where they are built (on our PC they run on the x86 emulator),
// or native stand-ins for all of them, so a test can play one script
// against both builds.
enum class KitBuild { real, native };

// The kit's files other than INSTALL.DAT.
std::vector<KitFile> kit_files(KitBuild build = KitBuild::real);
// INSTALL.DAT for `files`: one "C:NAME.EXT   SUM" line each, the name in
// columns 3 to 14 and the sum in hexadecimal from column 18.
std::string install_dat(std::span<const KitFile> files);
// Everything the card carries for the kit, INSTALL.DAT last.
std::vector<KitFile> delivered_files(KitBuild build = KitBuild::real);


// The menu data as delivered: a header record and sixteen selections, each
// with "C:" and "CHDIR\SUBn" as its first two command lines and the prompt
// flag "N".
std::vector<std::uint8_t> delivered_menu_data();
// sdm3.dif as delivered: the drive letter of every "C:" line for C, D, E and F.
std::string delivered_menu_patches();

// INSTALL, RETOOL and the other kit programs, for a booted DOS.
void register_kit_programs(dos::ProgramRegistry& registry);

}  // namespace slotdisk::kit
