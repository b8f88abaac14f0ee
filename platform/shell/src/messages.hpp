/*
 * Pairs each message number with its wording. An enumerator's value is its index in the table, and
 * text() does the lookup without a range check, so both lists must keep the same order. The
 * wording carries no final line end: the caller adds one, or leaves the cursor behind a prompt.
 */
#pragma once
// COMMAND's messages, worded as DOS words them.

#include <array>
#include <cstdint>
#include <string_view>

namespace slotdisk::shell {

enum class Msg : std::uint8_t {
    bad_command,
    file_not_found,
    invalid_drive,
    insufficient_disk_space,
    invalid_directory,
    unable_to_create_directory,
    invalid_rmdir,
    syntax_error,
    copied_onto_itself,
    destination_lost,
    duplicate_or_not_found,
    file_creation_error,
    access_denied,
    parameter_missing,
    invalid_parameter_count,
    invalid_parameter,
    out_of_environment,
    no_path,
    strike_a_key,
    are_you_sure,
    batch_file_missing,
    label_not_found,
    program_too_big,
    exec_failure,
    terminate_batch,
    invalid_date,
    invalid_time,
    // Not a message: its value is the number of messages and sizes the table, so new ones go above
    // it.
    count_
};

// An extra string fails to compile, but a missing one leaves an empty entry at the end and can
// shift the others.
inline constexpr std::array<std::string_view, std::size_t(Msg::count_)> message_texts = {
    "Bad command or file name",
    "File not found",
    "Invalid drive specified",
    "Insufficient disk space",
    "Invalid directory",
    "Unable to create directory",
    "Invalid path, not directory,\r\nor directory not empty",
    "Syntax error",
    "File cannot be copied onto itself",
    "Content of destination lost before copy",
    "Duplicate file name or File not found",
    "File creation error",
    "Access denied",
    "Required parameter missing",
    "Invalid number of parameters",
    "Invalid parameter",
    "Out of environment space",
    "No Path",
    "Strike a key when ready . . . ",
    "Are you sure (Y/N)? ",
    "Batch file missing",
    "Label not found",
    "Program too big to fit in memory",
    "EXEC failure",
    "Terminate batch job (Y/N)? ",
    "Invalid date",
    "Invalid time",
};

constexpr std::string_view text(Msg m) { return message_texts[std::size_t(m)]; }

}  // namespace slotdisk::shell
