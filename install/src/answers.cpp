// FORMAT's keystrokes by DOS diskette: "y", "n" and CR (ENTER), one byte a key.
#include "slotdisk/install/text_files.hpp"

namespace slotdisk::install {
namespace {

// Finds key strings by exact match of three file sums in a constant table, with a separate pair of
// fallback strings. All views point to string literals, so they stay valid for the whole run. Each
// \r is a single key, which makes this string six keys: ENTER, n, n, ENTER, n, ENTER.
constexpr std::string_view diskette_a = "\rnn\rn\r";
constexpr std::string_view diskette_b = "\rn\rn\rn\r";
constexpr std::string_view diskette_c = "\r\rnn\rn\r";

// The DOS and COMMAND.COM sums alone do not settle a row: 0019E0E6 with 0015CEE3 stands in three,
// and the card answers start with "y" in only two of them.
constexpr AnswerRow rows[] = {
    {0x0006E977, 0x001767BC, 0x0018532F, diskette_a, "\rn\rn\r"},
    {0x00073BBA, 0x0017A4A3, 0x0018849F, diskette_a, "\rn\rn\r"},
    {0x000BF786, 0x0026BD4A, 0x001C9453, diskette_b, "y\rn\rn\r"},
    {0x000C9EDB, 0x0027F813, 0x001E4FC5, diskette_b, "y\rn\rn\r"},
    {0x00162851, 0x0028F601, 0x001E9232, diskette_b, "\ry\rn\rn\r"},
    {0x001C03E6, 0x002BFC1B, 0x0020CFEC, diskette_b, "y\rn\rn\r"},
    {0x0007373A, 0x00192CF6, 0x00190BC1, diskette_a, "\ry\rn\rn\r"},
    {0x000A53AB, 0x00280BE8, 0x001D5336, diskette_b, "y\r\rn\rn\r"},
    {0x000A37BC, 0x0027F813, 0x001E47BD, diskette_b, "y\r\rn\rn\r"},
    {0x00167172, 0x0028F726, 0x001EB1B7, diskette_b, "\ry\r\rn\rn\r"},
    {0x000C3F50, 0x0019E0E6, 0x0015CEE3, diskette_a, "\rn\rn\r"},
    {0x0009139E, 0x0019E0E6, 0x0015CEE3, diskette_a, "y\rn\rn\r"},
    {0x0008952F, 0x0019E0E6, 0x0015CEE3, diskette_a, "y\rn\rn\r"},
    {0x0009CFFB, 0x0027F912, 0x001E343A, diskette_b, "yy\rn\rn\r"},
    {0x000775B7, 0x00181FCB, 0x0018AC89, diskette_c, "\r\rn\rn\r"},
    {0x000C9EDC, 0x0027F813, 0x001E4FC5, diskette_b, "y\rn\rn\r"},
    {0x000C9F80, 0x0027F813, 0x001E4FC5, diskette_b, "y\rn\rn\r"},
    {0x001628F6, 0x0028F601, 0x001E9232, diskette_b, "\ry\rn\rn\r"},
    {0x00162852, 0x0028F601, 0x001E9232, diskette_b, "\ry\rn\rn\r"},
    {0x001C048B, 0x002BFC1B, 0x0020CFEC, diskette_b, "y\rn\rn\r"},
    {0x001C03E7, 0x002BFC1B, 0x0020CFEC, diskette_b, "y\rn\rn\r"},
};
// Must change together with the table, so a row lost or added by accident stops the build.
static_assert(std::size(rows) == 21);

constexpr std::string_view defaults[] = {"y\r\rn\r\rn\r\r", "yy\ryy\ryy\r"};

}  // namespace

std::span<const AnswerRow> answer_table() { return rows; }

// Any index other than 0 takes the second string, so a large index cannot read past the array.
std::string_view default_answers(std::uint16_t index) { return defaults[index == 0 ? 0 : 1]; }

std::optional<std::string_view> table_answers(std::uint32_t bios_sum, std::uint32_t dos_sum,
                                              std::uint32_t command_sum, std::uint16_t index) {
    for (const AnswerRow& row : rows)
        if (row.bios_sum == bios_sum && row.dos_sum == dos_sum && row.command_sum == command_sum)
            return index == 0 ? row.diskette : row.card;
    // No partial match is tried, and the defaults are not substituted here.
    return std::nullopt;
}

}  // namespace slotdisk::install
