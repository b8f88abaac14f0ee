#pragma once
// The interactive front end: the PC's screen and keyboard in the host's terminal.

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/controls/controls.hpp"
#include "slotdisk/machine/frontend.hpp"
#include "slotdisk/terminal/line_editor.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::terminal {

struct HostKey;

// Takes over standard input and output (which must be a terminal) for as
// long as it lives, and becomes the PC's front end. F12 opens the hot-keys:
// diskettes for A and B, eject, write protection, a screenshot, CTRL-ALT-DEL,
// quit. ESC and then 1 to 9, 0, - and = are F1 to F12 on any terminal.
class Terminal final : public Frontend {
public:
    // Throws std::runtime_error when standard input or output is not a
    // terminal, or the terminal cannot place the cursor. Screenshots go into
    // `machine_folder` (the working folder when empty).
    explicit Terminal(Pc& pc, std::filesystem::path machine_folder = {});
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void key_wanted(Machine& machine, bool blocking) override;
    void screen_changed(Machine& machine) override;
    void bell(Machine& machine) override;
    void busy(Machine& machine) override;
    void break_check(Machine& machine) override { busy(machine); }
    [[noreturn]] void halted(Machine& machine, const std::string& why) override;
    void restarting(Machine& machine) override;
    void notice(Machine&, const std::string& text) override { set_message(text); }

    // A message in the status line, until the next one.
    void set_message(std::string text) { controls_.say(std::move(text)); }
    // A message that takes the last one's place when that was also updated
    // (a countdown), so the F12 panel keeps one line for it.
    void update_message(std::string text) { controls_.update_message(std::move(text)); }
    controls::Controls& controls() { return controls_; }
    // The terminal is large enough to show the PC's 80x25 screen. While it
    // is not, keys typed for the PC are dropped (and counted), never typed
    // unseen.
    bool pc_shown() const;
    // Keys (CTRL-BREAK included) the user has typed into the PC so far.
    std::uint64_t keys_typed() const { return keys_typed_; }

private:
    using Steady = std::chrono::steady_clock;
    struct Session;
    enum class Mode : std::uint8_t { pc, menu, asking, editing };
    enum class Input : std::uint8_t { none, resize, other };
    struct RawKey {
        std::uint32_t code;
        bool function_key;
    };

    // A key with the number row's ESC forms and unknown escape sequences
    // decoded (see number_row_function_key, escape_sequence_key).
    std::optional<RawKey> read_key(int timeout_ms);
    std::optional<RawKey> read_host_key(int timeout_ms);
    std::optional<RawKey> key_after_escape(RawKey next);
    static bool starts_escape_sequence(RawKey key);
    std::optional<RawKey> read_escape_sequence(RawKey first);
    // Reads one host key, waiting up to `timeout_ms` (0: only look), and acts on it.
    Input take_key(int timeout_ms, bool halted);
    Input handle(const HostKey& key, bool halted);
    void hot_keys();
    std::optional<RawKey> panel_key();
    void ask_for_diskette(int drive);
    // Which drive (0 for A), asked when there are two or more, or nullopt
    // for none. `holding_one`: only a drive with a diskette in counts, and
    // when only one has, that one goes without asking.
    std::optional<int> ask_drive(std::string_view action, bool holding_one);
    // A new message shows for a while on a 25-row terminal.
    void notice_controls();

    // What the PC's display shows. Programs write text memory directly, which
    // the video generation does not see, so the terminal compares pictures.
    struct Picture {
        std::array<std::uint8_t, 2 * Video::rows * Video::columns> cells{};
        std::uint8_t mode = 0xFF, cursor_row = 0, cursor_col = 0, cursor_start = 0, cursor_end = 0;
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    void take_picture(Picture& picture) const;

    bool needs_draw();
    void draw_if_needed();
    void draw_if_due(Steady::time_point now);
    void draw();
    void draw_screen(int rows);
    void place_pc_cursor(int rows);
    // Over the PC's rows above the status line: the recent messages under
    // the hot-keys, the folder's images above the insert prompt.
    void draw_panel(int status_row);
    // The terminal's column for the cursor (the prompt's), or -1.
    int draw_status(int row);
    // A terminal of only 25 rows shows the status line over the PC's last
    // row: while the hot-keys are open, for a while after a message, or
    // always when asked (F12 l).
    bool status_wanted() const;
    void draw_too_small();
    void show_cursor(int visibility);

    Pc& pc_;
    controls::Controls controls_;
    std::unique_ptr<Session> session_;
    std::array<wchar_t, 256> glyphs_{};
    bool colours_ = false;
    bool bright_colours_ = false;  // 16 colours: bright foregrounds as colours 8-15

    Mode mode_ = Mode::pc;
    std::uint64_t seen_message_ = 0;
    std::optional<std::uint64_t> drawn_controls_;
    Steady::time_point message_since_{};  // the epoch once a key was typed after it
    bool status_kept_ = false;   // F12 l on a 25-row terminal
    bool status_drawn_ = false;  // the 25-row terminal shows the status line now
    std::deque<RawKey> pending_;                   // read after an ESC that turned out to be one
    std::optional<Steady::time_point> escape_at_;  // an ESC waits for what follows
    std::string prompt_;                // Mode::asking and editing: what is asked
    std::optional<LineEditor> editor_;  // Mode::editing: the answer so far
    std::vector<std::string> images_;   // Mode::editing: the machine folder's images

    bool dirty_ = true;  // the status line or the terminal changed
    std::optional<std::uint64_t> drawn_generation_;
    Picture drawn_, next_;
    Steady::time_point last_draw_{};
    EmptyPolls empty_polls_;
    int cursor_visibility_ = -1;
    std::uint64_t keys_typed_ = 0;
    int dropped_keys_ = 0;  // typed while the terminal was too small, since the PC was last shown
};

}  // namespace slotdisk::terminal
