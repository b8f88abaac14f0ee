#include "slotdisk/terminal/terminal.hpp"

#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/terminal/keymap.hpp"
#include "slotdisk/terminal/look.hpp"
#include "slotdisk/terminal/status_line.hpp"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace slotdisk::terminal {
namespace {

using namespace std::chrono_literals;

constexpr int screen_rows = Video::rows;  // the status line comes below
constexpr int screen_columns = Video::columns;
constexpr int needed_rows = screen_rows + 1;
// About 60 pictures a second while a program writes to the screen.
constexpr auto draw_interval = 16ms;
// A program that polls the keyboard again this soon is waiting, not working.
constexpr auto idle_poll_gap = 5ms;
constexpr int idle_poll_wait_ms = 25;
constexpr int key_wait_ms = 100;

// Wide characters need a UTF-8 locale; the user's, or C.UTF-8 when theirs is not.
void use_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Pair 0 is white on black (assume_default_colors), the PC's usual 07h; the
// pair of black on black takes its number instead.
short pair_number(int foreground, int background, int foregrounds) {
    const int index = background * foregrounds + foreground;
    constexpr int white_on_black = 7;
    return short(index == white_on_black ? 0 : index == 0 ? white_on_black : index);
}

std::string drive_name(const disk::DiskImage& image) {
    if (const auto* file = dynamic_cast<const disk::ImageFile*>(&image)) return file->path().filename().string();
    return image.name();
}

std::filesystem::path expand_home(const std::string& name) {
    if (name == "~" || name.starts_with("~/"))
        if (const char* home = std::getenv("HOME")) return std::string(home) + name.substr(1);
    return name;
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

struct Terminal::Session {
    SCREEN* screen;
    explicit Session(SCREEN* s) : screen(s) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        endwin();
        delscreen(screen);
    }
};

Terminal::Terminal(Pc& pc) : pc_(pc) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("the interactive PC needs a terminal on standard input and output");
    use_utf8_locale();
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        const char* term = std::getenv("TERM");
        throw std::runtime_error(std::string("cannot use this terminal (TERM=") + (term ? term : "") + ")");
    }
    session_ = std::make_unique<Session>(screen);
    set_term(screen);
    raw();  // CTRL-C, CTRL-S and CTRL-Z are keys for the PC
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(25);

    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
        colours_ = true;
        bright_colours_ = COLORS >= 16 && COLOR_PAIRS >= 128;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        const int foregrounds = bright_colours_ ? 16 : 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < foregrounds; ++fg)
                if (const short pair = pair_number(fg, bg, foregrounds); pair != 0)
                    init_pair(pair, short(curses_colour(std::uint8_t(fg)) + (fg >= 8 ? 8 : 0)),
                              curses_colour(std::uint8_t(bg)));
    }

    for (int b = 0; b < 256; ++b) {
        const auto c = wchar_t(cp437_to_unicode(std::uint8_t(b)));
        // 00h and FFh are blanks; a glyph the terminal draws wider than a cell would shift the row.
        glyphs_[std::size_t(b)] = (b == 0x00 || b == 0xFF) ? L' ' : (wcwidth(c) == 1 ? c : L'?');
    }
    pc_.machine().set_frontend(this);
}

Terminal::~Terminal() {
    if (&pc_.machine().frontend() == this) pc_.machine().set_frontend(nullptr);
}

// --- Frontend --------------------------------------------------------------------

void Terminal::key_wanted(Machine& machine, bool blocking) {
    const auto start = Steady::now();
    if (blocking) {
        last_empty_poll_.reset();
        while (machine.keyboard().empty()) {
            draw_if_needed();
            if (take_key(key_wait_ms, false) == Input::other) break;
        }
    } else {
        draw_if_due(start);
        if (take_key(0, false) == Input::other) {
            last_empty_poll_.reset();
            return;
        }
        // A program polling an empty buffer again and again: wait for the
        // host a little each time rather than spin.
        if (last_empty_poll_ && start - *last_empty_poll_ < idle_poll_gap) {
            draw_if_needed();
            take_key(idle_poll_wait_ms, false);
        }
        last_empty_poll_ = Steady::now();
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    if (waited.count() > 0) machine.clock().idle(waited);
}

void Terminal::screen_changed(Machine&) { draw_if_due(Steady::now()); }

void Terminal::bell(Machine&) { beep(); }

void Terminal::busy(Machine&) {
    draw_if_due(Steady::now());
    take_key(0, false);
}

void Terminal::halted(Machine&, const std::string& why) {
    set_message("halted: " + why);
    for (;;) {
        draw_if_needed();
        take_key(key_wait_ms, true);
    }
}

void Terminal::restarting(Machine&) {
    last_empty_poll_.reset();
    set_message("restarted");
}

// --- input -----------------------------------------------------------------------

std::optional<Terminal::RawKey> Terminal::read_key(int timeout_ms) {
    wtimeout(stdscr, timeout_ms);
    wint_t ch = 0;
    const int got = wget_wch(stdscr, &ch);
    if (got == ERR) return std::nullopt;
    return RawKey{std::uint32_t(ch), got == KEY_CODE_YES};
}

Terminal::Input Terminal::take_key(int timeout_ms, bool halted) {
    const auto key = read_key(timeout_ms);
    if (!key) return Input::none;
    return handle(translate_key(key->code, key->function_key), halted);
}

Terminal::Input Terminal::handle(const HostKey& key, bool halted) {
    switch (key.kind) {
    case HostKey::Kind::ignore: return Input::none;
    case HostKey::Kind::resize:
        clearok(curscr, TRUE);
        dirty_ = true;
        return Input::resize;
    case HostKey::Kind::keystroke:
        if (halted) {
            beep();
            return Input::none;
        }
        if (!pc_.machine().keyboard().push(key.key)) beep();  // the buffer is full, as a PC beeps
        return Input::other;
    case HostKey::Kind::ctrl_break:
        if (!halted) pc_.machine().press_break();
        return Input::other;
    case HostKey::Kind::hot_keys: hot_keys(); return Input::other;
    }
    return Input::none;
}

// --- hot-keys --------------------------------------------------------------------

void Terminal::hot_keys() {
    mode_ = Mode::menu;
    dirty_ = true;
    struct BackToPc {
        Terminal& t;
        ~BackToPc() {
            t.mode_ = Mode::pc;
            t.dirty_ = true;
        }
    } back{*this};

    for (;;) {
        draw_if_needed();
        const auto key = read_key(key_wait_ms);
        if (!key) continue;
        if (key->function_key) {
            if (key->code == KEY_RESIZE) handle({HostKey::Kind::resize, {}}, false);
            if (key->code == std::uint32_t(KEY_F(12))) return;
            continue;
        }
        switch (key->code) {
        case 'i':
        case 'I': ask_for_diskette(0); return;
        case 'b':
        case 'B':
            if (pc_.diskette_drive_count() >= 2)
                ask_for_diskette(1);
            else
                set_message("this PC has no drive B");
            return;
        case 'e':
        case 'E':
            set_message(pc_.diskette_drive(0).media() ? "A: diskette ejected" : "A: the drive was empty");
            pc_.eject_diskette(0);
            return;
        case 'w':
        case 'W': toggle_protection(); return;
        case 'r':
        case 'R':
            set_message("CTRL-ALT-DEL");
            pc_.machine().restart();
        case 'q':
        case 'Q': pc_.machine().power_off();
        case 0x1B:
        case 0x03: return;
        default: beep(); break;
        }
    }
}

void Terminal::ask_for_diskette(int drive) {
    const char letter = char('A' + drive);
    prompt_ = std::string(" Diskette image for ") + letter + " (ENTER inserts, ESC cancels): ";
    editor_.emplace();
    mode_ = Mode::editing;
    dirty_ = true;
    struct EndEditing {
        Terminal& t;
        ~EndEditing() {
            t.editor_.reset();
            t.mode_ = Mode::pc;
            t.dirty_ = true;
        }
    } end{*this};

    while (editor_->state() == LineEditor::State::editing) {
        draw_if_needed();
        const auto key = read_key(key_wait_ms);
        if (!key) continue;
        if (key->function_key && key->code == KEY_RESIZE) handle({HostKey::Kind::resize, {}}, false);
        editor_->feed(key->code, key->function_key);
        dirty_ = true;
    }
    if (editor_->state() != LineEditor::State::accepted) return;
    const std::string name = trimmed(editor_->utf8());
    if (name.empty()) return;
    try {
        pc_.insert_diskette(drive, expand_home(name));
        set_message(std::string(1, letter) + ": " + drive_name(*pc_.diskette_drive(drive).media()) + " inserted");
    } catch (const std::exception& e) {
        set_message(std::string(1, letter) + ": " + e.what());
    }
}

void Terminal::toggle_protection() {
    const disk::DiskImage* media = pc_.diskette_drive(0).media();
    if (!media) {
        set_message("A: no diskette");
        return;
    }
    const bool wanted = !media->write_protected();
    pc_.set_diskette_protected(0, wanted);
    if (media->write_protected() != wanted)
        set_message("A: the image file is read-only");
    else
        set_message(wanted ? "A: write-protected" : "A: writable");
}

void Terminal::set_message(std::string text) {
    message_ = std::move(text);
    dirty_ = true;
}

// --- drawing ---------------------------------------------------------------------

void Terminal::take_picture(Picture& picture) const {
    const Video& video = pc_.video();
    picture.mode = video.mode();
    const CursorShape shape = video.cursor_shape();
    picture.cursor_start = shape.start;
    picture.cursor_end = shape.end;
    picture.cursor_row = std::uint8_t(video.cursor_row());
    picture.cursor_col = std::uint8_t(video.cursor_col());
    if (!video.text_mode()) {
        picture.cells.fill(0);
        return;
    }
    // Looked at on every poll of an idle program: one copy of the page.
    const auto cells = video.cells();
    std::copy_n(cells.begin(), std::min(cells.size(), picture.cells.size()), picture.cells.begin());
}

bool Terminal::needs_draw() {
    if (dirty_ || drawn_generation_ != pc_.video().generation()) return true;
    take_picture(next_);
    return next_ != drawn_;
}

void Terminal::draw_if_needed() {
    if (needs_draw()) draw();
}

void Terminal::draw_if_due(Steady::time_point now) {
    if (needs_draw() && now - last_draw_ >= draw_interval) draw();
}

void Terminal::draw() {
    last_draw_ = Steady::now();
    dirty_ = false;
    drawn_generation_ = pc_.video().generation();
    take_picture(drawn_);
    if (LINES < needed_rows || COLS < screen_columns) {
        draw_too_small();
    } else {
        // The status line first: the screen leaves the terminal's cursor
        // where the PC's is.
        draw_status();
        draw_screen();
    }
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::draw_screen() {
    const Video& video = pc_.video();
    if (!video.text_mode()) {
        for (int r = 0; r < screen_rows; ++r) mvhline(r, 0, ' ', screen_columns);
        const std::string note = "The PC shows graphics (mode " + std::to_string(video.mode()) +
                                 "), which a text terminal cannot display.";
        mvaddstr(screen_rows / 2, (screen_columns - int(note.size())) / 2, note.c_str());
        show_cursor(0);
        return;
    }
    const bool mono = video.mode() == 7;
    const int foregrounds = bright_colours_ ? 16 : 8;
    const auto* cells = drawn_.cells.data();
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_columns; ++c, cells += 2) {
            const CellLook look = cell_look(cells[1], mono);
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (colours_) {
                pair = pair_number(bright_colours_ ? look.foreground : look.foreground & 7, look.background, foregrounds);
                if (!bright_colours_ && look.foreground >= 8) attrs |= A_BOLD;
            } else {
                if (look.foreground >= 8) attrs |= A_BOLD;
                if (look.background != 0) attrs |= A_REVERSE;
            }
            if (look.blink) attrs |= A_BLINK;
            if (look.underline) attrs |= A_UNDERLINE;
            const wchar_t text[2] = {look.invisible ? L' ' : glyphs_[cells[0]], L'\0'};
            cchar_t cell;
            setcchar(&cell, text, attrs, pair, nullptr);
            mvadd_wch(r, c, &cell);
        }
    }
    if (mode_ == Mode::pc) {
        const CursorLook cursor = cursor_look({drawn_.cursor_start, drawn_.cursor_end}, mono);
        const int row = drawn_.cursor_row, col = drawn_.cursor_col;
        if (cursor == CursorLook::hidden || row >= screen_rows || col >= screen_columns) {
            show_cursor(0);
        } else {
            show_cursor(int(cursor));
            move(row, col);
        }
    }
}

void Terminal::draw_status() {
    const int width = COLS;
    std::string line;
    int cursor_col = -1;
    switch (mode_) {
    case Mode::pc: {
        StatusInfo info;
        if (const disk::DiskImage* a = pc_.diskette_drive_count() > 0 ? pc_.diskette_drive(0).media() : nullptr) {
            info.drive_a = drive_name(*a);
            info.drive_a_protected = a->write_protected();
        }
        info.drive_b = pc_.diskette_drive_count() >= 2;
        info.message = message_;
        line = status_line(info, width);
        break;
    }
    case Mode::menu: line = hot_key_menu(pc_.diskette_drive_count() >= 2, width); break;
    case Mode::editing: {
        // The answer scrolls so that the cursor stays in view.
        const int prompt_width = utf8_length(prompt_);
        const int room = std::max(1, width - prompt_width - 1);
        const auto& text = editor_->text();
        const std::size_t first = editor_->cursor() > std::size_t(room) ? editor_->cursor() - std::size_t(room) : 0;
        line = fit(prompt_ + to_utf8(std::u32string_view(text).substr(first, std::size_t(room))), width);
        cursor_col = prompt_width + int(editor_->cursor() - first);
        break;
    }
    }
    attrset(A_REVERSE);
    mvaddstr(screen_rows, 0, line.c_str());
    attrset(A_NORMAL);
    if (mode_ == Mode::menu) show_cursor(0);
    if (cursor_col >= 0) {
        show_cursor(1);
        move(screen_rows, std::min(cursor_col, width - 1));
    }
}

void Terminal::draw_too_small() {
    erase();
    const std::string note = "Slotdisk needs a terminal of at least " + std::to_string(screen_columns) + "x" +
                             std::to_string(needed_rows) + "; this one is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES);
    // Word-wrapped and centred, however narrow the terminal is.
    std::vector<std::string> lines{""};
    std::size_t from = 0;
    while (from < note.size()) {
        const std::size_t to = std::min(note.find(' ', from), note.size());
        const std::string word = note.substr(from, to - from);
        if (!lines.back().empty() && int(lines.back().size() + 1 + word.size()) > COLS) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        from = to + 1;
    }
    const int top = std::max(0, (LINES - int(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
        mvaddnstr(top + int(i), std::max(0, (COLS - int(lines[i].size())) / 2), lines[i].c_str(), COLS);
    show_cursor(0);
}

void Terminal::show_cursor(int visibility) {
    if (visibility == cursor_visibility_) return;
    // Some terminals' "very visible" sequence does not undo a hidden
    // cursor: make it normal first.
    if (visibility == 2 && cursor_visibility_ == 0) curs_set(1);
    cursor_visibility_ = visibility;
    curs_set(visibility);
}

}  // namespace slotdisk::terminal
