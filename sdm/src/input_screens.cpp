// What the modify menu and the DOS commands screen share: the numbered line
// labels, the F1 and ESC key labels, and the bar under the fields that
// ENTER or ESC answers.

#include "shell.hpp"

#include <cstdio>

namespace slotdisk::sdm {
namespace {

constexpr ScreenText help_and_continue[] = {
    {25, 1, "\xDE", normal_colour},
    {25, 2, "F1", inverse_colour},
    {25, 4, "\xDDHelp", normal_colour},
    {25, 67, "\xDE", normal_colour},
    {25, 68, "ESC", inverse_colour},
    {25, 71, "\xDD" "Continue", normal_colour},
};

}  // namespace

void MenuShell::draw_line_labels(int row_of_line_2, int column) {
    for (int n = 2; n <= command_line_count; ++n) {
        const int row = row_of_line_2 + n - 2;
        char label[8];
        std::snprintf(label, sizeof label, "%2d:", n);
        set_colour(normal_colour);
        print_at(row, column, "\xDE");
        set_colour(inverse_colour);
        print_at(row, column + 1, label);
        set_colour(normal_colour);
        print_at(row, column + 4, "\xDD");
    }
    draw_texts(help_and_continue);
}

void MenuShell::show_bar(int first_row, int first_column, std::string_view key, std::string_view first_text,
                         int second_column, std::string_view second_text) {
    set_colour(normal_colour);
    hide_cursor();
    print_at(first_row, first_column, "Press ");
    set_colour(highlight_colour);
    print(key);
    set_colour(normal_colour);
    print(first_text);
    print_at(first_row + 1, second_column, "or ");
    set_colour(highlight_colour);
    print("ESC");
    set_colour(normal_colour);
    print(second_text);
    end_line();
}

Step<char> MenuShell::bar_answer(const std::function<void()>& show, bool other_keys_restart_timer) {
    for (;;) {
        show();
        start_idle_timer();
        const Step<char> answer = [&]() -> Step<char> {
            for (;;) {
                const Step<std::string> key = poll_key();
                if (!key) return key.flow();
                if (const Flow flow = idle_check(); flow.leaves()) return flow;
                if (key->size() == 1 && ((*key)[0] == enter || (*key)[0] == esc)) {
                    state_.quiet_traps = 0;
                    return (*key)[0];
                }
                if (!key->empty() && other_keys_restart_timer) start_idle_timer();
            }
        }();
        if (answer || !answer.flow().resumes_input()) return answer;
        // A help over the bar: back to the fields, then the bar again.
        if (const Flow flow = field_editor(EditorEntry::resume); flow.leaves()) return flow;
    }
}

}  // namespace slotdisk::sdm
