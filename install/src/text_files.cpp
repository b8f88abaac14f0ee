#include "slotdisk/install/text_files.hpp"

#include "slotdisk/base/text.hpp"

#include <algorithm>
#include <utility>

namespace slotdisk::install {
namespace {

constexpr int end_of_file = -1;
constexpr std::uint8_t ctrl_z = 0x1A, cr = 0x0D, lf = 0x0A;

bool is_blank(int c) { return c == ' ' || c == '\t'; }
// What C's isspace takes for white space, in the C locale.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

using base::lower;
using base::upper;

}  // namespace

// --- DosTextReader ---------------------------------------------------------------

DosTextReader::DosTextReader(Fill fill) : fill_(std::move(fill)) {}

DosTextReader::DosTextReader(std::span<const std::uint8_t> bytes)
    : fill_([bytes, at = std::size_t{0}](std::span<std::uint8_t> out) mutable {
          const std::size_t n = std::min(out.size(), bytes.size() - at);
          std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, out.begin());
          at += n;
          return std::optional<std::size_t>(n);
      }) {}

int DosTextReader::raw() {
    if (pushed_back_ >= 0) return std::exchange(pushed_back_, -1);
    if (ended_) return end_of_file;
    if (next_ == filled_) {
        next_ = 0;
        const auto got = fill_(buffer_);
        filled_ = got ? std::min(*got, buffer_.size()) : 0;
        if (filled_ == 0) {
            ended_ = true;
            failed_ = !got;
            return end_of_file;
        }
    }
    return buffer_[next_++];
}

int DosTextReader::get() {
    if (unread_ >= 0) return std::exchange(unread_, -1);
    const int c = raw();
    if (c == ctrl_z) {
        ended_ = true;
        return end_of_file;
    }
    if (c != cr) return c;
    const int after = raw();
    if (after == lf) return lf;
    if (after != end_of_file) pushed_back_ = after;
    return cr;
}

std::optional<std::string> DosTextReader::read_line(std::size_t limit) {
    std::string line;
    while (line.size() < limit) {
        const int c = get();
        if (c == end_of_file) break;
        line.push_back(char(c));
        if (c == lf) break;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

// --- INSTALL.DAT --------------------------------------------------------------------

std::optional<InstallDatEntry> parse_install_dat_line(std::string_view line) {
    if (line.size() < 2 || line[1] != ':') return std::nullopt;
    const std::string_view text = line.substr(0, line.find('\n'));

    InstallDatEntry entry;
    for (char c : text.substr(2, 12))
        if (c != ' ') entry.name.push_back(upper(c));

    // The sum from column 18 on: blanks, then hexadecimal digits. Anything
    // that does not fit 32 bits is no sum at all rather than a wrong one.
    if (text.size() < 18) return entry;
    std::size_t at = 17;
    while (at < text.size() && is_blank(text[at])) ++at;
    std::uint32_t sum = 0;
    int digits = 0;
    for (; at < text.size() && hex_value(text[at]) >= 0; ++at) {
        if (sum > 0x0FFFFFFF) return entry;
        sum = (sum << 4) | std::uint32_t(hex_value(text[at]));
        ++digits;
    }
    if (digits > 0) entry.sum = sum;
    return entry;
}

std::vector<InstallDatEntry> read_install_dat(DosTextReader& reader) {
    std::vector<InstallDatEntry> entries;
    while (auto line = reader.read_line(install_dat_line_limit))
        if (auto entry = parse_install_dat_line(*line)) entries.push_back(std::move(*entry));
    return entries;
}

// --- format.pro -----------------------------------------------------------------------

std::optional<std::string> format_pro_answer(DosTextReader& reader, std::uint16_t index) {
    for (std::uint16_t k = 0;; ++k) {
        auto line = reader.read_line(format_pro_line_limit);
        if (!line) return std::nullopt;
        // The line ends right after its first control character or byte of
        // 80h and above (a signed 8-bit value of 13 or less); a zero byte
        // ends it before itself, as it ends a C string.
        const auto cut = std::find_if(line->begin(), line->end(), [](char c) { return std::int8_t(c) <= 13; });
        if (cut != line->end()) line->erase(*cut == 0 ? cut : cut + 1, line->end());
        if (k != index) continue;

        std::string answer;
        for (std::size_t i = 0; i < line->size(); ++i) {
            const char c = lower((*line)[i]);
            if (c == '\\' && i + 1 < line->size() && lower((*line)[i + 1]) == 'r') {
                answer.push_back('\r');
                ++i;
            } else {
                answer.push_back(c);
            }
        }
        return answer;
    }
}

// --- sdm3.dif ----------------------------------------------------------------------------

namespace {

// One number of a record as C's scanf reads "%x": white space, an optional
// sign and "0x", then hexadecimal digits, kept to the number's width.
std::optional<std::uint32_t> read_hex(DosTextReader& reader) {
    int c = reader.get();
    while (c != end_of_file && is_space(c)) c = reader.get();
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = reader.get();
    std::uint32_t value = 0;
    int digits = 0;
    if (c == '0') {
        ++digits;  // a number of its own when no "x" follows
        c = reader.get();
        if (c == 'x' || c == 'X') c = reader.get();
    }
    for (; c != end_of_file && hex_value(c) >= 0; c = reader.get(), ++digits)
        value = (value << 4) | std::uint32_t(hex_value(c));
    if (c != end_of_file) reader.unget(c);
    if (digits == 0) return std::nullopt;
    return negative ? 0u - value : value;
}

}  // namespace

std::optional<DifRecord> read_dif_record(DosTextReader& reader) {
    DifRecord record;
    const auto offset = read_hex(reader);
    if (!offset) return std::nullopt;
    record.offset = *offset;
    for (auto& value : record.values) {
        const auto v = read_hex(reader);
        if (!v) return std::nullopt;
        value = std::uint16_t(*v);
    }
    return record;
}

// --- writing ---------------------------------------------------------------------------------

std::string dos_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace slotdisk::install
