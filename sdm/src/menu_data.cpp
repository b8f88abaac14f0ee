#include "slotdisk/sdm/menu_data.hpp"

#include <algorithm>
#include <utility>

namespace slotdisk::sdm {
namespace {

constexpr std::uint8_t open_read = 0, open_read_write = 2;

// Records count from 1: record 1 starts at 0 and record 3 at 2 * record_bytes. Record 0 must not
// come here, as -1 would wrap to a huge offset.
std::uint32_t offset_of(std::uint16_t record) { return std::uint32_t(record - 1) * record_bytes; }

void put_field(Record& r, Field f, std::string_view text) {
    // Longer text is cut at the field's length; shorter text is filled up with empty_cell, which
    // marks its end for command_text and title_length.
    for (std::size_t i = 0; i < f.length; ++i) r[f.at + i] = i < text.size() ? std::uint8_t(text[i]) : empty_cell;
}

std::string field_text(const Record& r, Field f) {
    return std::string(reinterpret_cast<const char*>(r.data() + f.at), f.length);
}

}  // namespace

std::string_view command_text(std::string_view cell) {
    // A full cell has no filler, so find returns npos and min turns that into the whole size. The
    // result is a view into the caller's characters and must not outlive them.
    return cell.substr(0, std::min(cell.find(char(empty_cell)), cell.size()));
}

std::size_t title_length(std::string_view title) { return std::min(title.find(char(empty_cell)), title.size()); }

dos::DosResult<MenuFile> MenuFile::open(dos::Process& process, std::string_view name, IfMissing if_missing) {
    auto handle = process.open(name, open_read_write);
    if (!handle && handle.error() == dos::DosError::file_not_found && if_missing == IfMissing::create)
        handle = process.create(name);
    // The user's own protection of the menu: it is shown, never changed.
    if (!handle && handle.error() == dos::DosError::access_denied) {
        const auto attributes = process.attributes(name);
        if (attributes && (*attributes & dos::attr::read_only) && !(*attributes & dos::attr::directory)) {
            auto reading = process.open(name, open_read);
            if (reading) return MenuFile(process, *reading, true);
        }
    }
    if (!handle) return handle.error();
    return MenuFile(process, *handle, false);
}

MenuFile::MenuFile(MenuFile&& other) noexcept
    : process_(other.process_), handle_(std::exchange(other.handle_, {})), read_only_(other.read_only_) {}

dos::DosResult<void> MenuFile::close() {
    if (!handle_) return {};
    // The handle is given up before the call, so a failed close is not repeated by the destructor.
    const auto handle = *std::exchange(handle_, {});
    return process_->close(handle);
}

dos::DosResult<Record> MenuFile::read(std::uint16_t record) {
    Record bytes{};
    if (!handle_) return dos::DosError::invalid_handle;
    if (auto at = process_->seek(*handle_, std::int32_t(offset_of(record))); !at) return at.error();
    // What the file does not hold reads as zero bytes.
    if (auto got = process_->read(*handle_, bytes); !got) return got.error();
    return bytes;
}

dos::DosResult<void> MenuFile::write(std::uint16_t record, const Record& bytes) {
    if (!handle_) return dos::DosError::invalid_handle;
    // A record that makes the file grow first takes its room with the bytes
    // it reads as now: a full disk then leaves the old record whole, never
    // half of the new one.
    const auto size = process_->seek(*handle_, 0, dos::Origin::end);
    if (!size) return size.error();
    // With two records in the file, writing record 3 ends past the size and takes this path;
    // rewriting record 2 ends exactly at it and does not.
    if (offset_of(record) + record_bytes > *size) {
        auto old = read(record);
        if (!old) return old.error();
        if (auto grown = put(record, *old); !grown) {
            // Back to the old length (a write of nothing cuts the file there).
            if (process_->seek(*handle_, std::int32_t(*size)))
                (void)process_->write(*handle_, std::span<const std::uint8_t>{});
            return grown.error();
        }
    }
    return put(record, bytes);
}

// Needs an open handle, which write has checked before calling.
dos::DosResult<void> MenuFile::put(std::uint16_t record, const Record& bytes) {
    if (auto at = process_->seek(*handle_, std::int32_t(offset_of(record))); !at) return at.error();
    const auto written = process_->write(*handle_, bytes);
    if (!written) return written.error();
    // DOS reports a full disk as a short count, not as an error.
    if (*written != bytes.size()) return dos::DosError::write_fault;
    return {};
}

dos::DosResult<std::uint8_t> MenuFile::notice_flag() {
    auto header = read(header_record);
    if (!header) return header.error();
    return (*header)[notice_flag_at];
}

dos::DosResult<void> MenuFile::clear_notice_flag() {
    auto header = read(header_record);
    if (!header) return header.error();
    (*header)[notice_flag_at] = 0;
    return write(header_record, *header);
}

dos::DosResult<SelectionTable> MenuFile::load_selections() {
    SelectionTable table;
    for (int n = 1; n <= selection_count; ++n) {
        auto r = read(std::uint16_t(n + 1));
        // One failed record gives up the whole table, so no caller gets it half filled.
        if (!r) return r.error();
        SelectionRow& row = table[std::size_t(n - 1)];
        row[row_title] = field_text(*r, title_field);
        row[row_spare] = field_text(*r, spare_field);
        row[row_prompt_flag] = field_text(*r, prompt_flag_field);
        for (int k = 1; k <= command_line_count; ++k)
            row[row_first_command + std::size_t(k - 1)] = field_text(*r, command_line_field(k));
    }
    return table;
}

dos::DosResult<void> MenuFile::write_selection(int n, std::string_view title, char prompt_flag,
                                               const std::array<std::string, command_line_count>& lines) {
    const auto record = std::uint16_t(n + 1);
    // Reading first keeps the bytes outside the fields set below, such as the spare field.
    auto r = read(record);
    if (!r) return r.error();
    put_field(*r, title_field, title);
    (*r)[prompt_flag_field.at] = std::uint8_t(prompt_flag);
    for (int k = 1; k <= command_line_count; ++k) put_field(*r, command_line_field(k), lines[std::size_t(k - 1)]);
    return write(record, *r);
}

}  // namespace slotdisk::sdm
