#pragma once
// SDM3.DAT, the menu shell's data: fixed records of 790 bytes, numbered from
// 1. Record 1 is the header (its byte 242 the notice flag); record n + 1 is
// selection n: title, spare field, prompt flag and twelve command lines, as
// PC characters without terminators, FFh marking a cell without text.

#include "slotdisk/dos/dos.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::sdm {

inline constexpr std::string_view menu_file_name = "SDM3.DAT";
inline constexpr std::uint8_t empty_cell = 0xFF;
inline constexpr std::size_t record_bytes = 790;
inline constexpr std::uint16_t header_record = 1;
inline constexpr int selection_count = 16;
inline constexpr int command_line_count = 12;
inline constexpr std::size_t notice_flag_at = 242;

// A field of a selection record.
struct Field {
    std::size_t at, length;
};
inline constexpr Field title_field{0, 25};
inline constexpr Field spare_field{25, 8};
inline constexpr Field prompt_flag_field{33, 1};
constexpr Field command_line_field(int k) { return {34 + 63 * std::size_t(k - 1), 63}; }  // k = 1 to 12

using Record = std::array<std::uint8_t, record_bytes>;

// One row of the selection table: the record's fields byte for byte, title
// (0), spare field (1), prompt flag (2), command lines 1 to 12 (3 to 14).
using SelectionRow = std::array<std::string, 3 + command_line_count>;
using SelectionTable = std::array<SelectionRow, selection_count>;
inline constexpr std::size_t row_title = 0, row_spare = 1, row_prompt_flag = 2, row_first_command = 3;

// The text of a command line: its bytes before the first empty cell (all of
// them when there is none, trailing blanks included).
std::string_view command_text(std::string_view cell);
// The length of a title's text: the place of its first empty cell, or all of it.
std::size_t title_length(std::string_view title);

// SDM3.DAT, open for the whole run. close() closes it, or DOS when the
// program ends; the destructor does not, since it also runs while the
// simulated PC stops, when nothing may reach its disks any more.
class MenuFile {
public:
    enum class IfMissing { create, fail };
    // Opens the file in the current directory, creating it empty when it is
    // missing (unless told to fail); an existing file is neither shortened
    // nor checked. A file marked read-only is opened for reading only.
    static dos::DosResult<MenuFile> open(dos::Process& process, std::string_view name = menu_file_name,
                                         IfMissing if_missing = IfMissing::create);
    MenuFile(MenuFile&& other) noexcept;
    MenuFile& operator=(MenuFile&&) = delete;

    // Bytes past the end of the file read as 00h.
    dos::DosResult<Record> read(std::uint16_t record);
    // The file grows when the record lies past its end; when the disk has
    // no room for that, the file keeps its old length and records.
    dos::DosResult<void> write(std::uint16_t record, const Record& bytes);
    dos::DosResult<void> close();
    // Opened for reading only: every write is refused (access denied).
    bool read_only() const { return read_only_; }

    dos::DosResult<std::uint8_t> notice_flag();
    // Sets the notice flag to 0; no other byte of the header changes.
    dos::DosResult<void> clear_notice_flag();
    // Records 2 to 17 into the table.
    dos::DosResult<SelectionTable> load_selections();
    // Title, prompt flag and command lines of selection n (1 to 16), each
    // exactly as long as its field; the spare field stays as it is.
    dos::DosResult<void> write_selection(int n, std::string_view title, char prompt_flag,
                                         const std::array<std::string, command_line_count>& lines);

private:
    MenuFile(dos::Process& process, std::uint16_t handle, bool read_only)
        : process_(&process), handle_(handle), read_only_(read_only) {}
    dos::DosResult<void> put(std::uint16_t record, const Record& bytes);
    dos::Process* process_;
    std::optional<std::uint16_t> handle_;
    bool read_only_ = false;
};

}  // namespace slotdisk::sdm
