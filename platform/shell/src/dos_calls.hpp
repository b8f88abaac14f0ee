#pragma once
// The command processor's INT 21h calls, with their buffers in the program's
// own scratch memory. Every file and console operation goes through the
// vector, so a muted screen and redirected handles act on COMMAND as on any
// program.

#include "slotdisk/dos/dos.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::shell {

struct Found {
    std::string name;  // "NAME.EXT"
    std::uint8_t attributes = 0;
    std::uint32_t size = 0;
    std::uint16_t date = 0, time = 0;
};

struct FreeSpace {
    std::uint32_t bytes_free = 0;
};

class DosCalls {
public:
    static constexpr std::uint16_t stdin_handle = 0, stdout_handle = 1;
    static constexpr std::size_t io_buffer_bytes = 0x7000;

    explicit DosCalls(dos::Process& process);

    dos::Process& process() { return process_; }
    Regs int21(Regs r);

    // --- files ---
    dos::DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode);
    dos::DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attributes = 0);
    dos::DosResult<std::size_t> read(std::uint16_t handle, std::span<std::uint8_t> out);
    dos::DosResult<std::size_t> write(std::uint16_t handle, std::span<const std::uint8_t> in);
    dos::DosResult<std::size_t> write(std::uint16_t handle, std::string_view text);
    dos::DosResult<void> close(std::uint16_t handle);
    dos::DosResult<std::uint32_t> seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin);
    dos::DosResult<void> remove(std::string_view path);
    dos::DosResult<void> rename(std::string_view from, std::string_view to);
    dos::DosResult<std::uint16_t> attributes(std::string_view path);
    // 57h: date in the high word, time in the low.
    dos::DosResult<std::uint32_t> file_stamp(std::uint16_t handle);
    dos::DosResult<void> set_file_stamp(std::uint16_t handle, std::uint32_t stamp);
    // 4Eh/4Fh: every match at once, so callers may change the directory as they go.
    dos::DosResult<std::vector<Found>> find_all(std::string_view pattern, std::uint8_t attributes);

    // --- handles ---
    dos::DosResult<std::uint16_t> dup(std::uint16_t handle);
    dos::DosResult<void> dup2(std::uint16_t handle, std::uint16_t onto);
    dos::DosResult<std::uint16_t> device_info(std::uint16_t handle);

    // --- drives and directories ---
    int current_drive();  // 0 = A
    // Selects a drive; false when there is no such drive.
    bool select_drive(int drive);
    // The current directory of a drive (0 = current, 1 = A) without drive and leading '\'.
    dos::DosResult<std::string> current_directory(int drive);
    dos::DosResult<void> make_directory(std::string_view path);
    dos::DosResult<void> remove_directory(std::string_view path);
    dos::DosResult<void> change_directory(std::string_view path);
    std::optional<FreeSpace> free_space(int drive);  // 0 = current, 1 = A

    // --- programs ---
    // 4B00h with the tail (at most 126 characters) and the two FCBs parsed from it.
    dos::DosResult<void> exec(std::string_view path, std::string_view tail);
    std::uint16_t exit_code();  // 4Dh
    char switch_char();         // 3700h

    // --- console, through standard input and output ---
    std::string read_line(std::uint8_t max = 127);  // 0Ah
    std::uint8_t read_key();                        // 08h

private:
    FarPtr at(std::uint16_t offset) const;
    FarPtr put_string(std::uint16_t offset, std::string_view s);
    Regs path_call(std::uint16_t ax, std::string_view path, std::uint16_t cx = 0);
    void put_fcb(std::uint16_t offset, std::string_view word);

    dos::Process& process_;
    Memory& mem_;
    FarPtr scratch_;
};

}  // namespace slotdisk::shell
