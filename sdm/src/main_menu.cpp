// The main menu and the entry of a selection number.

#include "shell.hpp"

#include <cstdio>

namespace slotdisk::sdm {
namespace {

// Draws the main menu, binds its function keys and reads the selection number that is handed to
// run_selection. A function key leaves through the same return path as an error: its handler
// returns a Point, which travels up through the key wait and number_entry to menu_redraw_point and
// on to its caller. The number entry is a small state machine that can be taken up again after a
// help, using input_stage and the keys collected so far. Its entry_mode decides whether ESC is
// accepted and whether ENTER must confirm the number.
constexpr char right_half = '\xDE', left_half = '\xDD';

struct Label {
    int column;
    std::string_view text;
    std::uint8_t colour;
};

// Row 25: each key name in inverse, framed by half blocks in the normal colour.
constexpr Label key_bar[] = {
    {10, "\xDE", normal_colour}, {11, "F1", inverse_colour}, {13, "\xDDHelp", normal_colour},
    {22, "\xDE", normal_colour}, {23, "F4", inverse_colour}, {25, "\xDD" "DOS Commands", normal_colour},
    {42, "\xDE", normal_colour}, {43, "F5", inverse_colour}, {45, "\xDDModify Menu", normal_colour},
    {62, "\xDE", normal_colour}, {63, "F7", inverse_colour}, {65, "\xDD" "Exit", normal_colour},
};

// The title has 33 characters, matching the 33 dashes drawn under it.
constexpr std::string_view menu_title = "THE SLOTDISK DIRECTORY  Ver. B.01";
constexpr std::string_view notice_lines[] = {
    "Welcome to your Slotdisk. Type a selection number and press ENTER to run it.",
    "F5 Modify Menu teaches the menu your own programs.",
};
// The lines are centred by fixed columns in draw_main_menu: (80 - 76) / 2 = 2 and (80 - 50) / 2 =
// 15. A changed text stops the build here until its length and column are adjusted.
static_assert(notice_lines[0].size() == 76 && notice_lines[1].size() == 50);
constexpr std::string_view number_hint = "Please Enter a number from 1 to 16 and press ENTER";

// A first key of 0 is refused, since selections start at 1.
constexpr std::string_view first_keys_main = "123456789";
constexpr std::string_view first_keys_modify = "123456789\x1B";
// A second digit is asked for only after a "1", so 0 to 6 covers 10 to 16.
constexpr std::string_view second_keys_main = "0123456\x08\x1D\r\t";
constexpr std::string_view second_keys_modify = "0123456\x08\x1D\r\t\x1B";
constexpr std::string_view second_digits = "0123456";
constexpr std::string_view confirm_keys = "\r\x08\x1D";

// A key matches a set when it is one character of it.
bool in_set(const std::string& key, std::string_view set) {
    return key.size() == 1 && set.find(key[0]) != std::string_view::npos;
}

}  // namespace

Flow MenuShell::menu_redraw_point() {
    // The screen woke from blanking over a trap that had closed SDM3.DAT:
    // the menu comes from the file, opened anew.
    if (!state_.menu_file) return Point::open;
    set_colour(normal_colour);
    // Keeps a function key from running a handler of the previous screen before the new ones are
    // bound.
    disable_function_keys();
    state_.batch_text.clear();
    state_.command_text.clear();
    state_.batch_requested = false;
    draw_main_menu();
    bind_keys_to_nothing();
    bind_key(1, [] { return Flow(Point::main_help); });
    bind_key(4, [] { return Flow(Point::dos_commands); });
    bind_key(5, [] { return Flow(Point::modify_menu); });
    bind_key(7, [] { return Flow(Point::exit_dialogue); });
    enable_function_keys();
    if (const Flow flow = number_entry(20, 49, 1); flow.leaves()) return flow;
    // Taken from the number text, which holds at least the first key whenever number_entry
    // finishes normally.
    state_.exit_key = state_.number_text.substr(0, 1);
    clear_screen();
    return run_selection(number_value(state_.number_text));
}

void MenuShell::draw_main_menu() {
    clear_screen();
    state_.direct_commands = false;
    // The clock itself is drawn by idle_check during the next key wait, to the left and right of
    // the title on row 1.
    state_.clock_shown = true;

    hide_cursor();
    for (const Label& label : key_bar) {
        set_colour(label.colour);
        print_at(25, label.column, label.text);
    }

    set_colour(highlight_colour);
    print_at(1, 22, menu_title);
    end_line();
    print_at(2, 22, std::string(33, '-'));
    // Selections 1 to 8 stand on the left and 9 to 16 on the right, on every second row from 4 to
    // 18. For i = 3 that is row 8 with numbers 3 and 11, whose titles are at table indices 2 and
    // 10.
    for (int i = 1; i <= 8; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d", i);
        print_at(2 * i + 2, 13, number);
        std::snprintf(number, sizeof number, "%2d", i + 8);
        print_at(2 * i + 2, 47, number);
    }
    set_colour(normal_colour);
    for (int i = 1; i <= 8; ++i) {
        print_at(2 * i + 2, 17, state_.selection_table[std::size_t(i - 1)][row_title]);
        print_at(2 * i + 2, 51, state_.selection_table[std::size_t(i + 7)][row_title]);
    }

    // The half block at 30, the 17 characters of the label and the closing half block end at
    // column 48, so the underscore falls on 49, the column given to number_entry.
    print_at(20, 30, std::string_view(&right_half, 1));
    set_colour(inverse_colour);
    print("Selection Number:");
    set_colour(normal_colour);
    print(std::string_view(&left_half, 1));
    set_colour(blink_colour);
    print("_");
    end_line();
    set_colour(normal_colour);

    // Shown once at most, and only while the header's flag is 0. The first accepted key wipes it
    // with the message rows.
    if (!state_.notice_shown && state_.header[notice_flag_at] == 0) {
        print_at(22, 2, notice_lines[0]);
        print_at(23, 15, notice_lines[1]);
        state_.notice_shown = true;
    }
}

// The steps are numbered as the entry has always been described, so that a
// help closing over the modify menu can take the entry up again at step 2
// (first key), 6 (second key after "1") or 13 (ENTER after a number), with
// the keys taken so far.
Flow MenuShell::number_entry(int row, int column, int entry_mode) {
    // Lives outside the loop so that digits typed before a help opened are still there when the
    // entry resumes.
    NumberKeys keys;
    for (int step = 1;; step = state_.input_stage == 2 ? 6 : state_.input_stage == 3 ? 13 : 2) {
        const Flow flow = number_entry_from(step, keys, row, column, entry_mode);
        if (!flow.resumes_input()) return flow;
    }
}

Flow MenuShell::number_entry_from(int step, NumberKeys& keys, int row, int column, int entry_mode) {
    const std::string_view first_keys = entry_mode == 2 ? first_keys_modify : first_keys_main;
    const std::string_view second_keys = entry_mode == 2 ? second_keys_modify : second_keys_main;
    const auto blink_at = [&](int at, std::string_view text) {
        set_colour(blink_colour);
        print_at(row, at, text);
        set_colour(normal_colour);
    };
    std::string& k1 = keys.first;
    std::string& k2 = keys.second;
    // Returns an empty flow, which tells the caller that the entry is complete and number_text is
    // set.
    const auto finish = [&] {
        state_.number_text = k1 + k2;
        return Flow{};
    };

    for (;;) {
        switch (step) {
        case 1:
            k1.clear();
            k2.clear();
            state_.number_text.clear();
            state_.input_stage = 1;
            [[fallthrough]];
        case 2:
            if (const Flow flow = take_key(k1); flow.leaves()) return flow;
            if (!in_set(k1, first_keys)) {
                show_number_hint();
                step = 2;
                continue;
            }
            if (k1[0] >= '0' && k1[0] <= '9') print_at(row, column, k1);
            clear_message_rows();
            if (k1[0] == esc) return finish();
            // Only 1 can begin a two-digit selection, so any other digit is complete already: 7
            // goes straight to step 12.
            if (k1 != "1") {
                step = 12;
                continue;
            }
            [[fallthrough]];
        case 6:
            state_.input_stage = 2;
            hide_cursor();
            blink_at(column + 1, "_ ");
            [[fallthrough]];
        case 7:
            if (const Flow flow = take_key(k2); flow.leaves()) return flow;
            if (!in_set(k2, second_keys)) {
                show_number_hint();
                step = 7;
                continue;
            }
            if (!in_set(k2, second_digits)) {
                clear_message_rows();
                if (k2[0] == enter || k2[0] == tab) {
                    // Wipes the blinking underscore. The ENTER or TAB stays in k2, so number_text
                    // becomes "1" plus that key, and number_value stops before it.
                    print_at(row, column + 1, " ");
                    end_line();
                    return finish();
                }
                if (k2[0] == esc) return finish();
                blink_at(column, "_  ");  // BACKSPACE: the "1" goes too
                step = 1;
                continue;
            }
            // Step 11: the second digit.
            print_at(row, column + 1, k2);
            blink_at(column + 2, "_");
            clear_message_rows();
            // In mode 2 the second digit completes the number; in mode 1 it still has to be
            // confirmed at step 13.
            if (entry_mode == 2) return finish();
            step = 13;
            continue;
        case 12:
            if (entry_mode == 2) return finish();
            blink_at(column + 1, "_");
            [[fallthrough]];
        case 13: {
            state_.input_stage = 3;
            // Kept apart from k1 and k2, so the confirming key does not get into number_text.
            std::string k3;
            if (const Flow flow = take_key(k3); flow.leaves()) return flow;
            if (!in_set(k3, confirm_keys)) {
                show_number_hint();
                step = 13;
                continue;
            }
            clear_message_rows();
            if (k3[0] == enter) return finish();
            // After a single digit, going back starts the entry over. After two, only the second
            // is dropped: 14 becomes 1 and the next key is a second digit again.
            if (k2.empty()) {
                blink_at(column, "_  ");
                step = 1;
            } else {
                blink_at(column + 1, "_ ");
                k2.clear();
                step = 7;
            }
            continue;
        }
        default: step = 1; continue;
        }
    }
}

// Reads digits up to the first other character: "16" gives 16, "1" followed by ENTER gives 1, and
// ESC alone or an empty text gives 0.
int number_value(std::string_view number_text) {
    int n = 0;
    for (char c : number_text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
    }
    return n;
}

void MenuShell::clear_message_rows() {
    hide_cursor();
    locate(22, 1);
    for (int i = 0; i < 3; ++i) print(std::string(79, ' '));
}

void MenuShell::show_number_hint() {
    clear_message_rows();
    print_at(22, 16, number_hint);
}

}  // namespace slotdisk::sdm
