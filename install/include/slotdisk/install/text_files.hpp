#pragma once
// The kit's text files as the installer reads them: INSTALL.DAT, format.pro
// and sdm3.dif. The readers work on bytes from any source, so they are tested
// and fuzzed without a PC.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::install {

// Reads a DOS text file as a C program in text mode would: CR LF comes as
// LF, a byte 1Ah ends the file, every other byte comes as it is.
class DosTextReader {
public:
    // Fills the span with the file's next bytes; returns how many (0 at a
    // clean end), nullopt when the read failed.
    using Fill = std::function<std::optional<std::size_t>(std::span<std::uint8_t>)>;
    explicit DosTextReader(Fill fill);
    // Over bytes in memory.
    explicit DosTextReader(std::span<const std::uint8_t> bytes);

    // The next character, or -1 at the end.
    int get();
    // Gives back the character get() returned last (one at most).
    void unget(int c) { unread_ = c; }
    // Up to `limit` characters, ending after the first LF; nullopt when the
    // file had ended before the first character.
    std::optional<std::string> read_line(std::size_t limit);
    // True when the text ended because a read failed, not at its end.
    bool failed() const { return failed_; }

private:
    int raw();
    Fill fill_;
    std::array<std::uint8_t, 512> buffer_{};
    std::size_t next_ = 0, filled_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    int pushed_back_ = -1;  // a raw byte read ahead after a CR
    int unread_ = -1;       // a character given back
};

// --- INSTALL.DAT ----------------------------------------------------------------

// A line holds at most this many characters, its line end included;
// longer lines come in pieces that count as lines of their own.
inline constexpr std::size_t install_dat_line_limit = 59;

struct InstallDatEntry {
    std::string name;                  // upper case, without blanks
    std::optional<std::uint32_t> sum;  // none when the line carries no usable one
};

// nullopt for a line that is not an entry (its second character is not ':').
std::optional<InstallDatEntry> parse_install_dat_line(std::string_view line);

// Every entry of a whole INSTALL.DAT, in order (check reader.failed()).
std::vector<InstallDatEntry> read_install_dat(DosTextReader& reader);

// --- format.pro -------------------------------------------------------------------

inline constexpr std::size_t format_pro_line_limit = 27;

// The answer string of line `index` (counted from 0), or nullopt when the
// file ends before that line.
std::optional<std::string> format_pro_answer(DosTextReader& reader, std::uint16_t index);

// --- sdm3.dif ---------------------------------------------------------------------

struct DifRecord {
    std::uint32_t offset = 0;
    std::array<std::uint16_t, 4> values{};  // for the card letters C, D, E and F
};

// The next record, or nullopt when it does not have all five numbers.
std::optional<DifRecord> read_dif_record(DosTextReader& reader);

// --- writing -------------------------------------------------------------------------

// A text as a C program in text mode writes it: each LF as CR LF.
std::string dos_text(std::string_view text);

// --- FORMAT's answers ------------------------------------------------------------

struct AnswerRow {
    std::uint32_t bios_sum, dos_sum, command_sum;
    std::string_view diskette;  // answers for index 0
    std::string_view card;      // answers for index 1
};

// The DOS diskettes whose FORMAT questions the installer knows, by the sums
// of their system files and COMMAND.COM; searched in order.
std::span<const AnswerRow> answer_table();
// The answers when neither format.pro nor the table gives any.
std::string_view default_answers(std::uint16_t index);
// The first row's answers for the index whose three sums all match.
std::optional<std::string_view> table_answers(std::uint32_t bios_sum, std::uint32_t dos_sum,
                                              std::uint32_t command_sum, std::uint16_t index);

}  // namespace slotdisk::install
