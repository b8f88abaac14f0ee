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
    silence_function_keys();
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
    state_.batch_text = make_batch_text(state_.command_text, state_.direct_commands, chosen_prompt_flag());
    state_.batch_requested = true;
    return Point::batch;
}

Flow MenuShell::batch_point() {
    // Only the batch asked for in this visit to the menu is (re)written;
    // SDM1.BAT is never emptied.
    if (!state_.batch_requested || state_.batch_text.empty()) return Point::header;
    state_.retry_point = 2;
    // SDM3.DAT is read first: a batch goes only onto the work disk, never
    // onto another diskette put into the drive under the menu.
    if (const Flow flow = read_header(); flow.leaves()) return flow;
    if (const Flow flow = write_batch(state_.batch_text); flow.leaves()) return flow;
    state_.batch_requested = false;
    if (!state_.direct_commands && wants_diskette(chosen_prompt_flag())) {
        if (const Flow flow = diskette_prompt(); flow.leaves()) return flow;
    }
    state_.direct_commands = false;
    return Point::after_menu;
}

// Typed commands never ask for a diskette.
std::uint8_t MenuShell::chosen_prompt_flag() const {
    if (state_.direct_commands || state_.selection < 1) return 'N';
    return std::uint8_t(state_.selection_table[std::size_t(state_.selection - 1)][row_prompt_flag][0]);
}

// SDM1.BAT gets the text at its start; a longer old batch keeps its tail
// behind the Ctrl-Z.
Flow MenuShell::write_batch(std::string_view text) {
    return write_working_file(state_.batch_handle, batch_file_name,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false);
}

// The file's number is taken while it is open: a fault on the way leaves it
// taken, which the error trap's retry then meets (55).
Flow MenuShell::write_working_file(std::optional<std::uint16_t>& number, std::string_view name,
                                   std::span<const std::uint8_t> bytes, bool replace) {
    if (number) return Flow::runtime_error(error_file_already_open);
    state_.critical_code.reset();
    auto handle = replace ? process_.create(name) : process_.open(name, open_read_write);
    if (!handle && !replace && handle.error() == dos::DosError::file_not_found) handle = process_.create(name);
    if (!handle && handle.error() == dos::DosError::access_denied) return fail_open(handle.error(), name);
    if (!handle) return fail_working_file(handle.error());
    number = *handle;
    if (auto at = process_.seek(*handle, 0); !at) return fail_working_file(at.error());
    const auto written = process_.write(*handle, bytes);
    if (!written || fault_ignored()) return fail_working_file(error_of(written));
    if (*written != bytes.size()) return Flow::runtime_error(error_disk_full);
    number.reset();
    if (auto closed = process_.close(*handle); !closed || fault_ignored()) return fail_working_file(error_of(closed));
    return {};
}

Flow MenuShell::diskette_prompt() {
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
        const Step<std::string> key = wait_key();
        if (!key) return key.flow();
        if (key->size() == 1 && ((*key)[0] == enter || (*key)[0] == esc)) {
            state_.exit_key = *key;
            return {};
        }
    }
}

}  // namespace slotdisk::sdm
