#pragma once
// Everything the installer keeps for the whole run, in one place.

#include "slotdisk/install/boot_images.hpp"
#include "slotdisk/install/screens.hpp"
#include "slotdisk/machine/memory.hpp"
#include "slotdisk/system/system.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace slotdisk::install {

// Command texts in which an "x" stands for a drive letter. The letters are
// filled in place and the texts keep every change for the rest of the run.
struct CommandTemplates {
    std::string sys = "sys x:";
    std::string install = "install x +";
    std::string prepare = "prepare x";
    std::string sformat = "sformat x: <temp";
    std::string sformat_file = "SFORMAT.COM";
    std::string copy_sformat = "copy sformat.com a:";
    // The DOS system files under both names, with their drive letter first.
    std::string ibmbio = "x:ibmbio.com";
    std::string io_sys = "x:io.sys";
    std::string ibmdos = "x:ibmdos.com";
    std::string msdos_sys = "x:msdos.sys";
    std::string ren_bios = "ren x:ibmbio.com io.sys";
    std::string ren_dos = "ren x:ibmdos.com msdos.sys";

    // The card letter (lower case) into "sys x:", "install x +", "prepare x"
    // and "sformat x: <temp".
    void fill_card_letter(char letter);
    // The drive letter into the four system-file names.
    void fill_system_letter(char letter);
    // The plain FORMAT instead of SFORMAT, for the rest of the run.
    void use_plain_format();
    // Only "sformat x: <temp" and "SFORMAT.COM": what a reinstallation switches.
    void use_plain_format_without_copy();
};

// The card's parameters as BIOS disk service 08h returned them.
struct CardGeometry {
    std::uint8_t dh = 0;   // highest head number
    std::uint16_t cx = 0;  // highest cylinder and sector numbers
};

// Every disk fault DOS reported through INT 24h while the installer ran,
// its children's included: a check that met one proves nothing.
using system::FaultLog;

struct InstallerState {
    // --- the command line ---------------------------------------------------------
    std::vector<std::string> words;  // lower case
    std::uint16_t reinstall_mode = 0;
    std::uint16_t debug_mode = 0;
    std::uint16_t second_phase = 0;

    // --- the machine ---------------------------------------------------------------
    std::uint16_t break_flag = 0;
    std::uint16_t major_dos_version = 0;
    std::uint16_t floppy_letters = 2;
    char card_letter = 0;  // 0 when there is no first word
    std::int16_t card_index = 0;
    std::uint16_t card_bios_drive = 0;
    std::uint16_t hard_drive_count = 0;
    CardGeometry card_geometry;
    std::string version_text = "3.0";

    // --- interrupt vectors -------------------------------------------------------------
    FarPtr saved_video_vector{};
    FarPtr silent_video_vector{};
    FarPtr saved_break_vector{};   // INT 1Bh
    FarPtr saved_ctrl_c_vector{};  // INT 23h
    FarPtr saved_critical_error_vector{};  // INT 24h, taken over while children run muted
    bool video_vectors_kept = false;
    bool critical_error_vector_kept = false;
    bool break_vectors_kept = false;
    FaultLog faults;

    // --- child programs -------------------------------------------------------------------
    char current_drive_letter = 'A';
    std::uint16_t sformat_used = 0;
    CommandTemplates command_templates;

    // --- the card's boot records, fitted to its geometry before each write ---------
    SectorImage master_boot_image = install::master_boot_image();
    SectorImage placeholder_boot_image = install::placeholder_boot_image();

    // --- screens ---------------------------------------------------------------------------
    // Each box is built when first wanted and keeps what is written into it;
    // all of them at once would not leave a real DOS program room.
    std::vector<BoxLines> boxes = std::vector<BoxLines>(box_catalogue().size());
    BoxLines& box(BoxId id) {
        if (boxes[id].empty()) boxes[id] = build_box(box_catalogue()[id]);
        return boxes[id];
    }
};

}  // namespace slotdisk::install
