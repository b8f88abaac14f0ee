#pragma once
// The installer's message boxes and progress texts, as data.
//
// A box is a list of screen lines, all with the same indentation and frame
// width. The lines are kept writable: a few boxes get a value (a version, a
// drive letter, a file name) written over some of their characters before
// they are shown, and keep it for the rest of the run.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::install {

enum BoxId : std::uint8_t {
    box_welcome_install,
    box_welcome_reinstall,
    box_make_reinstall_diskette,
    box_insert_dos_install,
    box_insert_dos_reinstall,
    box_install_complete,
    box_reinstall_complete,
    box_boot_from_a,
    box_boot_from_reinstal_disk,
    box_cannot_write_a,
    box_cannot_read_a,
    box_needs_file_install,
    box_needs_file_reinstall,
    box_file_bad_install,
    box_file_bad_reinstall,
    box_needs_dos2,
    box_needs_dos2_reinstall,
    box_other_dos_install,
    box_other_dos_reinstall,
    box_usage_install,
    box_usage_reinstall,
    box_not_hard_disk,
    box_card_write_error,
    box_reinstall_format_error,
    box_system_transfer_failed,
    box_no_system_on_a,
    box_no_system_on_card,
    box_reinstall_copy_failed,
    box_compaq_warning,
    box_sformat_notice,
    box_count
};

struct BoxLine {
    enum class Kind : std::uint8_t {
        border,  // the frame's top or bottom: a row of asterisks
        text,    // framed text, padded with blanks to the frame
        notice,  // framed: our notice
        raw,     // shown as it stands, without indentation or frame
    };
    Kind kind;
    std::string_view text;
};

struct BoxTemplate {
    BoxId id;
    std::string_view name;
    std::uint8_t indent;
    std::uint8_t width;
    std::span<const BoxLine> lines;
};

// The notice line of the welcome boxes.
inline constexpr std::string_view notice_text = "(C) Slotdisk. All rights reserved.";

// Every box, in BoxId order.
std::span<const BoxTemplate> box_catalogue();

// The lines of a box as they are shown (without the line feed that precedes
// each on the screen).
using BoxLines = std::vector<std::string>;
BoxLines build_box(const BoxTemplate& layout);
std::vector<BoxLines> build_boxes();

// Writes `text` over the characters of line `line` from character
// `character` on (both counted from 1). What falls outside the line is dropped.
void write_into(BoxLines& box, int line, int character, std::string_view text);

// --- the progress screen -----------------------------------------------------------

inline constexpr std::string_view progress_marker = "++++++++";
inline constexpr std::uint8_t marker_attribute = 0x87;  // blinking light grey
inline constexpr std::uint8_t progress_attribute = 0x07;

inline constexpr std::string_view progress_transferring_system = "Transferring System to Slotdisk";
inline constexpr std::string_view progress_formatting_diskette = "Formatting Reinstall Diskette";
inline constexpr std::string_view progress_copying_to_diskette = "Copying Files to Reinstall Diskette";
inline constexpr std::string_view progress_rebooting = "Re-Booting -- DO NOT POWER OFF";
inline constexpr std::string_view progress_reformatting = "Reformatting Slotdisk";
inline constexpr std::string_view progress_copying_to_card = "Copying Files to Slotdisk";
inline constexpr std::string_view progress_copying_utilities = "Copying DOS Utilities";
inline constexpr std::string_view progress_verifying = "Verifying File Checksums";

inline constexpr std::array<std::string_view, 8> progress_texts = {
    progress_transferring_system, progress_formatting_diskette, progress_copying_to_diskette,
    progress_rebooting,           progress_reformatting,        progress_copying_to_card,
    progress_copying_utilities,   progress_verifying,
};

// Where the progress line puts its parts (columns counted from 0).
struct ProgressLayout {
    int first_marker, text, second_marker;
};
constexpr ProgressLayout progress_layout(std::string_view text) {
    const int c = 28 - int(text.size()) / 2;
    return {c, c + 10, c + 12 + int(text.size())};
}

}  // namespace slotdisk::install
