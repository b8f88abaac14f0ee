// The installation and reinstallation: first phases, the reinstallation
// diskette, the restart and the second phase.

#include "slotdisk/install/installer.hpp"

#include <functional>

namespace slotdisk::install {
namespace {

// About the half second the counted idle loop took on the machines the kit
// was made for; a clock that only counts (a headless run) skips it.
constexpr std::uint32_t restart_pause_ms = 500;
constexpr std::uint16_t warm_start = 0x1234;

}  // namespace

void Installer::dispatch() {
    const InstallerState& s = *state_;
    if (s.second_phase != 0) second_phase();
    if (s.reinstall_mode != 0) first_phase_reinstall();
    first_phase_install();
}

void Installer::first_phase_install() {
    InstallerState& s = *state_;
    const char card = s.card_letter;
    CommandTemplates& t = s.command_templates;

    show_welcome();
    wait_for_enter();
    check_diskette_read();
    change_drive('A');
    for (std::string_view name : {"COMMAND.COM", "FORMAT.COM", "SYS.COM"}) require_file(name);
    show_progress(progress_verifying);
    change_drive(card);
    verify_install_dat(0);
    until_done(
        [&] {
            for (std::string_view command : {"copy a:command.com", "copy a:format.com", "copy a:sys.com"})
                run_command(command);
            for (std::string_view name : {"format.com", "sys.com", "command.com"})
                if (!same_on_a_and_card(name)) return false;
            return true;
        },
        box_card_write_error, progress_verifying);
    make_sformat();
    change_drive('A');
    show_progress(progress_transferring_system);
    match_system_file_names();
    until_done(
        [&] {
            run_command(t.sys);
            return system_transferred();
        },
        box_system_transfer_failed, progress_transferring_system);
    change_drive(card);
    (void)patch_comspec(card);
    make_reinstall_diskette();
    arm_second_phase();
}

void Installer::make_sformat() {
    // RETOOL that met a fault made nothing that can be told from "no
    // pattern": it runs again, as often as a passing fault needs, and the
    // plain FORMAT is taken only on a clean run's word.
    retry_until([&] {
        const std::uint16_t mark = state_->faults.count;
        const bool ran = run_command("retool") == 0;
        const Presence made = file_presence(state_->command_templates.sformat_file);
        if (!ran || faults_since(mark) || made == Presence::unknown) return false;
        if (made == Presence::absent) state_->command_templates.use_plain_format();
        return true;
    });
}

void Installer::make_reinstall_diskette() {
    CommandTemplates& t = state_->command_templates;
    // On the card: FORMAT without its answers would stop at its first question.
    until_done([&] { return write_format_answers(0); }, box_card_write_error, progress_transferring_system);
    show_box(box_make_reinstall_diskette);
    wait_for_enter();
    for (;;) {
        check_diskette_write();
        // A passing fault is no bad diskette: FORMAT and SYS run again
        // before the box that asks for another one.
        const bool made = done_despite_passing_faults([&] {
            run_command("format a: <temp");
            run_command("sys a:");
            return system_transferred();
        });
        if (made) break;
        show_box(box_reinstall_format_error);
        wait_for_enter();
    }
    run_command("del temp");
    show_progress(progress_copying_to_diskette);
    copied_to_reinstall_diskette_or_stop([&] {
            for (std::string_view command :
                 {std::string_view("copy command.com a:"), std::string_view(t.copy_sformat),
                  std::string_view("copy sys.com a:"), std::string_view("copy install.dat a:"),
                  std::string_view("copy format.pro a:")})
                run_command(command);
            for (std::string_view name : {std::string_view("install.dat"), std::string_view(t.sformat_file),
                                          std::string_view("command.com"), std::string_view("sys.com")})
                if (!same_on_a_and_card(name)) return false;
            return listed_files_copied('A');
        });
    write_reinstal_bat();
}

void Installer::copied_to_reinstall_diskette_or_stop(const std::function<bool()>& step) {
    const std::uint16_t mark = state_->faults.count;
    if (done_despite_passing_faults(step)) return;
    // The diskette's box unless the card could not be read.
    const bool card_fault = faults_since(mark) && state_->faults.drive >= state_->floppy_letters;
    show_box(card_fault ? box_card_write_error : box_reinstall_copy_failed);
    leave_installer(1);
}

bool Installer::done_despite_passing_faults(const std::function<bool()>& step) {
    constexpr int tries = 3;
    for (int attempt = 1;; ++attempt) {
        const std::uint16_t mark = state_->faults.count;
        if (step()) return true;
        if (!faults_since(mark) || attempt == tries) return false;
    }
}

bool Installer::write_text_file(std::string_view name, std::string_view text) {
    const std::uint16_t mark = state_->faults.count;
    const auto file = system_.create(name, 0);
    if (!file) return false;
    const auto written = system_.write(*file, text);
    const bool closed = system_.close(*file).ok();
    if (!written || *written != text.size() || !closed) return false;
    // Read back: a fault the critical-error answer let pass shows here.
    std::uint32_t sum = 0;
    for (char c : text) sum += std::uint8_t(c);
    return file_sum(name) == sum && !faults_since(mark);
}

void Installer::write_reinstal_bat() {
    copied_to_reinstall_diskette_or_stop([&] { return write_text_file("a:reinstal.bat", reinstal_bat_text); });
}

void Installer::first_phase_reinstall() {
    InstallerState& s = *state_;
    CommandTemplates& t = s.command_templates;
    show_welcome();
    wait_for_enter();
    check_diskette_read();
    for (std::string_view name : {"COMMAND.COM", "SYS.COM"}) require_file(name);
    if (file_presence(t.sformat_file) != Presence::present) t.use_plain_format_without_copy();
    require_file(t.sformat_file);
    show_progress(progress_verifying);
    verify_install_dat(0);
    arm_second_phase();
}

void Installer::arm_second_phase() {
    // Nothing on the card changes until the diskette can start the second
    // phase: a card wiped without it would restart to a bare prompt.
    constexpr int tries = 3;
    for (int attempt = 1;; ++attempt) {
        const std::uint16_t mark = state_->faults.count;
        if (write_text_file("a:autoexec.bat", second_phase_command(*state_))) break;
        // A passing fault goes with the next try.
        if (faults_since(mark) && attempt < tries) continue;
        attempt = 0;
        show_box(box_cannot_write_a);
        wait_for_enter();
    }
    wipe_card_start();
    (void)write_boot_records();
    show_progress(progress_rebooting);
    beep(3);
    system_.pause(restart_pause_ms);
    reboot_machine();
}

void Installer::reboot_machine() {
    system_.poke16({0, std::uint16_t(bda::reset_flag)}, warm_start);
    system_.restart();
}

void Installer::second_phase() {
    InstallerState& s = *state_;
    CommandTemplates& t = s.command_templates;
    const bool reinstall = s.reinstall_mode != 0;

    std::uint16_t mark = s.faults.count;
    run_command("del autoexec.bat");
    show_progress(progress_reformatting);
    // A diskette that cannot be written now (its tab on, a fault) would give
    // FORMAT no answers, and a kept AUTOEXEC.BAT would start this phase again
    // at every boot of the diskette: both are mended here, with the card as
    // the first phase left it.
    constexpr int tries = 3;
    for (int attempt = 1;; ++attempt) {
        if (file_presence("autoexec.bat") == Presence::absent && write_format_answers(1)) break;
        if (!faults_since(mark)) {
            attempt = 0;
            show_box(box_cannot_write_a);
            wait_for_enter();
        } else if (attempt == tries) {
            // A passing fault goes with the next try; one that stays gets its box.
            attempt = 0;
            stop_for_fault();
        }
        show_progress(progress_reformatting);
        mark = s.faults.count;
        run_command("del autoexec.bat");
    }
    if (file_presence("SFORMAT.COM") == Presence::present) ++s.sformat_used;
    else t.use_plain_format();
    // FORMAT and SYS that met a fault on the diskette run again, with the
    // answers still in place.
    until_done(
        [&] {
            run_command(t.sformat);
            run_command(t.sys);
            return system_transferred();
        },
        box_card_write_error, progress_reformatting);
    delete_files("del temp", "temp");
    fix_partition_type();
    show_progress(progress_copying_to_card);
    change_drive(s.card_letter);
    until_done(
        [&] {
            run_command("copy a:*.*");
            std::string bad;
            if (check_listed_files(bad) != ListCheck::good) return false;
            for (std::string_view name :
                 {std::string_view(t.sformat_file), std::string_view("command.com"), std::string_view("sys.com")})
                if (!same_on_a_and_card(name)) return false;
            return true;
        },
        box_card_write_error, progress_copying_to_card);
    delete_files("del install.*", "install.*");
    delete_files("del reinstal.bat", "reinstal.bat");
    show_box(reinstall ? box_insert_dos_reinstall : box_insert_dos_install);
    wait_for_enter();
    require_same_dos();
    show_progress(progress_copying_utilities);
    // A read fault or a full card leaves utilities behind, and the
    // menu data must have survived its patching: an installation that
    // calls itself complete is complete.
    const auto menu_data_size = file_size("SDM3.DAT");
    until_done(
        [&] {
            run_command("copy a:*.*");
            return utilities_copied();
        },
        box_card_write_error, progress_copying_utilities);
    // The card's COMMAND.COM is now the DOS diskette's, checked: from here on
    // commands load from the card, so a read fault on the diskette cannot
    // silently skip PREPARE or the rename.
    (void)patch_comspec(s.card_letter);
    if (!patch_menu_data()) {
        show_box(box_card_write_error);
        leave_installer(1);
    }
    run_command(t.prepare);
    // The delivered menu changes into these; without them its selections fail.
    if (!prepared_directories()) {
        show_box(box_card_write_error);
        leave_installer(1);
    }
    run_command("ren shell.bat autoexec.bat");
    if (!installation_complete(menu_data_size)) {
        show_box(box_card_write_error);
        leave_installer(1);
    }
    if (!reinstall && s.sformat_used != 0) {
        show_box(box_sformat_notice);
        wait_for_enter();
    }
    show_box(reinstall ? box_reinstall_complete : box_install_complete);
    leave_installer(0);
}

bool Installer::installation_complete(std::optional<std::uint32_t> menu_data_size) {
    const char card = state_->card_letter;
    // The card must boot into the menu: its AUTOEXEC.BAT (SHELL.BAT's, or
    // the DOS diskette's own) and whole menu data on a sound file system.
    if (file_presence("AUTOEXEC.BAT") != Presence::present || !menu_data_size ||
        file_size("SDM3.DAT") != menu_data_size || !usable(file_sum("SDM3.DAT")) || !card_file_system_sound())
        return false;
    // Nor may anything be left that the installation takes away (FORMAT's
    // answers, the installer and its list) unless the DOS diskette, still
    // in drive A, brought a file of that name itself.
    for (std::string_view name : {"TEMP", "INSTALL.*", "REINSTAL.BAT"}) {
        if (pattern_presence(std::string{card, ':', '\\'} + std::string(name)) == Presence::absent) continue;
        if (pattern_presence("a:\\" + std::string(name)) != Presence::present) return false;
    }
    return true;
}

void Installer::delete_files(std::string_view command, std::string_view pattern) {
    // A DEL that met a passing fault is simply run again.
    retry_until([&] {
        run_command(command);
        return pattern_presence(pattern) == Presence::absent;
    });
}

void Installer::retry_until(const std::function<bool()>& step) {
    constexpr int runs = 3;
    for (int run = 1;; ++run) {
        const std::uint16_t mark = state_->faults.count;
        if (step()) return;
        if (run < runs) continue;
        run = 0;
        if (faults_since(mark)) {
            stop_for_fault();
            continue;
        }
        show_box(box_card_write_error);
        leave_installer(1);
    }
}

void Installer::until_done(const std::function<bool()>& step, BoxId failed, std::string_view progress) {
    constexpr int tries = 3;
    for (int attempt = 1;; ++attempt) {
        const std::uint16_t mark = state_->faults.count;
        const bool done = step();
        if (!faults_since(mark)) {
            if (done) return;
            show_box(failed);
            leave_installer(1);
        }
        // A passing fault goes with the next try; one that stays gets its
        // box, and on a diskette the tries start again after ENTER.
        if (attempt < tries) continue;
        attempt = 0;
        stop_for_fault();
        show_progress(progress);
    }
}

void Installer::require_same_dos() {
    const bool reinstall = state_->reinstall_mode != 0;
    for (;;) {
        check_diskette_read();
        // The reinstallation diskette carries the same COMMAND.COM and
        // SYS.COM, but none of the utilities; a fault while looking for its
        // REINSTAL.BAT must not let it pass (the look has its own box).
        const Presence reinstal_bat = file_presence("a:reinstal.bat");
        const std::uint16_t mark = state_->faults.count;
        const bool same = reinstal_bat == Presence::absent && same_on_a_and_card("command.com") &&
                          same_on_a_and_card("sys.com");
        // A diskette DOS cannot read is no other DOS: it gets its own box.
        if (faults_since(mark)) {
            stop_for_fault();
            continue;
        }
        if (reinstal_bat == Presence::unknown) {
            show_box(box_cannot_read_a);
            wait_for_enter();
            continue;
        }
        if (same) return;
        show_box(reinstall ? box_other_dos_reinstall : box_other_dos_install);
        wait_for_enter();
    }
}

std::string second_phase_command(const InstallerState& state) {
    std::string text = state.command_templates.install;
    if (state.reinstall_mode != 0) text += " r";
    if (state.debug_mode != 0) text += " debug";
    return text;
}

}  // namespace slotdisk::install
