#pragma once
// The menu shell's program state and its parts. Every step that can leave
// the screen it is on returns a Flow that says where the program goes on:
// a point of the main cycle, the error trap with a fault's number, or back
// into the input a sub-help interrupted. Each caller hands a Flow that
// leaves up unchanged, until the one that acts on it: MenuShell::run for
// points and faults, the input for a resume.

#include "slotdisk/sdm/batch.hpp"
#include "slotdisk/sdm/menu_data.hpp"

#include "slotdisk/system/critical_error_keeper.hpp"
#include "slotdisk/system/system.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace slotdisk::sdm {

// PC text attributes: background * 16 + foreground, bit 7 blinking.
inline constexpr std::uint8_t normal_colour = 0x07;
inline constexpr std::uint8_t inverse_colour = 0x70;
inline constexpr std::uint8_t highlight_colour = 0x0F;
inline constexpr std::uint8_t blink_colour = 0x87;

inline constexpr char esc = 27, enter = 13, tab = 9, backspace = 8, code_29 = 29;

// Where the main cycle goes on: its own points and the error trap's restart
// points.
enum class Point : std::uint8_t {
    open,           // open SDM3.DAT, read its header, then menu_reload
    header,         // read the header again, then menu_reload
    menu_reload,    // load the selections, then menu_redraw
    menu_redraw,    // draw the main menu and take a selection
    after_menu,     // end, or back to the menu, by exit_key
    exit_dialogue,  // F7
    batch,          // write SDM1.BAT for the commands chosen, then as after them
    exit_batch,     // write Exit to DOS's SDM1.BAT and clear the notice flag
    main_help,      // F1 on the main menu
    dos_commands,   // F4
    modify_menu,    // F5
    end,
};

// Error numbers of the file, screen and memory services.
enum ErrorNumber : std::uint16_t {
    error_out_of_memory = 7,
    error_file_not_found = 53,
    error_file_already_open = 55,
    error_disk_full = 61,
    error_device_unavailable = 68,
    error_write_protected = 70,
    error_not_ready = 71,
    error_disk_fault = 72,
    // A disk fault while a working file is written: the disk would not take it.
    error_write_refused = 0xFFFE,
    error_other = 0xFFFF,
};

// Where the menu shell goes on after a step.
class [[nodiscard]] Flow {
public:
    // The step is done: its caller goes on.
    constexpr Flow() = default;
    // On at a point of the main cycle: whatever screen or wait the step was
    // in is abandoned.
    constexpr Flow(Point to) : kind_(Kind::point), point_(to) {}
    // A fault of the file, screen or memory services, for the error trap.
    static constexpr Flow runtime_error(std::uint16_t number) {
        Flow flow;
        flow.kind_ = Kind::runtime_error;
        flow.error_number_ = number;
        return flow;
    }
    // A sub-help has closed over the screen it interrupted: the interrupted
    // input goes on where input_stage says.
    static constexpr Flow resume_input() {
        Flow flow;
        flow.kind_ = Kind::resume_input;
        return flow;
    }

    constexpr bool leaves() const { return kind_ != Kind::go_on; }
    constexpr bool resumes_input() const { return kind_ == Kind::resume_input; }
    constexpr std::optional<Point> point() const {
        return kind_ == Kind::point ? std::optional(point_) : std::nullopt;
    }
    constexpr std::optional<std::uint16_t> error_number() const {
        return kind_ == Kind::runtime_error ? std::optional(error_number_) : std::nullopt;
    }

private:
    enum class Kind : std::uint8_t { go_on, point, runtime_error, resume_input };
    Kind kind_ = Kind::go_on;
    Point point_ = Point::end;
    std::uint16_t error_number_ = 0;
};

// What a step that waits or reads gives: its value, or the Flow that leaves
// it.
template <class T>
class [[nodiscard]] Step {
public:
    Step(T value) : value_(std::move(value)) {}
    // `flow` leaves.
    Step(Flow flow) : flow_(flow) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    Flow flow() const { return flow_; }

private:
    std::optional<T> value_;
    Flow flow_;
};

// A trapped function key runs its handler, which says where the program
// goes on; none is do_nothing.
using KeyHandler = std::function<Flow()>;
struct FunctionKey {
    KeyHandler handler;
    bool trapped = false;
};

// One field of the field editor: its text is always exactly `length` bytes.
struct EditField {
    std::string text;
    int row = 1, column = 1;
    std::size_t length = 0;
    std::string_view allowed;
};

// A fixed text of a screen, at its place in its colour.
struct ScreenText {
    int row, column;
    std::string_view text;
    std::uint8_t colour;
};

// 0 to 99 in two places, `pad` before a single digit (printf's %2d or %02d).
inline std::string two_digits(int n, char pad) {
    return {n < 10 ? pad : char('0' + n / 10), char('0' + n % 10)};
}

// The value of the digits a number entry took ("1\r" is 1).
int number_value(std::string_view number_text);

// Typed into text fields: codes 32 to 126, then 156.
std::string_view text_characters();
inline constexpr std::string_view prompt_flag_characters = "YNyn";

// Everything the menu shell keeps for the whole run.
struct MenuShellState {
    // Display.
    bool colour_display = true;
    std::uint16_t cursor_top_line = 7, cursor_bottom_line = 7;
    std::uint8_t colour = normal_colour;  // the current one
    int row = 1, column = 1;              // where the next character goes

    // The main cycle.
    bool clock_shown = false;
    int idle_start = 0;  // minutes, as minutes_of counts them
    // The clock's texts for the second they were made in: every poll draws
    // the clock, and most polls fall in the same second.
    int clock_second_of_day = -1;
    std::string clock_date_text, clock_time_text;
    std::string exit_key;
    bool direct_commands = false;
    std::uint16_t retry_point = 0;
    std::array<FunctionKey, 10> function_keys{};
    bool notice_shown = false;
    std::uint16_t input_stage = 0;
    std::string number_text;

    // Menu data: file number 1 and the record buffer of the header.
    std::optional<MenuFile> menu_file;
    Record header{};
    SelectionTable selection_table{};

    // Running commands: the selection chosen (1 to 16) and the texts built.
    int selection = 0;
    std::string command_text, batch_text;
    // File number 2, SDM1.BAT, while it is open.
    std::optional<std::uint16_t> batch_handle;

    // The field editor over the screen's fields.
    std::vector<EditField> fields;
    std::size_t last_field = 0, first_shift_field = 0;
    bool insert_mode = false;
    bool full_field_message = false;
    // The screen-save file while it is open, and the memory it was saved from.
    std::optional<std::uint16_t> screen_handle;
    std::uint16_t saved_screen_segment = 0xB800;

    // The last critical error DOS reported to our handler.
    system::KeptCriticalError critical_error;
    // Traps without a message since the user last pressed a key.
    unsigned quiet_traps = 0;
    // A batch (retry_point 2 or 3) the user asked for in this visit to the
    // main menu and that is not written yet: the only batch a retry writes.
    bool batch_requested = false;
    // SDM3.DAT's handle went stale with a change of diskette: it is opened
    // anew as soon as the user has answered the trap.
    bool menu_file_lost = false;
    // SDM3.DAT has been open in this run: a later look that misses it is
    // at another diskette.
    bool menu_file_was_open = false;
};

class MenuShell {
public:
    explicit MenuShell(system::System& system);
    int run();

private:
    // --- start-up and the main cycle (menu_shell.cpp) -----------------------
    void start_up();
    void detect_display();
    void install_error_trap();
    Flow go(Point point);
    Flow open_point();
    Flow header_point();
    Flow menu_reload_point();
    Flow after_menu_point();
    Flow exit_dialogue();
    Flow exit_batch_point();
    void set_colour_settings();
    void end_program();

    // --- the text screen through INT 10h (screen.cpp) -----------------------
    void video(Regs& regs);
    void clear_screen();
    void locate(int row, int column);
    void print(std::string_view text);
    void print_at(int row, int column, std::string_view text) {
        locate(row, column);
        print(text);
    }
    void end_line();
    // The cells hold `text` in the current colour already.
    bool screen_shows(int row, int column, std::string_view text);
    void set_colour(std::uint8_t attribute) { state_.colour = attribute; }
    void set_border(std::uint8_t colour);
    void hide_cursor();
    void show_cursor();

    // --- keys, function-key traps, clock and idle blanking (keys.cpp) -------
    // The empty key when none waits; a trapped function key's handler may
    // leave instead.
    Step<std::string> poll_key();
    Step<std::string> wait_key();  // start_idle_timer, then poll with idle_check
    // wait_key into `key`, which keeps its text when the wait is left.
    Flow take_key(std::string& key);
    void start_idle_timer();
    // Leaves for menu_redraw after a blanking.
    Flow idle_check();
    void disable_function_keys();
    void enable_function_keys();
    void bind_keys_to_nothing();
    void bind_key(int number, KeyHandler handler);
    // F1 to F10 trapped and bound to nothing: pressing them has no effect.
    void silence_function_keys();
    struct TimeOfDay {
        int hour, minute, second;
    };
    TimeOfDay time_of_day();
    static int minutes_of(const TimeOfDay& t);

    // --- main menu and selection entry (main_menu.cpp) ----------------------
    Flow menu_redraw_point();
    void draw_main_menu();
    // The number typed goes into number_text.
    Flow number_entry(int row, int column, int entry_mode);
    // The keys the entry has taken: a help that closes over it keeps them.
    struct NumberKeys {
        std::string first, second;
    };
    Flow number_entry_from(int step, NumberKeys& keys, int row, int column, int entry_mode);
    void clear_message_rows();
    void show_number_hint();

    // --- the field editor (field_editor.cpp) ---------------------------------
    enum class EditorEntry { start, resume };
    Flow field_editor(EditorEntry entry);
    void print_field(std::size_t f);
    void show_field_cursor(std::size_t f, std::size_t p);

    // --- help screens and the screen-save file (help.cpp) ------------------
    void draw_texts(std::span<const ScreenText> texts);
    Flow main_help();
    Flow modify_menu_help();
    Flow dos_commands_help();
    // The help `page` over an input screen, which it saves and puts back;
    // `this_help` is bound to F1 again before the input resumes.
    Flow sub_help(std::span<const ScreenText> page, Flow (MenuShell::*this_help)());
    Flow wait_for_escape();
    Flow save_screen();
    Flow restore_screen();

    // --- F5 and F4 (modify_menu.cpp, dos_commands.cpp, input_screens.cpp) ---
    Flow modify_menu();
    Flow dos_commands();
    // "▐ n:▌" for command lines 2 to 12, and the F1 and ESC labels on row 25.
    void draw_line_labels(int row_of_line_2, int column);
    void show_bar(int first_row, int first_column, std::string_view key, std::string_view first_text,
                  int second_column, std::string_view second_text);
    // ENTER or ESC on the bar that `show` draws; a help closing over it
    // resumes the fields first.
    Step<char> bar_answer(const std::function<void()>& show, bool other_keys_restart_timer);

    // --- running a selection (run_selection.cpp) ----------------------------
    Point run_commands();
    Point run_selection(int n);
    Flow batch_point();
    Flow write_batch(std::string_view text);
    std::uint8_t chosen_prompt_flag() const;
    // `bytes` at the start of a working file (SDM1.BAT, SDM6.SCR); `replace`
    // makes it anew, otherwise it keeps what lies beyond them.
    Flow write_working_file(std::optional<std::uint16_t>& number, std::string_view name,
                            std::span<const std::uint8_t> bytes, bool replace);
    Flow diskette_prompt();

    // --- files and the error trap (error_trap.cpp) --------------------------
    // The runtime error of a failed DOS call.
    Flow fail(dos::DosError error);
    // Below DOS 3 our handler answers Ignore, and DOS goes on as if the
    // transfer had worked: the code the handler kept is then the only sign
    // of the fault.
    bool fault_ignored() const { return state_.critical_error.seen != 0; }
    template <class T>
    static dos::DosError error_of(const dos::DosResult<T>& result) {
        return result ? dos::DosError::general_failure : result.error();
    }
    std::uint16_t error_number(dos::DosError error);
    // A fault of SDM3.DAT's file number.
    Flow fail_menu_file(dos::DosError error);
    // A fault writing a working file (SDM1.BAT, SDM6.SCR).
    Flow fail_working_file(dos::DosError error);
    // A fault opening or making the working file `name`.
    Flow fail_open(dos::DosError error, std::string_view name);
    Flow read_header();
    void close_all_files();
    // SDM1.BAT and SDM6.SCR, when a fault left them open.
    void close_working_files();
    Flow error_trap(std::uint16_t number);

    system::System& system_;
    MenuShellState state_;
};

}  // namespace slotdisk::sdm
