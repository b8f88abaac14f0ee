// Child programs through the command processor, file presence and sums, and
// FORMAT's answers.

#include "dos_text_file.hpp"
#include "slotdisk/dos/command_line.hpp"
#include "slotdisk/dos/file_sum.hpp"
#include "slotdisk/install/installer.hpp"

namespace slotdisk::install {

// Runs commands as child processes, tests and sums files through DOS handles, and writes the
// answers that FORMAT reads from a file. Outside debug mode a child starts with the video muted,
// and nothing here unmutes it afterwards. The answers depend on the sums: write_format_answers
// looks its text up by the sums of three system files.
int Installer::run_command(std::string_view command_line) {
    if (state_->debug_mode != 0)
        print(std::string(1, state_->current_drive_letter) + ">" + std::string(command_line) + "\r\n");
    // Children always run muted: their output would spoil our screens.
    mute_video();
    return dos::run_command(process_, command_line);
}

void Installer::change_drive(char letter) {
    const std::string command{letter, ':'};
    if (state_->debug_mode != 0) print(">" + command + "\r\n");
    mute_video();
    (void)dos::run_command(process_, command);
    state_->current_drive_letter = letter;
}

bool Installer::file_exists(std::string_view name) {
    const auto handle = process_.open(name, 0);
    if (!handle) return false;
    (void)process_.close(*handle);
    return true;
}

// Only the two not-found errors prove absence. Any other failure to open gives false, so false
// does not mean that the file exists.
bool Installer::file_absent(std::string_view name) {
    const auto handle = process_.open(name, 0);
    if (handle) {
        (void)process_.close(*handle);
        return false;
    }
    return handle.error() == dos::DosError::file_not_found || handle.error() == dos::DosError::path_not_found;
}

std::uint32_t Installer::file_sum(std::string_view name) {
    const auto handle = process_.open(name, 0);
    if (!handle) return sum_no_file;
    DosBuffer buffer = allocate_buffer(sum_block_bytes);
    const std::uint32_t sum = dos::sum_of_file(process_, *handle, buffer.bytes()).value_or(sum_read_failed);
    buffer = DosBuffer();
    (void)process_.close(*handle);
    return sum;
}

// A sum is usable only when positive as a signed 32-bit number; otherwise the second name is
// tried, and its sum is returned even if unusable.
std::uint32_t Installer::system_sum(std::string_view ibm_name, std::string_view microsoft_name) {
    std::uint32_t sum = file_sum(ibm_name);
    if (std::int32_t(sum) <= 0) sum = file_sum(microsoft_name);
    return sum;
}

// The default stands unless format.pro has a line for this index or, when that file cannot be
// opened, the table has a row for the sums.
bool Installer::write_format_answers(std::uint16_t index) {
    std::string answer(default_answers(index));
    {
        DosTextFile profile(*this, "format.pro");
        if (profile.is_open()) {
            if (auto line = format_pro_answer(profile.reader(), index)) answer = std::move(*line);
            profile.close();
        } else {
            const std::uint32_t bios = system_sum("a:ibmbio.com", "a:io.sys");
            // Each sum is taken only after a usable one, so a missing file ends the reading early.
            const std::uint32_t dos = std::int32_t(bios) > 0 ? system_sum("a:ibmdos.com", "a:msdos.sys") : 0;
            const std::uint32_t command = std::int32_t(dos) > 0 ? file_sum("a:command.com") : 0;
            if (std::int32_t(command) > 0)
                if (auto row = table_answers(bios, dos, command, index)) answer = std::string(*row);
        }
    }
    return write_text_file("temp", dos_text(answer));
}

}  // namespace slotdisk::install
