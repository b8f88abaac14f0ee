// F4: up to twelve DOS commands typed and sent at once through SDM1.BAT.

#include "shell.hpp"

namespace slotdisk::sdm {
namespace {

// Shows a column of empty command lines, lets the field editor fill them and then waits at a bar
// for ENTER or ESC. ENTER appends the joined lines to command_text and hands over to run_commands;
// ESC returns to the menu and the typed lines go no further. F1 must be bound before the editor
// starts, because the editor switches the function keys on.
constexpr ScreenText dos_commands_layout[] = {
    {2, 30, "ENTER DOS COMMAND(S)", normal_colour},
    {4, 11, "Enter Command(s) you would like to execute directly to DOS", normal_colour},
    {6, 1, "\xDE", normal_colour},
    {6, 2, "DOS Command 1:", inverse_colour},
    {6, 16, "\xDD", normal_colour},
};

// Fields start at column 18, so 63 cells end exactly at column 80: 18 + 63 - 1.
constexpr int line_length = 63;

}  // namespace

Flow MenuShell::dos_commands() {
    state_.clock_shown = false;
    state_.direct_commands = true;
    disable_function_keys();

    clear_screen();
    draw_texts(dos_commands_layout);
    draw_line_labels(7, 12);

    state_.fields.assign(command_line_count, EditField{});
    for (int i = 0; i < command_line_count; ++i)
        state_.fields[std::size_t(i)] = {std::string(line_length, char(empty_cell)), i + 6, 18, line_length,
                                         text_characters()};
    state_.last_field = 11;
    state_.first_shift_field = 0;
    bind_keys_to_nothing();
    bind_key(1, [this] { return dos_commands_help(); });

    if (const Flow flow = field_editor(EditorEntry::start); flow.leaves()) return flow;
    // Other keys neither count nor restart the idle time.
    const Step<char> answer =
        bar_answer([this] { show_bar(22, 27, "ENTER", " to Send Commands", 28, " to return to menu"); }, false);
    if (!answer) return answer.flow();
    if (*answer == esc) {
        state_.exit_key = std::string(1, esc);
        set_colour(normal_colour);
        hide_cursor();
        clear_screen();
        return Point::menu_redraw;
    }
    std::vector<std::string> lines;
    for (const EditField& line : state_.fields) lines.push_back(line.text);
    state_.command_text += command_lines_text(lines);
    state_.exit_key.clear();
    clear_screen();
    return run_commands();
}

}  // namespace slotdisk::sdm
