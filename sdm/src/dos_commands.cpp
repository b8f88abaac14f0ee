// F4: up to twelve DOS commands typed and sent at once through SDM1.BAT.

#include "shell.hpp"

#include <cstdio>

namespace slotdisk::sdm {
namespace {

constexpr ScreenText dos_commands_layout[] = {
    {2, 30, "ENTER DOS COMMAND(S)", normal_colour},
    {4, 11, "Enter Command(s) you would like to execute directly to DOS", normal_colour},
    {6, 1, "\xDE", normal_colour},
    {6, 2, "DOS Command 1:", inverse_colour},
    {6, 16, "\xDD", normal_colour},
};

constexpr ScreenText help_and_continue[] = {
    {25, 1, "\xDE", normal_colour},
    {25, 2, "F1", inverse_colour},
    {25, 4, "\xDDHelp", normal_colour},
    {25, 67, "\xDE", normal_colour},
    {25, 68, "ESC", inverse_colour},
    {25, 71, "\xDD" "Continue", normal_colour},
};

constexpr int line_length = 63;

}  // namespace

Point MenuShell::dos_commands() {
    state_.clock_shown = false;
    state_.direct_commands = true;
    disable_function_keys();

    clear_screen();
    draw_texts(dos_commands_layout);
    for (int n = 2; n <= command_line_count; ++n) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d:", n);
        set_colour(normal_colour);
        print_at(n + 5, 12, "\xDE");
        set_colour(inverse_colour);
        print_at(n + 5, 13, label);
        set_colour(normal_colour);
        print_at(n + 5, 16, "\xDD");
    }
    draw_texts(help_and_continue);

    state_.fields.assign(command_line_count, EditField{});
    for (int i = 0; i < command_line_count; ++i)
        state_.fields[std::size_t(i)] = {std::string(line_length, char(empty_cell)), i + 6, 18, line_length,
                                         text_characters()};
    state_.last_field = 11;
    state_.first_shift_field = 0;
    bind_keys_to_nothing();
    bind_key(1, [this] { dos_commands_help(); });

    field_editor(EditorEntry::start);
    std::string key;
    for (;;) {  // the send bar; a help over it goes back to the lines
        try {
            show_bar(22, 27, "ENTER", " to Send Commands", 28, " to return to menu");
            // Other keys neither count nor restart the idle time.
            start_idle_timer();
            for (;;) {
                key = poll_key();
                idle_check();
                if (key.size() == 1 && (key[0] == enter || key[0] == esc)) break;
            }
            state_.quiet_traps = 0;
            break;
        } catch (const ResumeInput&) {
            field_editor(EditorEntry::resume);
        }
    }
    if (key[0] == esc) {
        state_.exit_key = std::string(1, esc);
        set_colour(normal_colour);
        hide_cursor();
        clear_screen();
        return Point::menu_redraw;
    }
    for (const EditField& line : state_.fields) {
        const std::string_view text = command_text(line.text);
        if (text.empty()) continue;
        state_.command_text += text;
        state_.command_text += "\r\n";
    }
    state_.exit_key.clear();
    clear_screen();
    return run_commands();
}

}  // namespace slotdisk::sdm
