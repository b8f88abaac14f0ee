// Running a selection: its commands go into SDM1.BAT and the program ends,
// so that the launcher runs them.

#include "shell.hpp"

namespace slotdisk::sdm {
namespace {

constexpr std::uint8_t open_read_write = 2;

struct PromptLine {
    int row, column;
    std::string_view text;
};
constexpr PromptLine diskette_prompt_lines[] = {
    {12, 29, "Diskette into Drive A."},
    {15, 28, "Press ENTER to continue"},
    {17, 15, "Or press ESC to return to the Slotdisk Directory."},
};

}  // namespace

Point MenuShell::run_selection(int n) {
    disable_function_keys();
    bind_keys_to_nothing();
    enable_function_keys();
    state_.selection = n;
    state_.command_text = selection_command_text(state_.selection_table[std::size_t(n - 1)]);
    return run_commands();
}

// From a selection or the DOS commands screen: nothing to run returns to
// the menu without writing anything.
Point MenuShell::run_commands() {
    if (state_.command_text.empty()) {
        state_.exit_key = std::string(1, esc);
        state_.direct_commands = false;
        return Point::after_menu;
    }
    const std::uint8_t prompt_flag =
        state_.direct_commands ? std::uint8_t('N')
                               : std::uint8_t(state_.selection_table[std::size_t(state_.selection - 1)][row_prompt_flag][0]);
    state_.batch_text = make_batch_text(state_.command_text, state_.direct_commands, prompt_flag);
    return Point::batch;
}

Point MenuShell::batch_point() {
    state_.retry_point = 2;
    write_batch(state_.batch_text);
    const bool prompt = !state_.direct_commands &&
                        wants_diskette(std::uint8_t(state_.selection_table[std::size_t(state_.selection - 1)][row_prompt_flag][0]));
    if (prompt) diskette_prompt();
    state_.direct_commands = false;
    return Point::after_menu;
}

// SDM1.BAT gets the text at its start; a longer old batch keeps its tail
// behind the Ctrl-Z.
void MenuShell::write_batch(std::string_view text) {
    if (state_.batch_handle) throw RuntimeError{error_file_already_open};
    state_.critical_code.reset();
    auto handle = process_.open(batch_file_name, open_read_write);
    if (!handle && handle.error() == dos::DosError::file_not_found) handle = process_.create(batch_file_name);
    if (!handle) fail(handle.error());
    state_.batch_handle = *handle;
    if (auto at = process_.seek(*handle, 0); !at) fail(at.error());
    const auto written = process_.write(*handle, text);
    if (!written) fail(written.error());
    if (*written != text.size()) throw RuntimeError{error_disk_full};
    state_.batch_handle.reset();
    if (auto closed = process_.close(*handle); !closed) fail(closed.error());
}

void MenuShell::diskette_prompt() {
    clear_screen();
    state_.clock_shown = false;
    const std::string& title = state_.selection_table[std::size_t(state_.selection - 1)][row_title];
    const int column = (69 - int(title_length(title))) / 2;
    hide_cursor();
    print_at(10, column, "Insert the ");
    print(title);
    end_line();
    set_colour(normal_colour);
    for (const PromptLine& line : diskette_prompt_lines) print_at(line.row, line.column, line.text);
    for (;;) {
        const std::string key = wait_key();
        if (key.size() == 1 && (key[0] == enter || key[0] == esc)) {
            state_.exit_key = key;
            return;
        }
    }
}

}  // namespace slotdisk::sdm
