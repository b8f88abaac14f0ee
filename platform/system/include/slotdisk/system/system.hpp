#pragma once
// What the kit's programs use of DOS, the BIOS and memory, in one class with
// two builds: on our PC (native) it forwards to a dos::Process and its
// machine; in a real DOS program (the 16-bit build) it is INT instructions
// and far pointers. The kit's code talks to nothing else, so one source
// makes both.
//
// Usage (native):  system::System system(process); return run(system);
// Usage (16-bit):  system::System system;         return run(system);
//
// The calls keep the names and results of dos::Process's typed helpers.
// Paths are cut to 127 bytes; buffers are the caller's own memory.

#include "slotdisk/base/dos_types.hpp"
#include "slotdisk/dos/command_processor_run.hpp"
#include "slotdisk/dos/file_sum_blocks.hpp"
#include "slotdisk/machine/regs.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::dos {
class Process;
}

namespace slotdisk::system {

using dos::DiskSpace;
using dos::DosError;
using dos::DosResult;
using dos::FileInfo;
using dos::Origin;

// A real-mode address.
struct Far {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// Of critical_error_keeper.hpp.
struct KeptCriticalError;
enum class CriticalAnswer : std::uint8_t;

// What critical_error_handler has logged (its layout is the 16-bit handler's).
struct FaultLog {
    std::uint16_t count = 0;
    std::uint8_t drive = 0;  // the last fault's: 0 = A
    bool writing = false;
};

class System {
public:
    // Native: the program's process on our PC.
    explicit System(dos::Process& process);
    // 16-bit: the program itself, as DOS started it.
    System();
    ~System();  // drops the handlers
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    static constexpr std::uint16_t stdin_handle = 0, stdout_handle = 1;

    // --- INT 21h, typed -----------------------------------------------------
    // Files.
    DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode = 0);
    DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attributes = 0);
    // Reads until `out` is full or the file ends; what came before a failure counts.
    DosResult<std::size_t> read(std::uint16_t handle, std::span<std::uint8_t> out);
    DosResult<std::size_t> write(std::uint16_t handle, std::span<const std::uint8_t> in);
    DosResult<std::size_t> write(std::uint16_t handle, std::string_view text);
    DosResult<std::uint32_t> seek(std::uint16_t handle, std::int32_t offset, Origin origin = Origin::begin);
    // Natively not while the program is being unwound: its end closes it.
    DosResult<void> close(std::uint16_t handle);
    DosResult<void> remove(std::string_view path);
    DosResult<void> rename(std::string_view from, std::string_view to);
    DosResult<std::uint16_t> attributes(std::string_view path);
    DosResult<void> set_attributes(std::string_view path, std::uint16_t attributes);
    // 4Eh/4Fh: every match at once, so callers may change the directory as they go.
    DosResult<std::vector<FileInfo>> find_all(std::string_view pattern, std::uint8_t attributes);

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

    // Programs: EXEC (4B00h) with the tail (at most 126 characters) and its
    // first two words as FCBs; the child's exit word as 4Dh gives it.
    DosResult<std::uint16_t> exec(std::string_view path, std::string_view tail);
    char switch_char();  // 3700h
    [[noreturn]] void exit(std::uint8_t code);

    // Console, through standard input and output.
    void print(std::string_view text);
    std::uint8_t read_key();  // 08h

    // The program's own: its PSP's segment, the command tail at PSP:80h
    // (without its length byte and CR) and its environment.
    std::uint16_t psp();
    std::string command_tail();
    std::optional<std::string> getenv(std::string_view name);

    // --- the rest of the PC --------------------------------------------------
    // INT n with every register as given; what the handler leaves comes back.
    void interrupt(std::uint8_t n, Regs& regs);
    Regs int21(Regs regs) {
        interrupt(0x21, regs);
        return regs;
    }
    Far vector(std::uint8_t n);  // 35h
    void set_vector(std::uint8_t n, Far handler);  // 25h

    // Any memory, by segment:offset.
    std::uint8_t peek8(Far at);
    std::uint16_t peek16(Far at);
    void poke8(Far at, std::uint8_t value);
    void poke16(Far at, std::uint16_t value);
    void copy_from_far(std::span<std::uint8_t> to, Far from);
    void copy_to_far(Far to, std::span<const std::uint8_t> from);

    // 49h; natively not while the program is being unwound (its end gives
    // the block back, and DOS is not to be called from that unwinding).
    void free_memory(std::uint16_t segment);
    // Waits about that long (natively on the machine's clock).
    void pause(std::uint32_t milliseconds);
    // The restart entry FFFF:0000 (warm when 1234h is at 0000:0472).
    [[noreturn]] void restart();

    // Handlers of the program's own for the vector table. Each does its work
    // only until drop_handlers or the System's end; natively it stays in the
    // machine's table under `name`, inert from then on.
    // Returns at once with every register as it came.
    Far silent_handler(std::string_view name);
    // Sets `flag` to 1.
    Far flag_handler(std::string_view name, std::uint16_t& flag);
    // For INT 24h: with `ask` the handler at `previous` answers, else the
    // call fails (ignored on DOS 2, which cannot fail one); each fault not
    // retried is logged in `log`.
    Far critical_error_handler(std::string_view name, FaultLog& log, bool ask, Far previous);
    void drop_handlers();

private:
    friend std::optional<std::uint32_t> sum_of_file(System&, std::uint16_t, std::span<std::uint8_t>);
    friend std::optional<std::uint32_t> sum_of_file(System&, std::uint16_t, Far, std::size_t);
    friend void keep_critical_errors(System&, KeptCriticalError&, CriticalAnswer);
    dos::Process* process_ = nullptr;  // native only
    // Native only: each handler's switch, owned by the handler in the machine's table.
    std::vector<bool*> handler_switches_;
};

// The kit's file sum of the file open at `handle` (see dos/file_sum_blocks.hpp):
// every byte added into 32 bits, read in blocks the size of `block` (at
// most sum_block_bytes). nullopt when a seek or read fails or comes back short.
using dos::sum_block_bytes;
std::optional<std::uint32_t> sum_of_file(System& system, std::uint16_t handle, std::span<std::uint8_t> block);
// The same through a block of memory outside the program (from 48h).
std::optional<std::uint32_t> sum_of_file(System& system, std::uint16_t handle, Far block, std::size_t bytes);

// A command line run by the command processor that COMSPEC names (see
// dos::run_through_command_processor): 0 when it ran, command_not_run when
// COMSPEC is unset, the line too long or memory short, else EXEC's DOS error.
using dos::command_not_run;
int run_command(System& system, std::string_view command_line);

}  // namespace slotdisk::system
