/*
 * Turns a selection's cells into command lines and wraps those in a batch that ends by calling the
 * menu again. The commands come first, and what follows them depends on searches of the text built
 * so far. With "dir" and a prompt flag of Y the batch runs ECHO OFF, A:, DIR, PAUSE, C: and SDM.
 */
#include "slotdisk/sdm/batch.hpp"

namespace slotdisk::sdm {
namespace {

constexpr std::string_view crlf = "\r\n";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string command_lines_text(std::span<const std::string> lines) {
    std::string text;
    for (const std::string& cell : lines) {
        const std::string_view line = command_text(cell);
        if (line.empty()) continue;
        text += line;
        text += crlf;
    }
    return text;
}

std::string selection_command_text(const SelectionRow& row) {
    return command_lines_text(std::span(row).subspan(row_first_command, command_line_count));
}

std::string make_batch_text(std::string_view commands, bool direct_commands, std::uint8_t prompt_flag) {
    std::string command_text(commands);
    // Only a to z: the PC's other letters (and code 156) stay as typed.
    for (char& c : command_text)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    // Captures by reference, so the later test for "C:" also sees an "A:" put in front below.
    const auto names_drive = [&] { return command_text.size() > 1 && command_text[1] == ':'; };
    if (!direct_commands && wants_diskette(prompt_flag) && !names_drive())
        command_text = "A:" + std::string(crlf) + command_text;

    std::string batch = "ECHO OFF" + std::string(crlf) + command_text;
    // The batch is searched and not the commands alone, so that the CR LF after ECHO OFF marks a
    // DIR on the first line.
    if (contains(batch, "\r\nDIR") || contains(batch, "CHKDSK") || contains(batch, "TREE"))
        batch += "PAUSE" + std::string(crlf);
    // The character before the final CR LF: the last command's last one.
    const bool last_ends_with_colon = command_text.size() >= 3 && command_text[command_text.size() - 3] == ':';
    if (!last_ends_with_colon && names_drive()) batch += "C:" + std::string(crlf);
    if (contains(batch, "CD\\") || contains(batch, "CHDIR") || contains(batch, "CD "))
        batch += "CD\\" + std::string(crlf);
    batch += "SDM\x1A";
    return batch;
}

}  // namespace slotdisk::sdm
