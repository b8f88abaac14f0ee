// Child programs through the command processor, file presence and sums, and
// FORMAT's answers.

#include "dos_text_file.hpp"
#include "slotdisk/install/installer.hpp"

namespace slotdisk::install {
namespace {

// A passing fault goes with the next look; one that stays gets its box.
constexpr int looks = 3;

}  // namespace

int Installer::run_command(std::string_view command_line) {
    echo_command(command_line);
    return run_command_processor(command_line);
}

void Installer::echo_command(std::string_view command_line) {
    if (state_->debug_mode != 0)
        print(std::string(1, state_->current_drive_letter) + ">" + std::string(command_line) + "\r\n");
}

int Installer::run_command_processor(std::string_view command_line) {
    // A command processor that a fault kept from loading ran nothing: that
    // is no outcome of the command to go on from. A passing fault goes with
    // the next load; one that stays gets its box.
    constexpr int loads = 3;
    for (int load = 1;; ++load) {
        const std::uint16_t mark = state_->faults.count;
        // Children always run muted: their output would spoil our screens.
        mute_video();
        const int result = system::run_command(system_, command_line);
        if (result == 0 || !faults_since(mark)) return result;
        if (load < loads) continue;
        load = 0;
        stop_for_fault();
    }
}

void Installer::change_drive(char letter) {
    const std::string command{letter, ':'};
    if (state_->debug_mode != 0) print(">" + command + "\r\n");
    (void)run_command_processor(command);
    state_->current_drive_letter = letter;
}

bool Installer::file_exists(std::string_view name) { return file_presence(name) == Presence::present; }

Presence Installer::file_presence(std::string_view name) {
    for (int look = 1;; ++look) {
        const std::uint16_t mark = state_->faults.count;
        const auto handle = system_.open(name, 0);
        if (handle) (void)system_.close(*handle);
        const bool not_found = !handle && (handle.error() == dos::DosError::file_not_found ||
                                           handle.error() == dos::DosError::path_not_found);
        if (!faults_since(mark)) {
            if (handle) return Presence::present;
            // Anything but "not found" is neither yes nor no.
            return not_found ? Presence::absent : Presence::unknown;
        }
        if (look < looks) continue;
        look = 0;
        stop_for_fault();
    }
}

Presence Installer::pattern_presence(std::string_view pattern) {
    for (int look = 1;; ++look) {
        const std::uint16_t mark = state_->faults.count;
        const auto found = system_.find_all(pattern, 0);
        if (!faults_since(mark)) {
            if (found) return found->empty() ? Presence::absent : Presence::present;
            if (found.error() == dos::DosError::file_not_found || found.error() == dos::DosError::no_more_files ||
                found.error() == dos::DosError::path_not_found)
                return Presence::absent;
            return Presence::unknown;
        }
        if (look < looks) continue;
        look = 0;
        stop_for_fault();
    }
}

bool Installer::faults_since(std::uint16_t mark) const { return state_->faults.count != mark; }

void Installer::stop_for_fault() {
    const FaultLog& fault = state_->faults;
    if (fault.drive < state_->floppy_letters) {
        // The diskette's own box, and its remedy: the step again after ENTER.
        show_box(fault.writing ? box_cannot_write_a : box_cannot_read_a);
        wait_for_enter();
        return;
    }
    show_box(box_card_write_error);
    leave_installer(1);
}

std::uint32_t Installer::file_sum(std::string_view name) {
    const auto handle = system_.open(name, 0);
    if (!handle) return sum_no_file;
    DosBuffer buffer = allocate_buffer(sum_block_bytes);
    const std::uint32_t sum = system::sum_of_file(system_, *handle, buffer.far(), buffer.size()).value_or(sum_read_failed);
    buffer = DosBuffer();
    (void)system_.close(*handle);
    return sum;
}

// A sum is usable only when positive as a signed 32-bit number; otherwise the second name is
// tried, and its sum is returned even if unusable.
std::uint32_t Installer::system_sum(std::string_view ibm_name, std::string_view microsoft_name) {
    std::uint32_t sum = file_sum(ibm_name);
    if (std::int32_t(sum) <= 0) sum = file_sum(microsoft_name);
    return sum;
}

bool Installer::write_format_answers(std::uint16_t index) {
    // Answers read past a fault may be another diskette's, or none.
    const std::uint16_t mark = state_->faults.count;
    std::string answer(default_answers(index));
    {
        DosTextFile profile(*this, "format.pro");
        if (profile.is_open()) {
            if (auto line = format_pro_answer(profile.reader(), index)) answer = std::move(*line);
            if (profile.failed()) return false;
            profile.close();
        } else {
            const std::uint32_t bios = system_sum("a:ibmbio.com", "a:io.sys");
            const std::uint32_t dos = std::int32_t(bios) > 0 ? system_sum("a:ibmdos.com", "a:msdos.sys") : 0;
            const std::uint32_t command = std::int32_t(dos) > 0 ? file_sum("a:command.com") : 0;
            if (std::int32_t(command) > 0)
                if (auto row = table_answers(bios, dos, command, index)) answer = std::string(*row);
        }
    }
    if (faults_since(mark)) return false;
    return write_text_file("temp", dos_text(answer));
}

}  // namespace slotdisk::install
