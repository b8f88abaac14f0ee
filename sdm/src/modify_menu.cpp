// F5: the modify menu. A selection is added, changed or deleted by editing
// its fields; ENTER on the save bar writes its record back to SDM3.DAT.

#include "shell.hpp"

#include <algorithm>

namespace slotdisk::sdm {
namespace {

// Each closing half block stands just before its input: column 26 before the number at 27, 52
// before the title at 53, 35 before the flag at 36.
constexpr ScreenText modify_menu_layout[] = {
    {2, 34, "MODIFY MENU", normal_colour},
    {5, 8, "\xDE", normal_colour},
    {5, 9, "Selection Number:", inverse_colour},
    {5, 26, "\xDD", normal_colour},
    {5, 35, "\xDE", normal_colour},
    {5, 36, "Selection Title:", inverse_colour},
    {5, 52, "\xDD", normal_colour},
    {7, 8, "\xDE", normal_colour},
    {7, 9, "Prompt for Diskette (Y/N):", inverse_colour},
    {7, 35, "\xDD", normal_colour},
    {9, 1, "\xDE", normal_colour},
    {9, 2, "Run Command", inverse_colour},
    {9, 13, "  1:", inverse_colour},
    {9, 17, "\xDD", normal_colour},
};

// Field 0 the title, 1 the prompt flag, 2 to 13 the command lines.
constexpr std::size_t title_index = 0, flag_index = 1, first_line_index = 2;

}  // namespace

Flow MenuShell::modify_menu() {
    state_.clock_shown = false;
    disable_function_keys();
    bind_keys_to_nothing();
    clear_screen();
    draw_texts(modify_menu_layout);
    draw_line_labels(10, 13);

    state_.fields.assign(2 + command_line_count, EditField{});
    state_.fields[title_index] = {"", 5, 53, title_field.length, text_characters()};
    state_.fields[flag_index] = {"", 7, 36, prompt_flag_field.length, prompt_flag_characters};
    for (int k = 1; k <= command_line_count; ++k)
        state_.fields[first_line_index + std::size_t(k - 1)] = {"", k + 8, 18, command_line_field(k).length,
                                                                text_characters()};
    state_.last_field = 13;
    state_.first_shift_field = 3;

    for (;;) {  // the selection cycle
        for (const EditField& field : state_.fields) print_at(field.row, field.column, std::string(field.length, ' '));
        set_colour(blink_colour);
        print_at(5, 27, "_ ");
        set_colour(normal_colour);
        bind_key(1, [this] { return modify_menu_help(); });
        enable_function_keys();
        if (const Flow flow = number_entry(5, 27, 2); flow.leaves()) return flow;
        print_at(5, 29, " ");
        end_line();
        if (state_.number_text.find(esc) != std::string::npos) {
            state_.exit_key = std::string(1, esc);
            set_colour(normal_colour);
            return Point::menu_reload;
        }
        const auto record_number = std::uint16_t(number_value(state_.number_text) + 1);
        if (!state_.menu_file) return fail(dos::DosError::invalid_handle);
        state_.critical_code.reset();
        auto record = state_.menu_file->read(record_number);
        if (!record || fault_ignored()) return fail_menu_file(error_of(record));
        const auto field_bytes = [&](Field at) {
            return std::string(reinterpret_cast<const char*>(record->data() + at.at), at.length);
        };
        state_.fields[title_index].text = field_bytes(title_field);
        state_.fields[flag_index].text = field_bytes(prompt_flag_field);
        if (std::uint8_t(state_.fields[flag_index].text[0]) == empty_cell) state_.fields[flag_index].text.assign(1, 'N');
        for (int k = 1; k <= command_line_count; ++k)
            state_.fields[first_line_index + std::size_t(k - 1)].text = field_bytes(command_line_field(k));

        if (const Flow flow = field_editor(EditorEntry::start); flow.leaves()) return flow;
        const Step<char> answer =
            bar_answer([this] { show_bar(22, 26, "ENTER", " to Save changes", 28, " to cancel changes"); }, true);
        if (!answer) return answer.flow();
        if (*answer == esc) {
            state_.exit_key = std::string(1, esc);
            set_colour(normal_colour);
            return Point::menu_reload;
        }
        const auto put = [&](Field at, const std::string& text) {
            std::copy_n(text.begin(), at.length, record->begin() + std::ptrdiff_t(at.at));
        };
        put(title_field, state_.fields[title_index].text);
        put(prompt_flag_field, state_.fields[flag_index].text);
        for (int k = 1; k <= command_line_count; ++k)
            put(command_line_field(k), state_.fields[first_line_index + std::size_t(k - 1)].text);
        state_.critical_code.reset();
        if (auto written = state_.menu_file->write(record_number, *record); !written || fault_ignored())
            return fail_menu_file(error_of(written));
        clear_message_rows();
    }
}

}  // namespace slotdisk::sdm
