#pragma once
// SDM1.BAT: the batch the menu shell leaves behind for its launcher to run.

#include "slotdisk/sdm/menu_data.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace slotdisk::sdm {

inline constexpr std::string_view batch_file_name = "SDM1.BAT";
// Exit to DOS: echo back on, and nothing more to run.
inline constexpr std::string_view exit_batch_text = "ECHO ON\x1A";

// The lines' texts (up to their first empty cell) that are not empty, each
// with CR LF, in order.
std::string command_lines_text(std::span<const std::string> lines);
// A selection's command lines, the same way.
std::string selection_command_text(const SelectionRow& row);

// The whole batch for `command_text` (not empty): ECHO OFF, "A:" for a
// selection that wants its diskette, the commands upper-cased, then PAUSE,
// "C:" and "CD\" where the commands call for them, and SDM with its Ctrl-Z.
std::string make_batch_text(std::string_view command_text, bool direct_commands, std::uint8_t prompt_flag);

// A selection whose prompt flag is neither "N" nor "n" asks for its diskette.
constexpr bool wants_diskette(std::uint8_t prompt_flag) { return prompt_flag != 'N' && prompt_flag != 'n'; }

}  // namespace slotdisk::sdm
