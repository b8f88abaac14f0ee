#pragma once
// The menu shell's program state and its parts. Screens leave for a point of
// the main cycle by throwing Jump; the file, screen and memory services
// report faults by throwing RuntimeError. MenuShell::run catches both in one
// place.

#include "slotdisk/sdm/batch.hpp"
#include "slotdisk/sdm/menu_data.hpp"

#include "slotdisk/dos/dos.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
enum class Point {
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

// A screen abandoned for a point of the main cycle.
struct Jump {
    Point to;
};

// A sub-help has closed over the screen it interrupted: the interrupted
// input goes on where input_stage says.
struct ResumeInput {};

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

struct RuntimeError {
    std::uint16_t number;
};

// A trapped function key runs its handler; none is do_nothing.
using KeyHandler = std::function<void()>;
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
    float idle_start = 0;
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
    std::uint32_t saved_screen_at = 0xB8000;

    // The error code of the last critical error DOS reported to us.
    std::optional<std::uint8_t> critical_code;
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
    explicit MenuShell(dos::Process& process);
    int run();

private:
    // --- start-up and the main cycle (menu_shell.cpp) -----------------------
    void start_up();
    void detect_display();
    void install_error_trap();
    Point go(Point point);
    Point open_point();
    Point header_point();
    Point menu_reload_point();
    Point after_menu_point();
    Point exit_dialogue();
    Point exit_batch_point();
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
    std::string poll_key();
    std::string wait_key();  // start_idle_timer, then poll with idle_check
    void start_idle_timer();
    void idle_check();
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
    static float hours_of(const TimeOfDay& t);

    // --- main menu and selection entry (main_menu.cpp) ----------------------
    Point menu_redraw_point();
    void draw_main_menu();
    void number_entry(int row, int column, int entry_mode);
    void clear_message_rows();
    void show_number_hint();

    // --- the field editor (field_editor.cpp) ---------------------------------
    enum class EditorEntry { start, resume };
    void field_editor(EditorEntry entry);
    void print_field(std::size_t f);
    void show_field_cursor(std::size_t f, std::size_t p);

    // --- help screens and the screen-save file (help.cpp) ------------------
    void draw_texts(std::span<const ScreenText> texts);
    Point main_help();
    void modify_menu_help();
    void dos_commands_help();
    // The help `page` over an input screen, which it saves and puts back;
    // `this_help` is bound to F1 again before the input resumes.
    [[noreturn]] void sub_help(std::span<const ScreenText> page, void (MenuShell::*this_help)());
    void wait_for_escape();
    void save_screen();
    void restore_screen();

    // --- F5 and F4 (modify_menu.cpp, dos_commands.cpp, input_screens.cpp) ---
    Point modify_menu();
    Point dos_commands();
    // "▐ n:▌" for command lines 2 to 12, and the F1 and ESC labels on row 25.
    void draw_line_labels(int row_of_line_2, int column);
    void show_bar(int first_row, int first_column, std::string_view key, std::string_view first_text,
                  int second_column, std::string_view second_text);
    // ENTER or ESC on the bar that `show` draws; a help closing over it
    // resumes the fields first.
    char bar_answer(const std::function<void()>& show, bool other_keys_restart_timer);

    // --- running a selection (run_selection.cpp) ----------------------------
    Point run_commands();
    Point run_selection(int n);
    Point batch_point();
    void write_batch(std::string_view text);
    std::uint8_t chosen_prompt_flag() const;
    // `bytes` at the start of a working file (SDM1.BAT, SDM6.SCR); `replace`
    // makes it anew, otherwise it keeps what lies beyond them.
    void write_working_file(std::optional<std::uint16_t>& number, std::string_view name,
                            std::span<const std::uint8_t> bytes, bool replace);
    void diskette_prompt();

    // --- files and the error trap (error_trap.cpp) --------------------------
    [[noreturn]] void fail(dos::DosError error);
    // Below DOS 3 our handler answers Ignore, and DOS goes on as if the
    // transfer had worked: the code the handler kept is then the only sign
    // of the fault.
    bool fault_ignored() const { return state_.critical_code.has_value(); }
    template <class T>
    static dos::DosError error_of(const dos::DosResult<T>& result) {
        return result ? dos::DosError::general_failure : result.error();
    }
    std::uint16_t error_number(dos::DosError error);
    // A fault of SDM3.DAT's file number.
    [[noreturn]] void fail_menu_file(dos::DosError error);
    // A fault writing a working file (SDM1.BAT, SDM6.SCR).
    [[noreturn]] void fail_working_file(dos::DosError error);
    // A fault opening or making the working file `name`.
    [[noreturn]] void fail_open(dos::DosError error, std::string_view name);
    void read_header();
    void close_all_files();
    // SDM1.BAT and SDM6.SCR, when a fault left them open.
    void close_working_files();
    Point error_trap(std::uint16_t number);

    dos::Process& process_;
    MenuShellState state_;
};

}  // namespace slotdisk::sdm
