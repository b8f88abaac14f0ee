// Faults of the menu shell's files end in the error trap: a message on row
// 24 for what the user can mend, a key, and a restart point.

#include "shell.hpp"

#include <utility>

namespace slotdisk::sdm {
namespace {

enum class After { retry, header, open_closed };

struct TrapMessage {
    std::uint16_t number;
    std::string_view text;
    int column;
    After after;
};

constexpr TrapMessage trap_messages[] = {
    {error_not_ready, "Ready the work disk drive and push ENTER to continue", 14, After::retry},
    {error_file_not_found, "File not found - load the proper diskette and push ENTER to continue", 6, After::retry},
    {error_device_unavailable, "Device unavailable - push ENTER to return to the Slotdisk Directory Menu", 4,
     After::header},
    {error_write_protected, "Write protected work disk, remove write protection and push ENTER to continue", 2,
     After::open_closed},
    {error_disk_full, "Disk is full, 4096 space required for working files, push ENTER to continue", 3, After::retry},
    {error_write_refused, "Ready the work disk drive and push ENTER to continue", 14, After::header},
};

const TrapMessage* message_for(std::uint16_t number) {
    for (const TrapMessage& m : trap_messages)
        if (m.number == number) return &m;
    return nullptr;
}

}  // namespace

std::uint16_t MenuShell::error_number(dos::DosError error) {
    using dos::DosError;
    // A real disk fault passed our critical-error handler, which kept its
    // code; a write fault that did not is a write that found the disk full.
    std::optional<std::uint8_t> critical = state_.critical_code;
    if (!critical && error == DosError::write_fault) return error_disk_full;
    if (!critical && dos::is_critical(error)) critical = dos::critical_code(error);
    if (critical) {
        switch (*critical) {
        case dos::critical_code(DosError::write_protect): return error_write_protected;
        case dos::critical_code(DosError::not_ready): return error_not_ready;
        default: return error_disk_fault;
        }
    }
    switch (error) {
    case DosError::invalid_drive: return error_device_unavailable;
    case DosError::insufficient_memory: return error_out_of_memory;
    case DosError::file_not_found: return error_file_not_found;
    default: return error_other;
    }
}

Flow MenuShell::fail(dos::DosError error) { return Flow::runtime_error(error_number(error)); }

// The number of a file opened on a diskette that has since left the drive
// is stale for good: the work disk has to come back and the file be opened
// anew. A menu file opened for reading only refuses writes as a protected
// disk does.
Flow MenuShell::fail_menu_file(dos::DosError error) {
    if (error == dos::DosError::invalid_handle && state_.menu_file) {
        state_.menu_file_lost = true;
        return Flow::runtime_error(error_not_ready);
    }
    if (error == dos::DosError::access_denied && state_.menu_file && state_.menu_file->read_only())
        return Flow::runtime_error(error_write_protected);
    return fail(error);
}

// A disk that refuses a working file has no message of its own. Going
// back to the menu in silence would hide that a selection never ran, and
// writing it again after the key would meet the same refusal for ever (a
// disk that takes no write at all): the user is told, and the main menu
// comes back.
Flow MenuShell::fail_working_file(dos::DosError error) {
    const std::uint16_t number = error_number(error);
    return Flow::runtime_error(number == error_disk_fault ? std::uint16_t(error_write_refused) : number);
}

// DOS denies a file that is there but cannot be written (read-only, or a
// directory) and a new one that finds no room in the directory: the
// messages that fit are the write-protected and the full disk.
Flow MenuShell::fail_open(dos::DosError error, std::string_view name) {
    if (error == dos::DosError::access_denied)
        return Flow::runtime_error(process_.attributes(name) ? error_write_protected : error_disk_full);
    return fail(error);
}

Flow MenuShell::read_header() {
    if (!state_.menu_file) return fail(dos::DosError::invalid_handle);
    state_.critical_code.reset();
    auto header = state_.menu_file->read(header_record);
    if (!header || fault_ignored()) return fail_menu_file(error_of(header));
    state_.header = *header;
    return {};
}

void MenuShell::close_working_files() {
    for (auto* number : {&state_.batch_handle, &state_.screen_handle})
        if (*number) (void)process_.close(*std::exchange(*number, {}));
}

void MenuShell::close_all_files() {
    if (state_.menu_file) (void)state_.menu_file->close();
    state_.menu_file.reset();
    close_working_files();
}

Flow MenuShell::error_trap(std::uint16_t number) {
    hide_cursor();
    print_at(24, 1, std::string(79, ' '));
    const TrapMessage* message = message_for(number);
    bool mended = false;
    if (!message) {
        // Straight back to the menu. A fault that comes back before any key
        // (a drive that fails every read) would loop for ever unseen: the
        // second one in a row waits with the drive message instead, and
        // then starts afresh from SDM3.DAT.
        if (++state_.quiet_traps < 2) return Point::header;
        message = message_for(error_not_ready);
        mended = true;
    }
    set_colour(highlight_colour);
    print_at(24, message->column, message->text);
    set_colour(normal_colour);
    // Any key ends the wait and none acts: a function key here must not run
    // the handler of the screen that failed.
    disable_function_keys();
    if (const Step<std::string> key = wait_key(); !key) return key.flow();
    silence_function_keys();
    print_at(24, 1, std::string(79, ' '));
    // Every point but the opening one needs SDM3.DAT open.
    if (mended || state_.menu_file_lost || !state_.menu_file) {
        close_all_files();
        return Point::open;
    }
    switch (message->after) {
    case After::header: state_.batch_requested = false; return Point::header;
    case After::open_closed: close_all_files(); return Point::open;
    case After::retry: break;
    }
    switch (state_.retry_point) {
    case 1: return Point::open;
    // A batch is written again only while the user's request for it stands;
    // otherwise the main menu comes back.
    case 2: return state_.batch_requested ? Point::batch : Point::header;
    case 3: return state_.batch_requested ? Point::exit_batch : Point::header;
    default: close_all_files(); return Point::open;
    }
}

}  // namespace slotdisk::sdm
