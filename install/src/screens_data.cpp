/*
 * Holds the wording and measurements of the installer's message boxes as constant tables and turns
 * them into rows of characters. Each box is an array of rows, and the catalogue pairs it with an
 * id, an indent and a width. From these build_box adds stars and padding, and build_boxes does so
 * for the whole catalogue in order. The results are strings the caller owns, so write_into can put
 * text such as a file name over them while the tables stay unchanged. It counts lines and columns
 * in the built rows, so rewording or re-indenting a box can move the places to fill.
 */
#include "slotdisk/install/screens.hpp"

#include <algorithm>

namespace slotdisk::install {
namespace {

using Kind = BoxLine::Kind;

// Carries no text, because build_box makes the row of stars from the width in the catalogue. One
// constant therefore serves boxes of every width.
constexpr BoxLine border{Kind::border, {}};
constexpr BoxLine blank{Kind::text, {}};
// Marks where build_box puts notice_text, so that wording is kept in one place and not repeated in
// the welcome boxes.
constexpr BoxLine notice{Kind::notice, {}};
// Keeps only a view of the text. That holds for the string literals used here, which last as long
// as the program; a temporary string would leave the view dangling.
constexpr BoxLine t(std::string_view text) { return {Kind::text, text}; }

// For raw rows, which get neither indent nor stars from build_box. The length matches a full row
// of the one box that uses it, reinstall_complete: indent 7 plus width 66.
constexpr std::string_view blanks_73 =
    "                                                                         ";

constexpr BoxLine welcome_install[] = {
    border,
    blank,
    t("       --------  Slotdisk Installation Ver ###  --------"),
    blank,
    notice,
    blank,
    blank,
    t("  Welcome to the 'hands-off' Slotdisk Installation Procedure."),
    blank,
    t("  We will install the Slotdisk in your system for you.  This"),
    t("  will take less than 15 minutes to complete.  We will tell"),
    t("  you exactly what to do and prompt you when we need your"),
    t("  assistance.  Otherwise the 'Slotdisk hands-off' installation"),
    t("  procedure will run by itself.  Just sit back and watch us"),
    t("  work for you."),
    blank,
    t("  The diskette in drive A must contain a complete set of"),
    t("  DOS utilities, and must remain in drive A: until we prompt"),
    t("  you to remove it."),
    blank,
    t("  Press ENTER when ready to continue.  Press CTRL-BRK to exit."),
    blank,
    border,
};

constexpr BoxLine welcome_reinstall[] = {
    border,
    blank,
    t("       --------  Slotdisk Reinstallation Ver ###  --------"),
    blank,
    notice,
    blank,
    blank,
    t("  Welcome to the 'hands-off' Slotdisk reinstallation procedure."),
    t("  We will reinstall the Slotdisk for you. Just sit back and watch"),
    t("  us work. The procedure will take less than 10 minutes."),
    blank,
    t("  All data on drive x will be DESTROYED."),
    blank,
    t("  Press ENTER when ready to continue.  Press CTRL-BRK to exit."),
    blank,
    border,
};

constexpr BoxLine make_reinstall_diskette[] = {
    border,
    blank,
    t("         --------  Slotdisk Installation  --------"),
    blank,
    t("  The Slotdisk installation will now create a diskette for"),
    t("  you that can be used should you ever need to go through"),
    t("  the REINSTALLATION procedure."),
    blank,
    t("  Please insert a blank diskette in drive A and we will"),
    t("  take care of the rest."),
    blank,
    t("  Press ENTER when ready."),
    blank,
    border,
};

constexpr BoxLine insert_dos_install[] = {
    border,
    blank,
    t("  The 'hands-off' installation of your Slotdisk is now ready"),
    t("  to copy the DOS diskette to the Slotdisk."),
    blank,
    t("  Remove the diskette from drive A, affix the Reinstall floppy"),
    t("  label to the diskette and store it away for future use."),
    blank,
    t("  Please insert DOS diskette containing all the utilities in"),
    t("  drive A."),
    blank,
    t("  Press 'ENTER' when you are ready to continue."),
    blank,
    border,
};

constexpr BoxLine insert_dos_reinstall[] = {
    border,
    blank,
    t("  The 'hands-off' reinstallation of your Slotdisk is now ready"),
    t("  to copy the DOS diskette to the Slotdisk."),
    blank,
    t("  Please insert DOS diskette containing all the utilities in"),
    t("  drive A."),
    blank,
    t("  Press 'ENTER' when you are ready to continue."),
    blank,
    border,
};

constexpr BoxLine install_complete[] = {
    border,
    t("      --------  Slotdisk  Installation  Complete  --------"),
    blank,
    t("  The 'hands-off' installation of your Slotdisk is completed."),
    blank,
    t("  Please reboot your system by pressing CTRL-ALT-DEL with the"),
    t("  door to drive A open.  The system will boot from the first"),
    t("  hard disk."),
    blank,
    t("  If Slotdisk is the first hard disk, your system will boot the"),
    t("  Slotdisk Directory, providing that an autoexec.bat file did"),
    t("  not exist on your DOS diskette.  If an autoexec.bat file did"),
    t("  exist, then type 'SDM' to boot the Slotdisk Directory."),
    blank,
    t("  If Slotdisk is the second hard disk, you must switch to"),
    t("  Slotdisk and then boot the Slotdisk Directory by entering"),
    t("  'SDM'."),
    blank,
    t("  You can then complete your installation of Slotdisk with the"),
    t("  installation of your applications software."),
    blank,
    border,
};

constexpr BoxLine reinstall_complete[] = {
    {Kind::raw, blanks_73},
    {Kind::raw, blanks_73},
    border,
    t("      --------  Slotdisk Reinstallation Complete ------"),
    blank,
    t("  The 'hands-off' reinstallation of your Slotdisk is completed."),
    t("  Remove the diskette from drive A and store it away in case"),
    t("  you want to reinstall the Slotdisk again."),
    blank,
    t("  Please reboot your system by pressing CTRL-ALT-DEL with the"),
    t("  door to drive A open.  The system will boot from the first"),
    t("  hard disk."),
    blank,
    t("  If Slotdisk is the first hard disk, your system will boot"),
    t("  the Slotdisk Directory."),
    blank,
    t("  If Slotdisk is the second hard disk, you must switch to"),
    t("  the Slotdisk and then boot the Slotdisk Directory by entering"),
    t("  'SDM'."),
    blank,
    t("  You can then complete your installation of the Slotdisk with"),
    t("  the installation of your applications software."),
    blank,
    border,
};

constexpr BoxLine boot_from_a[] = {
    border,
    t("  DOS must be booted from drive A in order to run INSTALL."),
    t("  Please insert your DOS System diskette in drive A and reboot."),
    border,
};

constexpr BoxLine boot_from_reinstal_disk[] = {
    border,
    t("  To run REINSTAL, the system must be booted from the"),
    t("  Reinstallation diskette in drive A."),
    t("  Insert your Reinstallation diskette in drive A and reboot."),
    border,
};

constexpr BoxLine cannot_write_a[] = {
    border,
    t("  Unable to write to the diskette in drive A."),
    t("  Please check that a diskette has been inserted into"),
    t("  drive A with its write-protect tab removed, and that"),
    t("  the drive door is closed.  Press ENTER when ready."),
    border,
};

constexpr BoxLine cannot_read_a[] = {
    border,
    t("  Unable to read from the diskette in drive A."),
    t("  Please check that a diskette has been inserted"),
    t("  into drive A and that the drive door is closed."),
    t("  Press ENTER when ready."),
    border,
};

constexpr BoxLine needs_file_install[] = {
    border,
    t("  The Slotdisk install requires the file              in drive A."),
    t("  Replace the diskette with the correct diskette and restart the"),
    t("  installation process from the beginning."),
    border,
};

// The words before the gap are one character shorter than in the install box, so the gap covers
// columns 48 to 61 and require_file centres on 55 instead of 56.
constexpr BoxLine needs_file_reinstall[] = {
    border,
    t("  Slotdisk's REINSTAL requires the file              in drive A."),
    t("  Replace the diskette in drive A with the Reinstallation"),
    t("  diskette.  Reboot and restart REINSTAL."),
    border,
};

// Here report_bad_file centres the name on column 35. The gap runs from column 28 to 41, and a
// 12-character name fills 29 to 40.
constexpr BoxLine file_bad_install[] = {
    border,
    t("  The Slotdisk file              is missing or has been corrupted."),
    blank,
    t("  Please see your authorized Slotdisk dealer or representative"),
    t("  to obtain assistance."),
    border,
};

// The catalogue gives this box an indent of 2 and not 7, to make room for its longer rows at width
// 74. That shifts the gap as well: it starts at column 14, after 2 of indent, the star and 10
// characters, and report_bad_file centres the name on 21.
constexpr BoxLine file_bad_reinstall[] = {
    border,
    t("  The file              is missing from drive A or has been corrupted."),
    blank,
    t("  Please be sure that the diskette in drive A is the Reinstallation"),
    t("  diskette.  If it is, obtain a new copy of the file from the Slotdisk"),
    t("  or from another backup diskette.  If this is not possible, see your"),
    t("  authorized Slotdisk dealer or representative to obtain assistance."),
    blank,
    blank,
    t("  After the new copy of the file is placed on the Reinstallation"),
    t("  diskette, reboot and restart REINSTAL."),
    border,
};

constexpr BoxLine needs_dos2[] = {
    border,
    t("  The Slotdisk installation requires DOS 2.0 or later.  Replace"),
    t("  the diskette in drive A with the correct DOS diskette and"),
    t("  re-start the installation process from the begining."),
    border,
};

constexpr BoxLine needs_dos2_reinstall[] = {
    border,
    blank,
    t("  To run REINSTAL, the system must be booted from the"),
    t("  Reinstallation diskette in drive A."),
    blank,
    t("  Insert your Reinstallation diskette in drive A and reboot."),
    blank,
    border,
};

constexpr BoxLine other_dos_install[] = {
    border,
    t("  The DOS diskette you have placed in drive A is not the"),
    t("  same version that you used to start the installation process."),
    t("  Please replace the diskette in drive A with the correct version."),
    t("  Press ENTER when you are ready to continue."),
    border,
};

constexpr BoxLine other_dos_reinstall[] = {
    border,
    t("  The DOS diskette you have placed in drive A is not the"),
    t("  same version that you used to start the reinstallation process."),
    t("  Please replace the diskette in drive A with the correct version."),
    t("  Press ENTER when you are ready to continue."),
    border,
};

constexpr BoxLine usage_install[] = {
    border,
    t("  Cannot install drive.  The format of the install"),
    t("  command is X:INSTALL X where X is C, D, E or F."),
    border,
};

constexpr BoxLine usage_reinstall[] = {
    border,
    t("  Cannot reinstall drive.  The format of the reinstall"),
    t("  command is REINSTAL X where X is C, D, E or F."),
    border,
};

constexpr BoxLine not_hard_disk[] = {
    border,
    t("  Drive x is NOT a hard disk."),
    t("  Please retype the command line using the correct drive"),
    t("  designator for Slotdisk."),
    border,
};

constexpr BoxLine card_write_error[] = {
    border,
    t("  Error trying to write to Slotdisk."),
    blank,
    t("  Please verify physical installation of the Slotdisk."),
    t("  Verify that you have the correct drive identifier."),
    blank,
    t("  Restart the program."),
    border,
};

constexpr BoxLine reinstall_format_error[] = {
    border,
    t("  Error formatting the Reinstallation diskette."),
    blank,
    t("  Please insert a new diskette into drive A"),
    t("  and close the drive door."),
    blank,
    t("  Press ENTER when you are ready to continue."),
    border,
};

constexpr BoxLine system_transfer_failed[] = {
    border,
    t("  Unable to transfer system to Slotdisk."),
    blank,
    t("  Please insert a new bootable System diskette in"),
    t("  drive A, close the drive door, reboot the system,"),
    t("  and restart the INSTALL program."),
    border,
};

constexpr BoxLine no_system_on_a[] = {
    border,
    t("  Unable to locate system files on drive A."),
    blank,
    t("  Please insert a new bootable System diskette in"),
    t("  drive A, close the drive door, reboot the system,"),
    t("  and restart the INSTALL program."),
    border,
};

constexpr BoxLine no_system_on_card[] = {
    border,
    t("  Unable to locate system files on Slotdisk."),
    blank,
    t("  See your authorized Slotdisk dealer or"),
    t("  representative to obtain assistance."),
    border,
};

constexpr BoxLine reinstall_copy_failed[] = {
    border,
    t("  Unable to copy files to the Reinstallation diskette."),
    blank,
    t("  Please obtain a new diskette to use as the Reinstallation"),
    t("  diskette.  Then restart the INSTALL program."),
    border,
};

// Leading blanks are part of each text, since build_box pads only on the right. That is what sets
// the heading out to the left of the paragraph below it.
constexpr BoxLine compaq_warning[] = {
    border,
    t(" WARNING --"),
    t("      In a Compaq system configured for more than 2"),
    t("      floppy drives, with Slotdisk as the second hard"),
    t("      disk, running Compaq DOS 3.0 or later, any attempt"),
    t("      to format the Slotdisk may cause the other hard"),
    t("      disk to be formatted instead.  Thus, to install or"),
    t("      reinstall Slotdisk successfully, refer to your"),
    t("      Compaq operations manual and reconfigure your"),
    t("      system as a 1 or 2-floppy system."),
    blank,
    t("      Then reboot DOS from the A drive and restart this"),
    t("      program."),
    border,
};

// Centred rows are centred by hand for the width of 66, so a new width would need their leading
// blanks changed. At 23 rows the box is as high as a 25-row screen can show whole through
// show_box.
constexpr BoxLine sformat_notice[] = {
    border,
    t("                     **** IMPORTANT ****"),
    blank,
    t("   During installation a new file, specifically for formatting"),
    t("   Slotdisk, was created called:"),
    blank,
    t("                         SFORMAT.COM"),
    blank,
    t("   Should you ever need to format your Slotdisk in the future,"),
    t("   always use SFORMAT instead of your DOS FORMAT command.  To"),
    t("   execute this command, type:"),
    blank,
    t("                          SFORMAT X:"),
    blank,
    t("   where X is Slotdisk's drive designator.  All the DOS"),
    t("   options, e.g. /S, /V etc. can be used with the SFORMAT"),
    t("   command.  For more detailed information, see the Technical"),
    t("   Tips section of your Slotdisk manual."),
    blank,
    blank,
    t("   Press ENTER when you are ready to continue."),
    blank,
    border,
};

// Each entry gives the id, the same id as text, the indent, the width with both stars included,
// and the rows. Indent plus width is the length of a built row and stays at 76 or less here, so no
// row wraps on an 80-column screen. Widening a box moves no fill-in column, but changing its
// indent moves them all.
constexpr BoxTemplate catalogue[] = {
    {box_welcome_install, "box_welcome_install", 7, 65, welcome_install},
    {box_welcome_reinstall, "box_welcome_reinstall", 7, 69, welcome_reinstall},
    {box_make_reinstall_diskette, "box_make_reinstall_diskette", 7, 62, make_reinstall_diskette},
    {box_insert_dos_install, "box_insert_dos_install", 7, 66, insert_dos_install},
    {box_insert_dos_reinstall, "box_insert_dos_reinstall", 7, 66, insert_dos_reinstall},
    {box_install_complete, "box_install_complete", 7, 67, install_complete},
    {box_reinstall_complete, "box_reinstall_complete", 7, 66, reinstall_complete},
    {box_boot_from_a, "box_boot_from_a", 7, 68, boot_from_a},
    {box_boot_from_reinstal_disk, "box_boot_from_reinstal_disk", 7, 65, boot_from_reinstal_disk},
    {box_cannot_write_a, "box_cannot_write_a", 7, 59, cannot_write_a},
    {box_cannot_read_a, "box_cannot_read_a", 7, 54, cannot_read_a},
    {box_needs_file_install, "box_needs_file_install", 7, 69, needs_file_install},
    {box_needs_file_reinstall, "box_needs_file_reinstall", 7, 68, needs_file_reinstall},
    {box_file_bad_install, "box_file_bad_install", 7, 69, file_bad_install},
    {box_file_bad_reinstall, "box_file_bad_reinstall", 2, 74, file_bad_reinstall},
    {box_needs_dos2, "box_needs_dos2", 7, 67, needs_dos2},
    {box_needs_dos2_reinstall, "box_needs_dos2_reinstall", 7, 65, needs_dos2_reinstall},
    {box_other_dos_install, "box_other_dos_install", 4, 71, other_dos_install},
    {box_other_dos_reinstall, "box_other_dos_reinstall", 4, 71, other_dos_reinstall},
    {box_usage_install, "box_usage_install", 8, 53, usage_install},
    {box_usage_reinstall, "box_usage_reinstall", 8, 58, usage_reinstall},
    {box_not_hard_disk, "box_not_hard_disk", 8, 60, not_hard_disk},
    {box_card_write_error, "box_card_write_error", 8, 58, card_write_error},
    {box_reinstall_format_error, "box_reinstall_format_error", 8, 50, reinstall_format_error},
    {box_system_transfer_failed, "box_system_transfer_failed", 8, 56, system_transfer_failed},
    {box_no_system_on_a, "box_no_system_on_a", 8, 56, no_system_on_a},
    {box_no_system_on_card, "box_no_system_on_card", 8, 56, no_system_on_card},
    {box_reinstall_copy_failed, "box_reinstall_copy_failed", 8, 63, reinstall_copy_failed},
    {box_compaq_warning, "box_compaq_warning", 8, 61, compaq_warning},
    {box_sformat_notice, "box_sformat_notice", 4, 66, sformat_notice},
};
// Catches a box id added without an entry here, or an entry without an id, when the program is
// built.
static_assert(std::size(catalogue) == box_count);

// Compares every id with its index. The count alone would not notice two entries that had changed
// places, and then one message would appear in place of another.
constexpr bool catalogue_in_order() {
    for (std::size_t i = 0; i < std::size(catalogue); ++i)
        if (catalogue[i].id != i) return false;
    return true;
}
static_assert(catalogue_in_order());

}  // namespace

// The view points at constant data that lasts for the whole run, so the caller has nothing to
// free.
std::span<const BoxTemplate> box_catalogue() { return catalogue; }

// Makes one string for each template row, in the same order, so row n of the template is line n
// for write_into. Indent 7 and width 65 give rows of 72 characters: 7 blanks, a star, 63
// characters of text and a star.
BoxLines build_box(const BoxTemplate& layout) {
    BoxLines lines;
    const std::string indent(layout.indent, ' ');
    // What is left between the two stars. The subtraction is unsigned, so a width has to be at
    // least 2.
    const std::size_t inner = layout.width - 2u;
    for (const BoxLine& line : layout.lines) {
        switch (line.kind) {
            case Kind::border: lines.push_back(indent + std::string(layout.width, '*')); break;
            // Taken exactly as written: its length has to match the box by itself, because no
            // indent, star or padding is added.
            case Kind::raw: lines.emplace_back(line.text); break;
            case Kind::text:
            case Kind::notice: {
                // The two blanks line the notice up with the other texts, which mostly carry
                // theirs in the literal.
                std::string text = line.kind == Kind::notice ? "  " + std::string(notice_text) : std::string(line.text);
                // Fills a short text with blanks so that the right-hand stars stand in one column,
                // and turns an empty text into a blank row. It also cuts a text longer than the
                // inner width without any warning, so new wording has to be measured against the
                // catalogue's width.
                text.resize(inner, ' ');
                lines.push_back(indent + "*" + text + "*");
                break;
            }
        }
    }
    return lines;
}

// Builds a fresh, separate set on each call. The order of the catalogue is kept, so the index of a
// box in the result equals its id, as the check above guarantees.
std::vector<BoxLines> build_boxes() {
    std::vector<BoxLines> boxes;
    for (const BoxTemplate& layout : catalogue) boxes.push_back(build_box(layout));
    return boxes;
}

// Overwrites characters in place and never lengthens a row, so the right-hand star stays put as
// long as the text ends before it. Line and character both count from 1, and the indent and the
// left star are counted too. Characters past the end of the new text are kept, so a shorter text
// written over a longer one leaves the tail of the first.
void write_into(BoxLines& box, int line, int character, std::string_view text) {
    // A line the box does not have is ignored without a sign to the caller. The test for less than
    // 1 has to come first, as a negative number cast to size_t would be huge.
    if (line < 1 || std::size_t(line) > box.size()) return;
    std::string& target = box[std::size_t(line - 1)];
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Worked out in signed numbers because centring can start a long name left of column 1.
        // Character 0 with the text "AB" gives -1 for A, which is dropped, and 0 for B, which
        // lands in the first column. Characters beyond the right end are dropped in the same way.
        const long at = long(character) - 1 + long(i);
        if (at >= 0 && std::size_t(at) < target.size()) target[std::size_t(at)] = text[i];
    }
}

}  // namespace slotdisk::install
