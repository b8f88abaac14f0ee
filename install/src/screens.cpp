// The installer's screens: boxes, the progress line, the wait for ENTER, the bell.
// Each operation lifts the muting of the video interrupt for its own output only.

#include "slotdisk/install/installer.hpp"

namespace slotdisk::install {
namespace {

// Text goes to the screen through BIOS video calls, and keys and the bell go through DOS function
// 06h. The box and progress routines first clear the screen, which leaves video muted again, then
// unmute, draw and mute once more. Boxes are stored in the installer's state, so names and version
// text are written into them before they are shown. In debug mode nothing is cleared and output
// runs on below what is already there.
constexpr std::uint8_t cr = 0x0D, lf = 0x0A, bel = 0x07;

}  // namespace

void Installer::video(Regs& regs) { system_.interrupt(0x10, regs); }

void Installer::teletype(std::uint8_t ch) {
    Regs r;
    r.ax = std::uint16_t(0x0E00 | ch);
    r.bx = 0x0000;
    video(r);
}

// Setting the current video mode again blanks the screen and homes the cursor, without assuming
// which mode the machine is in.
void Installer::clear_screen() {
    if (state_->debug_mode != 0) return;
    unmute_video();
    Regs r;
    r.ax = 0x0F00;
    video(r);
    const std::uint8_t mode = r.al();
    r = {};
    r.ax = mode;
    video(r);
    mute_video();
}

void Installer::show_box(BoxId box) {
    clear_screen();
    // Has to come after clear_screen, which mutes video on its way out.
    unmute_video();
    for (const std::string& line : state_->box(box)) {
        teletype(cr);
        teletype(lf);
        for (char c : line) teletype(std::uint8_t(c));
    }
    for (int i = 0; i < 2; ++i) {
        teletype(cr);
        teletype(lf);
    }
    mute_video();
}

void Installer::show_progress(std::string_view text) {
    clear_screen();
    unmute_video();
    // Row 11 suits a freshly cleared screen; in debug mode the line goes on the cursor's present
    // row instead, read from DH.
    std::uint8_t row = 11;
    if (state_->debug_mode != 0) {
        Regs r;
        r.ax = 0x0300;
        r.bx = 0x0000;
        video(r);
        row = r.dh();
    }
    const ProgressLayout at = progress_layout(text);
    put_text_at(progress_marker, marker_attribute, row, std::uint8_t(at.first_marker));
    put_text_at(text, progress_attribute, row, std::uint8_t(at.text));
    put_text_at(progress_marker, marker_attribute, row, std::uint8_t(at.second_marker));
    park_cursor();
    mute_video();
}

// BIOS function 09h writes a character with its attribute but leaves the cursor alone, so the
// cursor is moved by hand after each one. The position packs row and column as DH and DL: row 11,
// column 20 gives 11 * 256 + 20 = 0B14h.
void Installer::put_text_at(std::string_view text, std::uint8_t attribute, std::uint8_t row, std::uint8_t column) {
    std::uint16_t position = std::uint16_t(row * 256 + column);
    auto set_cursor = [&] {
        Regs r;
        r.ax = 0x0200;
        r.bx = 0x0000;
        r.dx = position;
        video(r);
    };
    set_cursor();
    for (char c : text) {
        Regs r;
        r.ax = std::uint16_t(0x0900 | std::uint8_t(c));
        r.bx = attribute;
        r.cx = 1;
        video(r);
        ++position;
        set_cursor();
    }
}

void Installer::park_cursor() {
    if (state_->debug_mode != 0) {
        print("\r\n\r\n");
        return;
    }
    Regs r;
    r.ax = 0x0200;
    r.bx = 0x0000;
    r.dx = 0x0D00;
    video(r);
}

void Installer::wait_for_enter() {
    // A break from before this wait must not end the installer.
    state_->break_flag = 0;
    Regs flush;
    // Empties the keyboard buffer, so that a key typed ahead cannot answer a box not yet read.
    flush.ax = 0x0C06;
    flush.dx = 0x00FF;
    system_.int21(flush);
    for (;;) {
        Regs r;
        r.ax = 0x0600;
        r.dx = 0x00FF;
        r = system_.int21(r);
        // Function 06h does not wait: the zero flag means no key is ready, and that is when a
        // break is looked for.
        if (r.zero()) {
            if (state_->break_flag != 0) leave_installer(1);
            continue;
        }
        if (r.al() == cr) {
            clear_screen();
            return;
        }
        beep(1);
    }
}

void Installer::beep(std::uint16_t count) {
    unmute_video();
    for (std::uint16_t i = 0; i < count; ++i) {
        Regs r;
        r.ax = 0x0600;
        r.dx = bel;
        system_.int21(r);
        // A clock that only counts (a headless run) does not hold us up here.
        system_.pause(bell_gap_ms);
    }
    mute_video();
}

void Installer::show_welcome() {
    InstallerState& s = *state_;
    if (s.reinstall_mode != 0) {
        BoxLines& box = s.box(box_welcome_reinstall);
        write_into(box, 3, 54, s.version_text);
        write_into(box, 12, 29, std::string(1, s.card_letter));
        show_box(box_welcome_reinstall);
    } else {
        write_into(s.box(box_welcome_install), 3, 52, s.version_text);
        show_box(box_welcome_install);
    }
}

void Installer::require_file(std::string_view name) {
    if (file_exists(name)) return;
    // Centres the name on a fixed column: COMMAND.COM has 11 letters, half is 5, so on the install
    // box it starts at 56 - 5 = 51.
    const int half = int(name.size() / 2);
    if (state_->reinstall_mode != 0) {
        write_into(state_->box(box_needs_file_reinstall), 2, 55 - half, name);
        show_box(box_needs_file_reinstall);
    } else {
        write_into(state_->box(box_needs_file_install), 2, 56 - half, name);
        show_box(box_needs_file_install);
    }
    leave_installer(1);
}

// With always at 0 a file that exists is passed over; any other value reports it even though it is
// there.
void Installer::report_bad_file(std::string_view name, std::uint16_t always) {
    if (always == 0 && file_exists(name)) return;
    const int half = int(name.size() / 2);
    if (state_->reinstall_mode != 0) {
        write_into(state_->box(box_file_bad_reinstall), 2, 21 - half, name);
        show_box(box_file_bad_reinstall);
    } else {
        write_into(state_->box(box_file_bad_install), 2, 35 - half, name);
        show_box(box_file_bad_install);
    }
    leave_installer(1);
}

}  // namespace slotdisk::install
