#pragma once
// The DOS kernel stand-in: drives, handles, INT 21h, processes, critical errors.
//
// Usage:
//   dos::DosConfig config;                   // version, boot drive, environment
//   config.programs.add("COMMAND", [](dos::Process& p) { ...; return 0; });
//   dos::Dos dos(pc, config);
//   dos.start("COMMAND", "");                // or start_file("A:\\COMMAND.COM", "")
//
// A native program talks to DOS as any PC program does, with
// p.machine().interrupt(0x21, regs), or through the typed helpers of Process.
//
// Disk faults go through INT 24h. An answer of ignore (0) makes the call go
// on as if the failed transfer of file data had worked (a read leaves what
// the buffer holds, a write is skipped); a failed FAT or directory sector
// cannot be passed over without breaking the file system, so there ignore
// fails the call as fail (3) does.

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/drive.hpp"
#include "slotdisk/dos/error.hpp"
#include "slotdisk/machine/clock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::dos {

class Dos;
class Kernel;
class Process;

// What a native program is: it returns its exit code (or ends through 4Ch).
using NativeProgram = std::function<int(Process&)>;

// Native programs by name (case does not matter).
class ProgramRegistry {
public:
    void add(std::string_view name, NativeProgram program);
    const NativeProgram* find(std::string_view name) const;

private:
    std::map<std::string, NativeProgram, std::less<>> programs_;
};

struct DosVersion {
    std::uint8_t major = 3, minor = 30;
    std::uint8_t oem = 0x00;  // 00h IBM, FFh Microsoft
};

struct DosConfig {
    DosVersion version;
    std::uint8_t boot_drive = 0;  // 0 = A, 2 = C, ...
    // The first program's environment, e.g. "COMSPEC=A:\COMMAND.COM".
    std::vector<std::string> environment;
    // Room of the first program's environment block (it grows when the strings need more).
    std::uint16_t environment_bytes = 512;
    ProgramRegistry programs;
    // Drive letters served by host folders (they take the letter's place).
    std::vector<std::pair<char, std::filesystem::path>> host_drives;
    // Host folders on the letters after the fixed disks, in order.
    std::vector<std::filesystem::path> folder_drives;
};

// How a program ended (INT 21h 4Dh AH).
enum class ExitType : std::uint8_t { normal = 0, control_c = 1, critical_error = 2, resident = 3 };

// Unwinds the running program to the EXEC that started it. Not a
// std::exception: a program's own error handling does not catch it.
struct ProgramExit {
    std::uint16_t psp = 0;
    std::uint8_t code = 0;
    ExitType type = ExitType::normal;
    std::uint16_t keep_paragraphs = 0;  // resident: what stays of its block
};

// The drive letter (0 = A) DOS gives a BIOS drive of this PC: the diskette
// letters the equipment word counts (A and B at least, one drive serving
// both), then the first DOS partition of each fixed disk; -1 for none.
int letter_of_bios_drive(Pc& pc, std::uint8_t bios_drive);

// The context a native program runs in.
class Process {
public:
    Process(Dos& dos, std::uint16_t psp, std::string program_path, std::string native_name);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    Dos& dos() { return dos_; }
    Machine& machine();
    std::uint16_t psp() const { return psp_; }
    // Where the program file was loaded from ("A:\FORMAT.COM"); empty for a
    // program started by name.
    const std::string& program_path() const { return program_path_; }
    const std::string& native_name() const { return native_name_; }
    // The command tail at PSP:80h, without its length byte and CR.
    std::string command_tail() const;
    std::uint16_t environment_segment() const;
    // The strings of the environment block in memory ("NAME=value").
    std::vector<std::string> environment() const;
    std::optional<std::string> getenv(std::string_view name) const;
    // Changes this program's own block in memory (children get a copy of
    // it). An empty value removes the variable. False when the block cannot grow.
    bool setenv(std::string_view name, std::string_view value);

    // --- typed INT 21h helpers: the one client of DOS for native programs ----
    // Each goes through the vector like any call; paths are cut to 127 bytes.
    static constexpr std::uint16_t stdin_handle = 0, stdout_handle = 1;
    Regs int21(Regs regs);

    // Files.
    DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode = 0);
    DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attributes = 0);
    // Reads until `out` is full or the file ends; what came before a failure counts.
    DosResult<std::size_t> read(std::uint16_t handle, std::span<std::uint8_t> out);
    DosResult<std::size_t> write(std::uint16_t handle, std::span<const std::uint8_t> in);
    DosResult<std::size_t> write(std::uint16_t handle, std::string_view text);
    DosResult<std::uint32_t> seek(std::uint16_t handle, std::int32_t offset, Origin origin = Origin::begin);
    DosResult<void> close(std::uint16_t handle);
    DosResult<void> remove(std::string_view path);
    DosResult<void> rename(std::string_view from, std::string_view to);
    DosResult<std::uint16_t> attributes(std::string_view path);
    DosResult<void> set_attributes(std::string_view path, std::uint16_t attributes);
    // 57h: date in the high word, time in the low.
    DosResult<std::uint32_t> file_stamp(std::uint16_t handle);
    DosResult<void> set_file_stamp(std::uint16_t handle, std::uint32_t stamp);
    // 4Eh/4Fh: every match at once, so callers may change the directory as they go.
    DosResult<std::vector<FileInfo>> find_all(std::string_view pattern, std::uint8_t attributes);

    // Handles.
    DosResult<std::uint16_t> dup(std::uint16_t handle);
    DosResult<void> dup2(std::uint16_t handle, std::uint16_t onto);
    DosResult<std::uint16_t> device_info(std::uint16_t handle);  // 4400h: DX

    // Drives and directories (drive numbers: 0 = current, 1 = A, except as noted).
    int current_drive();  // 0 = A
    // Selects a drive (0 = A); false when there is no such drive.
    bool select_drive(int drive);
    // Without the drive and the leading '\'.
    DosResult<std::string> current_directory(int drive);
    DosResult<void> make_directory(std::string_view path);
    DosResult<void> remove_directory(std::string_view path);
    DosResult<void> change_directory(std::string_view path);
    std::optional<DiskSpace> disk_space(int drive);  // 36h; nullopt for an invalid drive

    // Programs. EXEC (4B00h) with the tail (at most 126 characters, without
    // length byte or CR) and its first two words as FCBs; returns the
    // child's exit word as 4Dh gives it.
    DosResult<std::uint16_t> exec(std::string_view path, std::string_view tail);
    char switch_char();  // 3700h
    [[noreturn]] void exit(std::uint8_t code);

    // Console, through standard input and output.
    void print(std::string_view text);
    // 0Ah; F1 and F3 copy from `line_template` (the caller's last line).
    std::string read_line(std::uint8_t max = 127, std::string_view line_template = {});
    std::uint8_t read_key();                        // 08h

    // The clock: 2Ah and 2Ch; 2Bh and 2Dh, false when DOS refuses the value.
    DateTime now();
    bool set_date(int year, int month, int day);
    bool set_time(int hour, int minute, int second, int hundredths);

    // A buffer of scratch_bytes in this program's own memory. The helpers use
    // it below program_scratch_at; the rest is the program's own.
    FarPtr scratch() const;
    static constexpr std::uint16_t scratch_bytes = 0x8000;
    static constexpr std::uint16_t program_scratch_at = 0x7F00;
    static constexpr std::size_t io_buffer_bytes = 0x6F00;

private:
    FarPtr put_string(std::string_view s, std::uint16_t at);
    DosResult<std::size_t> read_in_place(std::uint16_t handle, std::uint32_t linear, std::size_t bytes);
    Regs path_call(std::uint16_t ax, std::string_view path, std::uint16_t cx = 0);
    void put_fcb(std::uint16_t at, std::string_view word);
    Dos& dos_;
    std::uint16_t psp_;
    std::string program_path_;
    std::string native_name_;
};

class Dos {
public:
    // Installs nothing yet: start() sets up memory and the vectors.
    Dos(Pc& pc, DosConfig config);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    Pc& pc();
    Machine& machine();
    const DosConfig& config() const;
    ProgramRegistry& programs();

    // Sets up the kernel on the machine as it is now (after power-on): memory,
    // vectors, drives, standard handles. start() calls it; tests may call it
    // alone and then use INT 21h directly (the kernel then acts for a root process).
    void boot();
    // Boots and runs the registered program as the first process; returns its exit code.
    int start(std::string_view native_name, std::string_view tail = {});
    // Boots and runs a program file ("A:\COMMAND.COM"); a DOS error when it
    // cannot be loaded, also when a critical error during the load is answered Abort.
    DosResult<int> start_file(std::string_view path, std::string_view tail = {});

    // --- state, for tests and tools --------------------------------------
    // Puts a drive at a letter (0 = A) in place of what the boot would put
    // there; it keeps the letter across boots.
    void set_drive(int index, std::unique_ptr<Drive> drive);
    Drive* drive(int index);
    // The device below a FAT drive letter (0 = A), as INT 25h/26h reach it;
    // nullopt for a letter without one (none, a host folder).
    std::optional<DriveDevice> drive_device(int index);
    int drive_count() const;  // the number of letters (0Eh's AL)
    int current_drive() const;
    std::uint16_t current_psp() const;
    std::uint16_t last_exit() const;  // what 4Dh would return (without clearing it)
    // An INT 21h call as a program would make it (through the vector).
    Regs int21(Regs regs);

private:
    friend class Process;
    friend class Kernel;
    std::unique_ptr<Kernel> kernel_;
};

}  // namespace slotdisk::dos
