// The help screens. The main help lets the main menu draw itself again;
// the other two save the screen to SDM6.SCR and put it back, then resume
// the input they interrupted.

#include "shell.hpp"

#include <algorithm>

namespace slotdisk::sdm {
namespace {

// Shows the help pages and waits for ESC. The pages are tables of positioned texts that draw_texts
// prints. The main help keeps nothing of the old screen and returns the point that draws the menu
// afresh. The other two share sub_help, which saves the screen to a file, shows the page, puts the
// screen back and returns a resuming flow; number_entry and field_editor catch that flow and go on
// with the input they were taking. For this they rely on input_stage, which those inputs set.
constexpr std::uint8_t open_read = 0;
constexpr std::string_view screen_file_name = "SDM6.SCR";
// The memory image header: FDh, segment, offset, length.
constexpr std::uint8_t saved_image_mark = 0xFD;
// A text screen of 80 by 25 cells takes 4000 bytes, two for each cell, so 4096 bytes cover it
// whole.
constexpr std::uint16_t saved_bytes = 0x1000;

// Each entry gives row, column, text and colour. Some literals are split after \xDD because a hex
// escape takes in every hex digit that follows: the D of "DOS" or the E of "Exit" would become
// part of the character code.
constexpr ScreenText main_help_page[] = {
    {1, 27, "THE SLOTDISK DIRECTORY HELP", normal_colour},
    {3, 1, "\xDE", normal_colour},
    {3, 2, "Selection Number:", inverse_colour},
    {3, 19, "\xDDType the number of the menu selection that you want to run,", normal_colour},
    {4, 20, "and press ENTER.", normal_colour},
    {6, 1, "\xDE", normal_colour},
    {6, 2, "F4", inverse_colour},
    {6, 4, "\xDD" "DOS Commands  ", normal_colour},
    {6, 20, "Press F4 to enter one or more DOS commands from within the", normal_colour},
    {7, 20, "Slotdisk Directory.", normal_colour},
    {9, 1, "\xDE", normal_colour},
    {9, 2, "F5", inverse_colour},
    {9, 4, "\xDDModify Menu", normal_colour},
    {9, 20, "To add, modify, or delete a menu selection, press F5.", normal_colour},
    {10, 20, "Use this selection to teach the Slotdisk Directory how", normal_colour},
    {11, 20, "to access a program.", normal_colour},
    {13, 1, "\xDE", normal_colour},
    {13, 2, "F7", inverse_colour},
    {13, 4, "\xDD" "Exit", normal_colour},
    {13, 20, "Press F7 to Exit the Slotdisk Directory and return to DOS.", normal_colour},
    {17, 31, "\xDE", normal_colour},
    {17, 32, "ESC", inverse_colour},
    {17, 35, "\xDD" "Exit Help", normal_colour},
};

// The columns have to follow the label lengths. "Selection Number:" has 17 characters and starts
// at column 2, so its closing half block belongs at column 19; a changed label needs its closing
// column moved too.
constexpr ScreenText modify_menu_help_page[] = {
    {1, 33, "MODIFY MENU HELP", normal_colour},
    {3, 1, "\xDE", normal_colour},
    {3, 2, "Selection Number:", inverse_colour},
    {3, 19, "\xDD", normal_colour},
    {3, 21, "Type a number between 1 and 16 for the menu selection that", normal_colour},
    {4, 21, "you wish to add, modify or delete, and press ENTER.", normal_colour},
    {7, 1, "\xDE", normal_colour},
    {7, 2, "Selection Title:", inverse_colour},
    {7, 18, "\xDD", normal_colour},
    {7, 21, "Enter the name of the selection as you want it to appear on", normal_colour},
    {8, 21, "the Slotdisk Directory Menu.  The name can be up to 25", normal_colour},
    {9, 21, "characters long.", normal_colour},
    {12, 1, "\xDE", normal_colour},
    {12, 2, "Prompt for diskette (Y/N):", inverse_colour},
    {12, 28, "\xDD", normal_colour},
    {13, 21, "Enter Y if you want to be prompted to insert a diskette", normal_colour},
    {14, 21, "in order to run this selection.  Enter N if the selection", normal_colour},
    {15, 21, "is on the hard disk.", normal_colour},
    {18, 1, "\xDE", normal_colour},
    {18, 2, "Run Command:", inverse_colour},
    {18, 14, "\xDD", normal_colour},
    {18, 21, "Enter the DOS commands needed to run this selection.  Press", normal_colour},
    {19, 21, "ENTER between commands.  Type the commands just as you", normal_colour},
    {20, 21, "would if you were in DOS.  Up to twelve commands can be", normal_colour},
    {21, 21, "entered.  The Slotdisk Directory comes pre-configured with", normal_colour},
    {22, 21, "C: and CHDIR\\SUBn on Run Command lines 1 and 2.  Enter", normal_colour},
    {23, 21, "your program command(s) starting on Run Command line 3.", normal_colour},
    {25, 32, "\xDE", normal_colour},
    {25, 33, "ESC", inverse_colour},
    {25, 36, "\xDD" "Exit Help", normal_colour},
};

// The numbered labels are padded to three characters, so they all fill columns 32 to 34 between
// the half blocks at 31 and 35. "DOS Command 1:" starts further left but also ends at 34.
constexpr ScreenText dos_commands_help_page[] = {
    {1, 32, "DOS COMMANDS HELP", normal_colour},
    {4, 1, "\xDE", normal_colour},
    {4, 2, "DOS Command:", inverse_colour},
    {4, 14, "\xDD", normal_colour},
    {4, 21, "Enter up to twelve DOS commands to execute, and press F10.", normal_colour},
    {5, 21, "Type the commands in standard DOS format, and press ENTER", normal_colour},
    {6, 21, "after each command.  For example, to change to the", normal_colour},
    {7, 21, "subdirectory, SUB1, on C drive, copy all the files from", normal_colour},
    {8, 21, "the diskette in drive A to SUB1, and then display a", normal_colour},
    {9, 21, "directory listing of SUB1 on C, you would enter:", normal_colour},
    {11, 20, "\xDE", normal_colour},
    {11, 21, "DOS Command 1:", inverse_colour},
    {11, 35, "\xDD", normal_colour},
    {11, 36, "C:", normal_colour},
    {12, 31, "\xDE", normal_colour},
    {12, 32, " 2:", inverse_colour},
    {12, 35, "\xDD", normal_colour},
    {12, 36, "CHDIR\\SUB1", normal_colour},
    {13, 31, "\xDE", normal_colour},
    {13, 32, " 3:", inverse_colour},
    {13, 35, "\xDD", normal_colour},
    {13, 36, "COPY A:*.*", normal_colour},
    {14, 31, "\xDE", normal_colour},
    {14, 32, " 4:", inverse_colour},
    {14, 35, "\xDD", normal_colour},
    {14, 36, "DIR C:", normal_colour},
    {15, 31, "\xDE", normal_colour}, {15, 32, " 5:", inverse_colour}, {15, 35, "\xDD", normal_colour},
    {16, 31, "\xDE", normal_colour}, {16, 32, " 6:", inverse_colour}, {16, 35, "\xDD", normal_colour},
    {17, 31, "\xDE", normal_colour}, {17, 32, " 7:", inverse_colour}, {17, 35, "\xDD", normal_colour},
    {18, 31, "\xDE", normal_colour}, {18, 32, " 8:", inverse_colour}, {18, 35, "\xDD", normal_colour},
    {19, 31, "\xDE", normal_colour}, {19, 32, " 9:", inverse_colour}, {19, 35, "\xDD", normal_colour},
    {20, 31, "\xDE", normal_colour}, {20, 32, "10:", inverse_colour}, {20, 35, "\xDD", normal_colour},
    {21, 31, "\xDE", normal_colour}, {21, 32, "11:", inverse_colour}, {21, 35, "\xDD", normal_colour},
    {22, 31, "\xDE", normal_colour}, {22, 32, "12:", inverse_colour}, {22, 35, "\xDD", normal_colour},
    {25, 32, "\xDE", normal_colour},
    {25, 33, "ESC", inverse_colour},
    {25, 36, "\xDD" "Exit Help", normal_colour},
};

}  // namespace

// Leaves the normal colour set whatever the last entry used, so callers can print on without
// setting it themselves.
void MenuShell::draw_texts(std::span<const ScreenText> texts) {
    for (const ScreenText& t : texts) {
        set_colour(t.colour);
        print_at(t.row, t.column, t.text);
    }
    set_colour(normal_colour);
}

// Other keys are ignored. A flow from wait_key, such as the one returned after the idle blanking,
// ends the wait and must be passed on by the caller.
Flow MenuShell::wait_for_escape() {
    for (;;) {
        const Step<std::string> key = wait_key();
        if (!key) return key.flow();
        if (key->size() == 1 && (*key)[0] == esc) return {};
    }
}

Flow MenuShell::main_help() {
    // The traps stay on but have no handlers, so poll_key swallows the function keys and none can
    // open another screen over the help.
    silence_function_keys();
    // Otherwise idle_check would keep drawing the date and time over row 1 of the help page.
    // draw_main_menu turns the clock on again.
    state_.clock_shown = false;
    clear_screen();
    set_colour(normal_colour);
    hide_cursor();
    draw_texts(main_help_page);
    if (const Flow flow = wait_for_escape(); flow.leaves()) return flow;
    return Point::menu_redraw;
}

// Passes its own address along so that sub_help can bind F1 to this same help again after dropping
// the handlers.
Flow MenuShell::modify_menu_help() { return sub_help(modify_menu_help_page, &MenuShell::modify_menu_help); }

Flow MenuShell::dos_commands_help() { return sub_help(dos_commands_help_page, &MenuShell::dos_commands_help); }

Flow MenuShell::sub_help(std::span<const ScreenText> page, Flow (MenuShell::*this_help)()) {
    // The screen must be saved before anything is cleared or drawn, and a failed save leaves the
    // help before the screen contents are lost.
    if (const Flow flow = save_screen(); flow.leaves()) return flow;
    silence_function_keys();
    set_colour(normal_colour);
    clear_screen();
    hide_cursor();
    draw_texts(page);
    // Only an input that can be taken up again ends the help.
    do {
        if (const Flow flow = wait_for_escape(); flow.leaves()) return flow;
    } while (state_.input_stage < 1 || state_.input_stage > 4);
    // Traps are off while the handlers are exchanged and come back on once F1 has its handler
    // again.
    disable_function_keys();
    bind_keys_to_nothing();
    bind_key(1, [this, this_help] { return (this->*this_help)(); });
    enable_function_keys();
    if (const Flow flow = restore_screen(); flow.leaves()) return flow;
    // This flow passes up through poll_key and wait_key to the interrupted input, which loops
    // instead of leaving its screen.
    return Flow::resume_input();
}

Flow MenuShell::save_screen() {
    // Takes any message off the screen first, so that it is not part of the saved image and does
    // not come back with it.
    clear_message_rows();
    // Colour adapters keep their text at segment B800h and monochrome ones at B000h. Times 16 this
    // gives the linear address, B8000h for colour.
    const std::uint16_t segment = state_.colour_display ? 0xB800 : 0xB000;
    // Two-byte values go low byte first, so segment B800h is stored as 00 B8 and the length 1000h
    // as 00 10. The header is 7 bytes long, which restore_screen counts on.
    std::vector<std::uint8_t> image{saved_image_mark,
                                    std::uint8_t(segment & 0xFF), std::uint8_t(segment >> 8),
                                    0, 0,
                                    std::uint8_t(saved_bytes & 0xFF), std::uint8_t(saved_bytes >> 8)};
    const auto cells = process_.machine().memory().span(std::uint32_t(segment) * 16, saved_bytes);
    image.insert(image.end(), cells.begin(), cells.end());

    if (const Flow flow = write_working_file(state_.screen_handle, screen_file_name, image, true); flow.leaves())
        return flow;
    // restore_screen copies to this address and does not use the segment in the file, so a save
    // must have succeeded before any restore.
    state_.saved_screen_at = std::uint32_t(segment) * 16;
    return {};
}

Flow MenuShell::restore_screen() {
    clear_screen();
    if (state_.screen_handle) return Flow::runtime_error(error_file_already_open);
    state_.critical_code.reset();
    auto handle = process_.open(screen_file_name, open_read);
    if (!handle) return fail(handle.error());
    state_.screen_handle = *handle;
    // Room for the header and a full screen, 4103 bytes; a longer file is read only up to that.
    std::vector<std::uint8_t> image(7 + saved_bytes);
    const auto got = process_.read(*handle, image);
    if (!got || fault_ignored()) return fail(error_of(got));
    // Forgotten before the close, so that a failed close does not make the next restore report the
    // file as already open.
    state_.screen_handle.reset();
    if (auto closed = process_.close(*handle); !closed) return fail(closed.error());
    // Not a memory image: the file was not ours.
    if (*got < 7 || image[0] != saved_image_mark) return Flow::runtime_error(error_other);
    // Never more than the screen, whatever a damaged length says.
    const std::size_t length = std::min<std::size_t>({std::size_t(image[5] | image[6] << 8), *got - 7, saved_bytes});
    // A complete file gives 4103 - 7 = 4096 bytes to copy. One cut to 1000 bytes gives 993, and
    // the rest of the screen stays as clear_screen left it.
    auto screen = process_.machine().memory().span(state_.saved_screen_at, length);
    std::copy_n(image.begin() + 7, length, screen.begin());
    return {};
}

}  // namespace slotdisk::sdm
