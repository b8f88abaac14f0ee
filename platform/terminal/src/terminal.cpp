#include "slotdisk/terminal/terminal.hpp"

#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/terminal/keymap.hpp"
#include "slotdisk/terminal/look.hpp"
#include "slotdisk/terminal/status_line.hpp"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace slotdisk::terminal {
namespace {

using namespace std::chrono_literals;

constexpr int screen_rows = Video::rows;  // the status line comes below, or over the last row
constexpr int screen_columns = Video::columns;
// One row more than the PC's screen: from here on the status line has a row of its own.
constexpr int roomy_rows = screen_rows + 1;
// About 60 pictures a second while a program writes to the screen.
constexpr auto draw_interval = 16ms;
// The longest one wait for a key lasts before the loops look again at whether something needs
// drawing.
constexpr int key_wait_ms = 100;
// A lone ESC reaches the PC this long after it was pressed; a number-row key
// typed by hand within it makes a function key instead.
constexpr auto number_row_window = 250ms;
// The bytes of one escape sequence come together; a pause this long ends one.
constexpr int sequence_gap_ms = 30;
// ESC [ or ESC O this close together is a sequence (split by a slow link), not typing.
constexpr auto sequence_start_gap = 100ms;
// A 25-row terminal shows a new message over the last row this long.
constexpr auto message_overlay_time = 4s;
// The panel of messages or images over the PC's last rows, at most.
constexpr int max_panel_rows = 10;
constexpr char32_t escape = 0x1B;

// F12 q and its number-row form, for terminals that have no F12.
constexpr std::string_view quit_hint = "F12 q (or ESC = q) quits.";

// Wide characters need a UTF-8 locale; the user's, or C.UTF-8 when theirs is not.
void use_utf8_locale() {
    // LC_CTYPE alone is changed, so number formats and the like stay as they were. This has to
    // come before curses starts and before wcwidth is asked about glyphs.
    std::setlocale(LC_CTYPE, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Pair 0 is white on black (assume_default_colors), the PC's usual 07h; the
// pair of black on black takes its number instead.
short pair_number(int foreground, int background, int foregrounds) {
    // With 8 foregrounds the highest index is 7 * 8 + 7 = 63, with 16 it is 7 * 16 + 15 = 127.
    // These are the 64 and 128 pairs the constructor asks for.
    const int index = background * foregrounds + foreground;
    constexpr int white_on_black = 7;
    return short(index == white_on_black ? 0 : index == 0 ? white_on_black : index);
}

}  // namespace

struct Terminal::Session {
    SCREEN* screen;
    explicit Session(SCREEN* s) : screen(s) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        // A terminal that keeps a second screen for full-screen programs
        // (xterm's rmcup) gives the user's own back; on one without (vt100),
        // the PC's screen is cleared rather than left behind.
        const char* leave_full_screen = tigetstr("rmcup");
        const bool restores = leave_full_screen && leave_full_screen != reinterpret_cast<char*>(-1) && *leave_full_screen;
        endwin();
        if (const char* clear = tigetstr("clear"); !restores && clear && clear != reinterpret_cast<char*>(-1)) {
            putp(clear);
            std::fflush(stdout);
        }
        delscreen(screen);
    }
};

Terminal::Terminal(Pc& pc, std::filesystem::path machine_folder) : pc_(pc), controls_(pc, std::move(machine_folder)) {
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
    if (const char* cup = tigetstr("cup"); !cup || cup == reinterpret_cast<char*>(-1)) {
        const char* term = std::getenv("TERM");
        throw std::runtime_error(std::string("this terminal (TERM=") + (term ? term : "") +
                                 ") cannot place the cursor; the PC needs one that can, such as xterm, linux or vt100");
    }
    raw();  // CTRL-C, CTRL-S and CTRL-Z are keys for the PC
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(25);

    // NO_COLOR (set and not empty) asks for the look of a monochrome screen.
    const char* no_colour = std::getenv("NO_COLOR");
    const bool colour_wanted = !no_colour || !*no_colour;
    if (colour_wanted && has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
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
    // Short enough to fit whole beside a new machine's two drives at 80 columns.
    set_message("F1-F12: ESC 1-9 0 - =");
    pc_.machine().set_frontend(this);
}

Terminal::~Terminal() {
    // Another front end may have taken over meanwhile; that one is left in place. This runs before
    // session_ is destroyed, so the machine lets go before the curses screen does.
    if (&pc_.machine().frontend() == this) pc_.machine().set_frontend(nullptr);
}

// --- Frontend --------------------------------------------------------------------

void Terminal::key_wanted(Machine& machine, bool blocking) {
    // A blocking call waits until the keyboard buffer holds a key or some input was acted on. A
    // break or a hot-key puts nothing in the buffer, so Input::other has to end the wait as well;
    // a resize does not.
    const auto start = Steady::now();
    if (blocking) {
        empty_polls_.reset();
        while (machine.keyboard().empty()) {
            draw_if_needed();
            if (take_key(key_wait_ms, false) == Input::other) break;
        }
    } else {
        draw_if_due(start);
        // Input ends the run of empty polls, and the call returns without the extra wait below.
        if (take_key(0, false) == Input::other) {
            empty_polls_.reset();
            return;
        }
        // A program polling an empty buffer again and again: wait for the
        // host a little each time rather than spin.
        if (empty_polls_.again_soon(start)) {
            draw_if_needed();
            take_key(int(EmptyPolls::wait.count()), false);
        }
        empty_polls_.seen(Steady::now());
    }
    // Host time spent waiting is passed to the machine's clock in whole milliseconds; a shorter
    // wait passes nothing.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    if (waited.count() > 0) machine.clock().idle(waited);
}

void Terminal::screen_changed(Machine&) { draw_if_due(Steady::now()); }

void Terminal::bell(Machine&) { beep(); }

// Lets CTRL-C and F12 act while a program runs without asking for keys. The timeout of 0 keeps the
// program from waiting.
void Terminal::busy(Machine&) {
    draw_if_due(Steady::now());
    take_key(0, false);
}

// The loop has no exit of its own. Keystrokes only beep here, but F12 still opens the hot-keys.
void Terminal::halted(Machine&, const std::string& why) {
    set_message("halted: " + why);
    for (;;) {
        draw_if_needed();
        take_key(key_wait_ms, true);
    }
}

void Terminal::restarting(Machine&) {
    empty_polls_.reset();
    set_message("restarted");
}

// --- input -----------------------------------------------------------------------

std::optional<Terminal::RawKey> Terminal::read_host_key(int timeout_ms) {
    // A negative timeout would make curses wait without end, and read_key can pass one when its
    // time has already run out.
    wtimeout(stdscr, std::max(0, timeout_ms));
    wint_t ch = 0;
    const int got = wget_wch(stdscr, &ch);
    if (got == ERR) return std::nullopt;
    // wget_wch returns KEY_CODE_YES for a curses key code and OK for a character; the number alone
    // does not tell them apart.
    return RawKey{std::uint32_t(ch), got == KEY_CODE_YES};
}

namespace {
bool is_escape(std::uint32_t code, bool function_key) { return !function_key && code == escape; }
}  // namespace

// ncurses gives ESC alone when what follows names no key it knows; the rest
// is decoded here. The ESC waits (without stopping the PC) for a key of the
// number row; anything else follows it to the PC as itself.
std::optional<Terminal::RawKey> Terminal::read_key(int timeout_ms) {
    // escape_at_ and pending_ outlive the call: with a timeout of 0 an ESC is noted, nullopt is
    // returned, and a later call finishes the decision.
    const auto until = Steady::now() + std::chrono::milliseconds(timeout_ms);
    const auto remaining_ms = [](Steady::time_point t) {
        // Rounded up: a remainder of 0.4 ms must not become a wait of 0, which would spin until
        // the time is over.
        return int(std::chrono::ceil<std::chrono::milliseconds>(t - Steady::now()).count());
    };
    for (;;) {
        // Keys put back by key_after_escape go first. A pending ESC opens a window of its own, so
        // ESC ESC 1 gives ESC and then F1.
        if (!escape_at_ && !pending_.empty()) {
            const RawKey key = pending_.front();
            pending_.pop_front();
            if (!is_escape(key.code, key.function_key)) return key;
            escape_at_ = Steady::now();
            continue;
        }
        int wait = remaining_ms(until);
        // Wakes up when the ESC's window closes, if that is sooner: 200 ms after the ESC, a wait
        // of 100 ms is cut to 50.
        if (escape_at_) wait = std::min(wait, remaining_ms(*escape_at_ + number_row_window));
        const auto key = read_host_key(wait);
        if (!key) {
            // The window closed with nothing typed, so the ESC was meant as itself.
            if (escape_at_ && Steady::now() >= *escape_at_ + number_row_window) {
                escape_at_.reset();
                return RawKey{escape, false};
            }
            if (Steady::now() >= until) return std::nullopt;
            continue;
        }
        // The ESC is settled by this key one way or the other, so its window is closed before the
        // key is looked at. Typed by hand after more than 100 ms, a "[" is an ordinary character.
        if (escape_at_) {
            const bool soon = Steady::now() - *escape_at_ < sequence_start_gap;
            escape_at_.reset();
            if (soon && starts_escape_sequence(*key)) {
                if (auto sequence = read_escape_sequence(*key)) return sequence;
                // An unknown sequence is swallowed, and the wait goes on for the time that is
                // left.
                continue;
            }
            return key_after_escape(*key);
        }
        if (!is_escape(key->code, key->function_key)) return key;
        // What came with the ESC is already waiting.
        if (const auto with_it = read_host_key(0)) {
            if (starts_escape_sequence(*with_it)) {
                if (auto sequence = read_escape_sequence(*with_it)) return sequence;
                continue;
            }
            return key_after_escape(*with_it);
        }
        escape_at_ = Steady::now();
    }
}

bool Terminal::starts_escape_sequence(RawKey key) {
    return !key.function_key && (key.code == '[' || key.code == 'O');
}

std::optional<Terminal::RawKey> Terminal::read_escape_sequence(RawKey first) {
    // The body leaves out the ESC: F5 sent as ESC [ 1 5 ~ is collected as "[15~", which
    // escape_sequence_key looks up. The limit of 16 ends a sequence that has no final character.
    std::string body(1, char(first.code));
    while (body.size() < 16) {
        const auto next = read_host_key(sequence_gap_ms);
        if (!next || next->function_key || next->code > 0x7E) break;
        body += char(next->code);
        // The test wants the body as it was before this character, since the meaning of a
        // character depends on what came before it.
        if (ends_escape_sequence(std::string_view(body).substr(0, body.size() - 1), next->code)) break;
    }
    // A key nobody knows types nothing rather than its characters.
    if (const auto code = escape_sequence_key(body)) return RawKey{std::uint32_t(*code), true};
    return std::nullopt;
}

// ESC 5 becomes F5. Otherwise the ESC is returned now and the other key waits in pending_, so
// ALT-x, which many terminals send as ESC x, reaches the PC as those two keys in that order.
std::optional<Terminal::RawKey> Terminal::key_after_escape(RawKey next) {
    if (!next.function_key)
        if (const auto f = number_row_function_key(char32_t(next.code))) return RawKey{std::uint32_t(*f), true};
    pending_.push_back(next);
    return RawKey{escape, false};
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
        // Every cell is drawn again; nothing of a too-small note stays beside the PC's screen.
        erase();
        clearok(curscr, TRUE);
        dirty_ = true;
        if (pc_shown() && dropped_keys_ > 0) {
            set_message(std::to_string(dropped_keys_) + (dropped_keys_ == 1 ? " key" : " keys") +
                        " typed while the terminal was too small did not reach the PC");
            dropped_keys_ = 0;
        }
        return Input::resize;
    case HostKey::Kind::keystroke:
    case HostKey::Kind::ctrl_break:
        if (!pc_shown()) {
            // The user cannot see what the key would answer.
            ++dropped_keys_;
            dirty_ = true;
            beep();
            return Input::none;
        }
        if (key.kind == HostKey::Kind::ctrl_break) {
            if (halted) return Input::other;
            ++keys_typed_;
            pc_.machine().press_break();
            return Input::other;
        }
        if (halted) {
            beep();
            return Input::none;
        }
        ++keys_typed_;
        if (!pc_.machine().keyboard().push(key.key)) beep();  // the buffer is full, as a PC beeps
        // Typing on means the message was read: a 25-row terminal gives the PC its last row back.
        if (LINES < roomy_rows && message_since_ != Steady::time_point{}) {
            message_since_ = {};
            dirty_ = true;
        }
        return Input::other;
    case HostKey::Kind::hot_keys: hot_keys(); return Input::other;
    }
    return Input::none;
}

// --- hot-keys --------------------------------------------------------------------

// The next plain key typed while a panel is open; none once F12 closes it.
std::optional<Terminal::RawKey> Terminal::panel_key() {
    for (;;) {
        draw_if_needed();
        const auto key = read_key(key_wait_ms);
        if (!key) continue;
        if (!key->function_key) return key;
        if (key->code == KEY_RESIZE) handle({HostKey::Kind::resize, {}}, false);
        if (key->code == std::uint32_t(KEY_F(12))) return std::nullopt;
    }
}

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

    const int drives = controls_.drive_count();
    for (;;) {
        const auto key = panel_key();
        if (!key) return;
        switch (key->code) {
        case 'i':
        case 'I':
            // b is drive B's own key; only a third drive makes i ask.
            if (const auto drive = drives >= 3 ? ask_drive("Insert into", false) : 0) ask_for_diskette(*drive);
            return;
        case 'b':
        case 'B':
            if (drives >= 2)
                ask_for_diskette(1);
            else
                set_message("this PC has no drive B");
            return;
        case 'e':
        case 'E':
            if (const auto drive = ask_drive("Eject", true)) controls_.eject(*drive);
            return;
        case 'w':
        case 'W':
            if (const auto drive = ask_drive("Write-protect tab of", true)) controls_.toggle_protection(*drive);
            return;
        case 's':
        case 'S': controls_.screenshot(); return;
        case 'l':
        case 'L':
            status_kept_ = !status_kept_;
            // Short enough to show whole beside two drives at 80 columns.
            set_message(status_kept_ ? "status line: always" : "status line: messages");
            return;
        case 'r':
        case 'R': controls_.restart();
        case 'q':
        case 'Q': controls_.power_off();
        case 0x1B:
        case 0x03: return;
        default: beep(); break;
        }
    }
}

std::optional<int> Terminal::ask_drive(std::string_view action, bool holding_one) {
    const int drives = controls_.drive_count();
    if (drives < 2) return 0;
    if (holding_one) {
        std::vector<int> holding;
        for (const auto& d : controls_.drives())
            if (!d.image.empty()) holding.push_back(d.letter - 'A');
        if (holding.size() == 1) return holding.front();
        if (holding.empty()) {
            set_message("no drive holds a diskette");
            return std::nullopt;
        }
    }
    prompt_ = " " + std::string(action) + " which drive?";
    for (const auto& d : controls_.drives()) {
        const char key = char(std::tolower(static_cast<unsigned char>(d.letter)));
        // The image without its tab, so that two drives fit 80 columns.
        prompt_ += std::string(d.letter == 'A' ? "  " : ", ") + key + " (" + d.letter + ": " +
                   (d.image.empty() ? std::string(controls::no_diskette) : d.image) + ")";
    }
    prompt_ += "  ESC back";
    mode_ = Mode::asking;
    dirty_ = true;
    for (;;) {
        const auto key = panel_key();
        if (!key) return std::nullopt;
        if (key->code == 0x1B || key->code == 0x03) return std::nullopt;
        const int drive = int(std::tolower(int(key->code & 0x7F))) - 'a';
        if (key->code < 0x80 && drive >= 0 && drive < drives) return drive;
        beep();
    }
}

void Terminal::ask_for_diskette(int drive) {
    prompt_ = " Diskette image for " + controls::drive_letter(drive) + " (ENTER inserts, ESC cancels): ";
    // Read once when the prompt opens; the panel and TAB both work from this list.
    images_ = controls_.images();
    editor_.emplace();
    mode_ = Mode::editing;
    dirty_ = true;
    // draw_status and draw_panel use editor_ while the mode is editing, so the editor and the mode
    // have to go together, on an exception too.
    struct EndEditing {
        Terminal& t;
        ~EndEditing() {
            t.editor_.reset();
            t.images_.clear();
            t.mode_ = Mode::pc;
            t.dirty_ = true;
        }
    } end{*this};

    while (editor_->state() == LineEditor::State::editing) {
        draw_if_needed();
        const auto key = read_key(key_wait_ms);
        if (!key) continue;
        if (key->function_key && key->code == KEY_RESIZE) handle({HostKey::Kind::resize, {}}, false);
        dirty_ = true;
        // TAB is taken before the editor sees it. A completion replaces the editor with a new one
        // that holds the longer text.
        if (!key->function_key && key->code == '\t') {
            if (const auto completed = complete(images_, editor_->utf8()))
                editor_.emplace(from_utf8(*completed));
            else
                beep();
            continue;
        }
        editor_->feed(key->code, key->function_key);
    }
    if (editor_->state() != LineEditor::State::accepted) return;
    const std::string typed = editor_->utf8();
    // An answer of blanks alone, or none, inserts nothing and leaves the drive as it was.
    if (typed.find_first_not_of(' ') == std::string::npos) return;
    controls_.insert_path(drive, typed);
}

// The overlay time starts when the message is noticed here, from needs_draw, rather than when it
// was said.
void Terminal::notice_controls() {
    if (controls_.last_message_number() == seen_message_) return;
    seen_message_ = controls_.last_message_number();
    message_since_ = Steady::now();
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
    // In graphics modes the cells are set to zero so that they compare equal; a redraw then comes
    // from the mode, the cursor or the video generation.
    if (!video.text_mode()) {
        picture.cells.fill(0);
        return;
    }
    // Looked at on every poll of an idle program: one copy of the page.
    const auto cells = video.cells();
    std::copy_n(cells.begin(), std::min(cells.size(), picture.cells.size()), picture.cells.begin());
}

// The mode test keeps an open panel's line in place for as long as the panel is open.
bool Terminal::status_wanted() const {
    return mode_ != Mode::pc || status_kept_ || Steady::now() - message_since_ < message_overlay_time;
}

bool Terminal::needs_draw() {
    // Comes first because status_wanted depends on the message time it sets. The cheap tests
    // follow, and the copy and comparison of the whole page is left for last.
    notice_controls();
    if (drawn_controls_ != controls_.generation()) return true;
    if (dirty_ || drawn_generation_ != pc_.video().generation()) return true;
    // Nothing else changes when a message's four seconds run out, so this is what gives the PC its
    // last row back.
    if (LINES < roomy_rows && status_wanted() != status_drawn_) return true;
    take_picture(next_);
    return next_ != drawn_;
}

void Terminal::draw_if_needed() {
    if (needs_draw()) draw();
}

// A change that comes too soon is not lost: drawn_ and the counters stay old until draw runs, so
// needs_draw keeps reporting it.
void Terminal::draw_if_due(Steady::time_point now) {
    if (needs_draw() && now - last_draw_ >= draw_interval) draw();
}

void Terminal::draw() {
    last_draw_ = Steady::now();
    dirty_ = false;
    drawn_generation_ = pc_.video().generation();
    drawn_controls_ = controls_.generation();
    take_picture(drawn_);
    if (!pc_shown()) {
        status_drawn_ = status_wanted();  // nothing to redraw for it
        draw_too_small();
    } else {
        const bool roomy = LINES >= roomy_rows;
        status_drawn_ = roomy || status_wanted();
        const int status_row = roomy ? screen_rows : screen_rows - 1;
        const int rows = roomy || !status_drawn_ ? screen_rows : screen_rows - 1;
        draw_screen(rows);
        int status_cursor = -1;
        if (status_drawn_) {
            draw_panel(status_row);
            status_cursor = draw_status(status_row);
        }
        // Last: the terminal's cursor stays where the last drawing left it.
        if (mode_ == Mode::pc) {
            place_pc_cursor(rows);
        } else if (status_cursor >= 0) {
            show_cursor(1);
            move(status_row, status_cursor);
        } else {
            show_cursor(0);
        }
    }
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::draw_screen(int rows) {
    const Video& video = pc_.video();
    if (!video.text_mode()) {
        // Blanks the rows first, so that text from before the mode change does not stay around the
        // note.
        for (int r = 0; r < rows; ++r) mvhline(r, 0, ' ', screen_columns);
        const std::string note = "The PC shows graphics (mode " + std::to_string(video.mode()) +
                                 "), which a text terminal cannot display.";
        mvaddstr(screen_rows / 2, (screen_columns - int(note.size())) / 2, note.c_str());
        show_cursor(0);
        return;
    }
    const bool mono = video.mode() == 7;
    const int foregrounds = bright_colours_ ? 16 : 8;
    const auto* cells = drawn_.cells.data();
    for (int r = 0; r < rows; ++r) {
        // Two bytes per cell, the character and then its attribute.
        for (int c = 0; c < screen_columns; ++c, cells += 2) {
            const CellLook look = cell_look(cells[1], mono);
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (colours_) {
                // Attribute 1Eh is foreground 14 on background 1. With 16 foregrounds that is pair
                // 1 * 16 + 14 = 30; with 8 it is pair 1 * 8 + 6 = 14, with bold for the
                // brightness.
                pair = pair_number(bright_colours_ ? look.foreground : look.foreground & 7, look.background, foregrounds);
                if (!bright_colours_ && look.foreground >= 8) attrs |= A_BOLD;
            } else {
                if (look.foreground >= 8) attrs |= A_BOLD;
                // Without colours a background other than black shows as reverse video, so
                // highlighted bars stay visible.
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
}

void Terminal::place_pc_cursor(int rows) {
    const CursorLook cursor = cursor_look({drawn_.cursor_start, drawn_.cursor_end}, pc_.video().mode() == 7);
    const int row = drawn_.cursor_row, col = drawn_.cursor_col;
    // When the status line covers the PC's last row, `rows` is one less, and a cursor on that row
    // is hidden rather than drawn on the status line.
    if (!pc_.video().text_mode() || cursor == CursorLook::hidden || row >= rows || col >= screen_columns) {
        show_cursor(0);
    } else {
        show_cursor(int(cursor));
        move(row, col);
    }
}

void Terminal::draw_panel(int status_row) {
    const int rows = std::min(max_panel_rows, status_row);
    std::vector<std::string> panel;
    if (mode_ == Mode::menu) {
        std::vector<std::string> messages;
        for (const auto& m : controls_.messages()) messages.push_back(m.text);
        panel = message_panel(messages, COLS, rows);
    } else if (mode_ == Mode::editing) {
        panel = image_panel(images_, editor_->utf8(), COLS, rows);
    }
    attrset(A_REVERSE);
    // The panel grows upwards from the status line: four lines above row 25 take rows 21 to 24.
    // The PC's text beneath was drawn first and comes back with the next draw once the panel is
    // gone.
    for (std::size_t i = 0; i < panel.size(); ++i)
        mvaddstr(status_row - int(panel.size()) + int(i), 0, panel[i].c_str());
    attrset(A_NORMAL);
}

int Terminal::draw_status(int row) {
    const int width = COLS;
    std::string line;
    int cursor_col = -1;
    switch (mode_) {
    case Mode::pc: line = status_line({controls_.drives(), std::string(controls_.last_message())}, width); break;
    case Mode::menu: line = hot_key_menu(controls_.drive_count(), LINES < roomy_rows, width); break;
    case Mode::asking: line = fit(prompt_, width); break;
    case Mode::editing: {
        // The answer scrolls so that the cursor stays in view.
        const int prompt_width = utf8_length(prompt_);
        const int room = std::max(1, width - prompt_width - 1);
        const auto& text = editor_->text();
        // With a prompt of 52 columns at a width of 80, room is 27. A cursor at 40 makes first 13,
        // so the cursor lands in column 52 + 27 = 79, the last one.
        const std::size_t first = editor_->cursor() > std::size_t(room) ? editor_->cursor() - std::size_t(room) : 0;
        line = fit(prompt_ + to_utf8(std::u32string_view(text).substr(first, std::size_t(room))), width);
        cursor_col = prompt_width + int(editor_->cursor() - first);
        break;
    }
    }
    attrset(A_REVERSE);
    mvaddstr(row, 0, line.c_str());
    attrset(A_NORMAL);
    return cursor_col < 0 ? -1 : std::min(cursor_col, width - 1);
}

bool Terminal::pc_shown() const { return LINES >= screen_rows && COLS >= screen_columns; }

void Terminal::draw_too_small() {
    erase();
    std::string note = "Slotdisk needs a terminal of at least " + std::to_string(screen_columns) + "x" +
                       std::to_string(screen_rows) + " (" + std::to_string(screen_columns) + "x" +
                       std::to_string(roomy_rows) + " shows the status line); this one is " +
                       std::to_string(COLS) + "x" + std::to_string(LINES) + ". Keys typed now do not reach the PC";
    note += dropped_keys_ == 0 ? std::string(".")
                               : " (" + std::to_string(dropped_keys_) + (dropped_keys_ == 1 ? " key" : " keys") +
                                     " dropped).";
    // Word-wrapped and centred, however narrow the terminal is; the way out
    // on lines of its own.
    std::vector<std::string> lines;
    for (const std::string_view paragraph : {std::string_view(note), quit_hint}) {
        lines.emplace_back();
        std::size_t from = 0;
        while (from < paragraph.size()) {
            const std::size_t to = std::min(paragraph.find(' ', from), paragraph.size());
            const std::string_view word = paragraph.substr(from, to - from);
            if (!lines.back().empty() && int(lines.back().size() + 1 + word.size()) > COLS) lines.emplace_back();
            lines.back() += (lines.back().empty() ? "" : " ") + std::string(word);
            from = to + 1;
        }
    }
    const int top = std::max(0, (LINES - int(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
        mvaddnstr(top + int(i), std::max(0, (COLS - int(lines[i].size())) / 2), lines[i].c_str(), COLS);
    show_cursor(0);
}

void Terminal::show_cursor(int visibility) {
    // Sends nothing when the cursor is already as asked. The starting value of -1 matches no
    // request, so the first call goes through.
    if (visibility == cursor_visibility_) return;
    // Some terminals' "very visible" sequence does not undo a hidden
    // cursor: make it normal first.
    if (visibility == 2 && cursor_visibility_ == 0) curs_set(1);
    cursor_visibility_ = visibility;
    curs_set(visibility);
}

}  // namespace slotdisk::terminal
