#pragma once
// INSTALL: the installer for the Slotdisk card, a native DOS program.
//
// The Installer talks to the BIOS, DOS and memory only through the
// system::System it is given, so that one source makes the program on our
// PC and the real one. Every ending passes through leave_installer (or, when
// a work buffer cannot be had, out_of_memory), which ends the program
// through DOS function 4Ch.

#include "slotdisk/install/state.hpp"
#include "slotdisk/system/system.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::dos {
class ProgramRegistry;
}

namespace slotdisk::install {

// What file_sum gives for a file that cannot be opened.
inline constexpr std::uint32_t sum_no_file = 0xFFFFFFFF;
// And for a read that fails (also the sum of an empty file).
inline constexpr std::uint32_t sum_read_failed = 0;
using system::sum_block_bytes;
// A sum that vouches for a file: neither of the two above.
inline constexpr bool usable(std::uint32_t sum) { return sum != sum_no_file && sum != sum_read_failed; }
// The gap after each bell, in milliseconds.
inline constexpr std::uint32_t bell_gap_ms = 200;

class Installer;

// What a check of the files INSTALL.DAT lists found.
enum class ListCheck { good, bad, no_list, fault };

// What DOS says of a name: only its "not found" is absence.
enum class Presence { present, absent, unknown };

// A block of DOS memory (48h), given back (49h) when it goes; reached by
// far copies, being outside the program.
class DosBuffer {
public:
    DosBuffer() = default;
    DosBuffer(system::System& system, std::uint16_t segment, std::size_t bytes)
        : system_(&system), segment_(segment), bytes_(bytes) {}
    DosBuffer(DosBuffer&& other) noexcept { *this = std::move(other); }
    DosBuffer& operator=(DosBuffer&& other) noexcept;
    ~DosBuffer();

    FarPtr address() const { return {segment_, 0}; }
    system::Far far() const { return {segment_, 0}; }
    std::size_t size() const { return bytes_; }
    void fill(std::uint8_t value);
    void load(std::span<const std::uint8_t> from) { system_->copy_to_far(far(), from.first(std::min(from.size(), bytes_))); }

private:
    void release();
    system::System* system_ = nullptr;
    std::uint16_t segment_ = 0;
    std::size_t bytes_ = 0;
};

class Installer {
public:
    explicit Installer(system::System& system);
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;
    ~Installer() { system_.drop_handlers(); }

    InstallerState& state() { return *state_; }
    system::System& system() { return system_; }

    // --- start-up -------------------------------------------------------------------
    // The whole start: every check, then the procedure the words ask for.
    [[noreturn]] void run();
    // Every step before the dispatch; ends the program when a check fails.
    void start_up();
    [[noreturn]] void dispatch();
    void read_words(std::string_view tail);
    void hook_video();
    void hook_critical_error();
    void hook_break();
    void mute_video();
    void unmute_video();
    void check_dos_version();
    void find_card();
    void check_command_line();
    void check_fixed_disk();
    void check_booted_from_a();
    void check_compaq();
    [[noreturn]] void leave_installer(std::uint8_t code);
    // A work buffer of DOS memory; "ALLOC" and exit code 7 when there is none.
    DosBuffer allocate_buffer(std::size_t bytes);
    [[noreturn]] void out_of_memory();

    // --- screens ---------------------------------------------------------------------
    void show_box(BoxId box);
    void show_progress(std::string_view text);
    void clear_screen();
    void put_text_at(std::string_view text, std::uint8_t attribute, std::uint8_t row, std::uint8_t column);
    void park_cursor();
    void wait_for_enter();
    void beep(std::uint16_t count);
    void show_welcome();
    void require_file(std::string_view name);
    void report_bad_file(std::string_view name, std::uint16_t always);

    // --- child programs and files --------------------------------------------------
    int run_command(std::string_view command_line);
    // The debug echo of a command line, for steps done by DOS calls.
    void echo_command(std::string_view command_line);
    void change_drive(char letter);
    bool file_exists(std::string_view name);
    // A passing fault while DOS looks is looked past, one that stays gets
    // its box first (stop_for_fault); unknown only for other refusals.
    Presence file_presence(std::string_view name);
    // The same for a name with wild cards (normal files only, as DEL sees them).
    Presence pattern_presence(std::string_view pattern);

    // --- faults ---------------------------------------------------------------------
    bool faults_since(std::uint16_t mark) const;
    // After a step met a fault: on a diskette, the box for it and a wait for
    // ENTER (the caller does the step again); on the card, the card's box
    // and the end of the program.
    void stop_for_fault();
    std::uint32_t file_sum(std::string_view name);
    // Writes "temp" in the current directory; true once it reads back whole.
    bool write_format_answers(std::uint16_t index);
    // Creates the file with the text; true once it reads back whole.
    bool write_text_file(std::string_view name, std::string_view text);

    // --- checks and fix-ups ------------------------------------------------------------
    bool same_on_a_and_card(std::string_view name);
    bool system_transferred();
    void match_system_file_names();
    void verify_install_dat(std::uint16_t flag);
    // Every file INSTALL.DAT lists on the current drive with its sum; `bad`
    // names the first that is not.
    ListCheck check_listed_files(std::string& bad);
    // Copies every file INSTALL.DAT lists to the drive; true when each copy
    // has its sum and no fault was met.
    bool listed_files_copied(char letter);
    // False when a fault kept it from its end (SDM3.DAT then as it was, or
    // gone when DOS failed between the delete and the rename).
    bool patch_menu_data();
    int patch_comspec(char letter);
    // Every file "copy a:*.*" copies (neither hidden nor system) is on the
    // card's current directory with its size and sum.
    bool utilities_copied();
    // SUB1 to SUB16 stand as directories at the root of the current drive.
    static constexpr int prepared_directory_count = 16;
    bool prepared_directories();
    // The size of a file on the current drive, from its directory entry.
    std::optional<std::uint32_t> file_size(std::string_view name);

    // --- below DOS: drive A and the card through INT 13h ------------------------------
    // 0 when a try succeeded, 1 when every try failed (tries = 0: nothing is issued).
    std::uint16_t drive_request(std::uint16_t service_and_count, std::uint16_t cx, std::uint16_t dx, FarPtr buffer,
                                std::uint16_t tries);
    void check_diskette_read();
    void check_diskette_write();
    void wipe_card_start();
    void fit_boot_images();
    std::uint16_t write_boot_records();
    void fix_partition_type();
    // The card's partition as other readers than our DOS see it: a sane
    // parameter block, and every FAT copy opening with the media entry and
    // agreeing with the first.
    bool card_file_system_sound();

    // --- the procedures ------------------------------------------------------------------
    [[noreturn]] void first_phase_install();
    [[noreturn]] void first_phase_reinstall();
    // RETOOL's SFORMAT.COM, or the plain FORMAT when RETOOL found no pattern.
    void make_sformat();
    void make_reinstall_diskette();
    [[noreturn]] void arm_second_phase();
    [[noreturn]] void reboot_machine();
    [[noreturn]] void second_phase();
    // What the second phase checks before it calls the card installed.
    bool installation_complete(std::optional<std::uint32_t> menu_data_size);
    // Runs a DEL until DOS says nothing matching is left.
    void delete_files(std::string_view command, std::string_view pattern);
    // Runs `step` until it says it is done, three runs at a time: after
    // three that failed, a fault met on the last gets its box (on a diskette,
    // three more runs after ENTER), none the card's box and the end.
    void retry_until(const std::function<bool()>& step);
    // Runs `step` until it holds with no fault met. A passing fault goes
    // with the next try; one that stays gets its box (stop_for_fault), then
    // the progress text again. A step that fails without a fault shows
    // `failed` and ends the program.
    void until_done(const std::function<bool()>& step, BoxId failed, std::string_view progress);
    // Runs `step` again after a fault, up to three runs; true once it holds.
    bool done_despite_passing_faults(const std::function<bool()>& step);
    // A step that puts files on the reinstallation diskette, run again after
    // a passing fault; one that stays, or a failure without a fault, gets
    // the box for a diskette that cannot take the kit (the card's box when
    // the card could not be read) and ends the program.
    void copied_to_reinstall_diskette_or_stop(const std::function<bool()>& step);
    void require_same_dos();

private:
    void restore_break_vectors();
    void video(Regs& regs);
    void teletype(std::uint8_t ch);
    void print(std::string_view text);
    std::uint32_t system_sum(std::string_view ibm_name, std::string_view microsoft_name);
    // One 512-byte image to the card through a buffer of DOS memory.
    std::uint16_t write_sector_image(std::span<const std::uint8_t> image, std::uint16_t cx, std::uint16_t dx);
    void write_reinstal_bat();
    // The command processor for one line; a fault that kept it from loading
    // means another load, and one that stays its box.
    int run_command_processor(std::string_view command_line);

    system::System& system_;
    // The interrupt handlers log into it; they act only while the installer lives.
    std::unique_ptr<InstallerState> state_;
};

// REINSTAL.BAT on the reinstallation diskette: the card letter and up to two
// words of the user's go on to INSTALL, with "r" for the reinstallation.
inline constexpr std::string_view reinstal_bat_text = "echo off\r\ninstall %1 r %2 %3\r\n";
// The second phase's AUTOEXEC.BAT on the reinstallation diskette (no line end).
std::string second_phase_command(const InstallerState& state);

// Lower case in place, A to Z only.
void lower_in_place(std::string& text);
// Removes every blank (20h) in place.
void squeeze_spaces(std::string& text);

// The program INSTALL, on either system.
int install_main(system::System& system);
// Our PC's program "INSTALL" (native build only).
void register_install(dos::ProgramRegistry& registry);

}  // namespace slotdisk::install
