#pragma once
// The kernel's state and its INT 21h services. Each service area lives in a
// file of its own: console.cpp, files.cpp, memory.cpp, execute.cpp; paths
// and drives in paths.cpp; vectors, dispatch and critical errors in kernel.cpp.

#include "arena.hpp"
#include "device_names.hpp"
#include "program_loader.hpp"
#include "slotdisk/dos/dos.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace slotdisk::dos {

// Fixed places of the kernel in low memory.
inline constexpr std::uint16_t dos_data_segment = 0x0070;  // media bytes for 1Ch, one per drive
// The header of the disk driver, for a critical-error handler's BP:SI.
inline constexpr FarPtr disk_driver_header{dos_data_segment, 0x0020};
inline constexpr std::uint16_t arena_first_segment = 0x0600;
inline constexpr std::uint8_t jft_size = 20;
inline constexpr std::size_t sft_size = 40;


// One entry of the system file table, shared by every handle that dup'ed it.
struct OpenEntry {
    Device device = Device::none;
    std::unique_ptr<DriveFile> file;
    int drive = -1;
    Access access = Access::read;
    int refs = 0;
    bool written = false;
};

struct ResolvedPath {
    int drive = 0;
    std::string path;  // "\DIR\NAME.EXT", or the pattern in its last part
    Device device = Device::none;
    // The directory part and the last component.
    std::string dir() const;
    std::string leaf() const;
};

// A running program, innermost last.
struct Frame {
    std::uint16_t psp = 0;
    std::uint16_t scratch = 0;  // segment of Process::scratch()
    Process* process = nullptr;
};

class Kernel {
public:
    Kernel(Dos& owner, Pc& pc, DosConfig config);

    Dos& owner;
    Pc& pc;
    Machine& machine;
    Memory& mem;
    DosConfig config;

    // --- kernel.cpp ---------------------------------------------------------
    void boot();
    void install_vectors();
    void int21(Regs& r);
    void fail(Regs& r, DosError e);  // and keeps it for 59h
    static void succeed(Regs& r);
    std::string read_asciiz(FarPtr p, std::size_t max = 128) const;
    void write_asciiz(FarPtr p, std::string_view s);
    // Runs a disk operation, asking INT 24h what to do when it meets a disk fault.
    template <class F>
    auto disk_call(int drive, bool writing, F&& op) -> decltype(op());
    // INT 24h; returns 0 ignore, 1 retry, 2 abort (after ending the program: does not return), 3 fail.
    std::uint8_t critical_error(int drive, bool writing, DosError error);
    void default_int24(Regs& r);
    [[noreturn]] void terminate(std::uint8_t code, ExitType type);

    // --- paths.cpp ----------------------------------------------------------
    void build_drives();
    Drive* drive_at(int index) const;
    // DL as 0 = current, 1 = A; nullopt for a letter without a drive.
    std::optional<int> drive_from_dl(std::uint8_t dl) const;
    DosResult<ResolvedPath> resolve(std::string_view dos_path, bool pattern = false) const;

    // --- console.cpp --------------------------------------------------------
    void register_console_services();
    void con_out(std::uint8_t ch);  // the console device, through INT 10h
    void con_write(std::string_view text);
    std::uint8_t key_in();  // through INT 16h; extended keys come as 0 then the scan code
    bool key_ready();
    // With editing and echo; `line_template` is what F1 and F3 copy from and
    // becomes the line entered.
    std::string read_line(std::size_t max, std::string& line_template);
    void check_break();
    void control_c();
    // CTRL-S and CTRL-P as DOS takes them at console output: the next key
    // in the buffer, when it is one of them, is taken and acted on.
    void console_control_keys();
    // CTRL-S: output waits for the next key, which is taken (CTRL-C still
    // breaks, CTRL-P still toggles).
    void pause_output();
    // CTRL-P: the echo of the console to the printer, of which this PC has
    // none; the front end says so, and nothing is echoed.
    void toggle_printer_echo();
    std::uint8_t stdin_byte(bool echo, bool check_ctrl_c);
    void stdout_byte(std::uint8_t ch);
    std::size_t con_read(std::span<std::uint8_t> out);
    void con_write_bytes(std::span<const std::uint8_t> in);
    void svc_read_echo(Regs& r);        // 01h
    void svc_write_char(Regs& r);       // 02h
    void svc_direct_io(Regs& r);        // 06h
    void svc_direct_input(Regs& r);     // 07h
    void svc_input(Regs& r);            // 08h
    void svc_write_string(Regs& r);     // 09h
    void svc_buffered_input(Regs& r);   // 0Ah
    void svc_input_status(Regs& r);     // 0Bh
    void svc_flush_input(Regs& r);      // 0Ch
    void svc_date(Regs& r);             // 2Ah
    void svc_time(Regs& r);             // 2Ch
    void svc_set_date(Regs& r);         // 2Bh
    void svc_set_time(Regs& r);         // 2Dh

    // --- files.cpp ----------------------------------------------------------
    void register_file_services();
    DosResult<std::uint16_t> add_handle(OpenEntry entry);
    OpenEntry* entry(std::uint16_t handle);
    std::uint8_t jft(std::uint16_t psp, std::uint16_t handle) const;
    void set_jft(std::uint16_t psp, std::uint16_t handle, std::uint8_t sft);
    void release(std::uint8_t sft);
    void close_all(std::uint16_t psp);
    DosResult<std::size_t> read_handle(std::uint16_t handle, std::span<std::uint8_t> out);
    DosResult<std::size_t> write_handle(std::uint16_t handle, std::span<const std::uint8_t> in);
    DosResult<std::unique_ptr<DriveFile>> open_file(std::string_view path, Access access);
    void reset_drives();
    void write_back_drives();
    void svc_disk_reset(Regs& r);       // 0Dh
    void svc_select_drive(Regs& r);     // 0Eh
    void svc_current_drive(Regs& r);    // 19h
    void svc_set_dta(Regs& r);          // 1Ah
    void svc_allocation(Regs& r);       // 1Ch, 1Bh
    void svc_get_dta(Regs& r);          // 2Fh
    void svc_free_space(Regs& r);       // 36h
    void svc_mkdir(Regs& r);            // 39h
    void svc_rmdir(Regs& r);            // 3Ah
    void svc_chdir(Regs& r);            // 3Bh
    void svc_create(Regs& r);           // 3Ch, 5Bh
    void svc_open(Regs& r);             // 3Dh
    void svc_close(Regs& r);            // 3Eh
    void svc_read(Regs& r);             // 3Fh
    void svc_write(Regs& r);            // 40h
    void svc_delete(Regs& r);           // 41h
    void svc_seek(Regs& r);             // 42h
    void svc_attributes(Regs& r);       // 43h
    void svc_ioctl(Regs& r);            // 44h
    void svc_dup(Regs& r);              // 45h
    void svc_force_dup(Regs& r);        // 46h
    void svc_get_cwd(Regs& r);          // 47h
    void svc_find_first(Regs& r);       // 4Eh
    void svc_find_next(Regs& r);        // 4Fh
    void svc_rename(Regs& r);           // 56h
    void svc_file_time(Regs& r);        // 57h

    // --- memory.cpp ---------------------------------------------------------
    void register_memory_services();
    void reset_memory();
    void svc_allocate(Regs& r);         // 48h
    void svc_free(Regs& r);             // 49h
    void svc_resize(Regs& r);           // 4Ah

    // --- execute.cpp --------------------------------------------------------
    void register_execute_services();
    struct Image {
        std::string name;  // native program
        std::string path;  // where it was loaded from
        std::size_t file_size = 0;
        std::vector<std::uint8_t> bytes;
        // A file that names no native program runs on the x86 emulator.
        enum class Kind { native, com, exe } kind = Kind::native;
        ExeHeader exe;  // for exe
    };
    DosResult<Image> load_image(std::string_view path);
    // Runs a program as a child of the current one; the exit word as 4Dh gives it.
    DosResult<std::uint16_t> run(const Image& image, std::vector<std::uint8_t> env_strings,
                                 std::uint16_t env_room, std::span<const std::uint8_t> tail,
                                 FarPtr fcb1, FarPtr fcb2);
    std::uint16_t make_root_process();
    std::vector<std::uint8_t> environment_strings(std::uint16_t env_segment) const;
    static std::vector<std::uint8_t> environment_from(const std::vector<std::string>& vars);
    std::uint16_t scratch_of(std::uint16_t psp) const;
    void svc_terminate(Regs& r);        // 00h
    void svc_version(Regs& r);          // 30h
    void svc_break_flag(Regs& r);       // 33h
    void svc_switch_char(Regs& r);      // 37h
    void svc_set_vector(Regs& r);       // 25h
    void svc_get_vector(Regs& r);       // 35h
    void svc_exec(Regs& r);             // 4Bh
    void load_overlay(Regs& r, const Image& image);  // 4B03h
    std::uint16_t fcb_drives(FarPtr fcb1, FarPtr fcb2) const;
    void svc_divide_overflow(Regs& r);  // INT 0
    void svc_exit(Regs& r);             // 4Ch
    void svc_exit_code(Regs& r);        // 4Dh
    void svc_keep_resident(Regs& r);    // 31h
    void svc_verify(Regs& r);           // 2Eh, 54h
    void svc_allocation_strategy(Regs& r);  // 58h
    void svc_extended_error(Regs& r);   // 59h
    void svc_set_psp(Regs& r);          // 50h
    void svc_get_psp(Regs& r);          // 51h, 62h

    // --- state --------------------------------------------------------------
    using Service = void (Kernel::*)(Regs&);
    std::array<Service, 256> services{};

    FarPtr int00_, int20_, int21_, int22_, int23_, int24_, int27_, int1b_, int29_;
    bool natives_added_ = false;

    std::array<Drive*, 26> drives{};
    std::vector<std::unique_ptr<Drive>> owned_drives;
    int single_drive_letter = 0;  // A or B: whose diskette the one drive holds
    std::vector<std::pair<int, std::unique_ptr<Drive>>> attached;  // set_drive, until the next boot
    int drive_letters = 0;
    int current_drive = 0;
    std::array<std::string, 26> cwd;  // without drive and leading backslash

    std::array<OpenEntry, sft_size> sft;
    Arena arena;
    std::vector<Frame> frames;
    std::uint16_t root_psp = 0;
    std::uint16_t current_psp = 0;
    FarPtr dta;
    std::uint16_t last_exit = 0;
    std::optional<DosError> last_error;  // of the last call that failed

    bool break_flag = false;     // 33h: check at every call, not only console I/O
    bool break_pending = false;  // INT 1Bh came
    bool verify = false;
    std::uint8_t switch_char = '/';
    bool printer_echo = false;  // CTRL-P toggled it on
    std::optional<std::uint8_t> pending_scan;
    std::string con_line;  // what a handle read of CON has not delivered yet
    std::string con_template;  // reads of CON by handle keep their own last line

    struct Search {
        std::uint16_t id = 0;
        int drive = 0;
        std::vector<FileInfo> results;
    };
    std::array<Search, 32> searches;
    std::uint16_t next_search_id = 1;
};

template <class F>
auto Kernel::disk_call(int drive, bool writing, F&& op) -> decltype(op()) {
    Drive* d = drive_at(drive);
    if (d) d->forget_ignored();
    for (;;) {
        auto result = op();
        if (result.ok() || !is_critical(result.error())) {
            if (d) d->forget_ignored();
            return result;
        }
        const std::uint8_t action = critical_error(drive, writing, result.error());
        if (action == 1) continue;
        // Ignore: the call goes on past the failed transfer, as DOS's does;
        // where that would break the file system, it fails as Fail does.
        if (action == 0 && d && d->ignore_fault()) continue;
        if (d) d->forget_ignored();
        return result;
    }
}

}  // namespace slotdisk::dos
