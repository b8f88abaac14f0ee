#pragma once
// A text file read through DOS handles, 512 bytes a read, straight into
// the reader's buffer. It still holds a 512-byte block of DOS memory while
// open, so that memory runs short (ALLOC) where it always did.

#include "slotdisk/install/installer.hpp"
#include "slotdisk/install/text_files.hpp"

#include <optional>
#include <string_view>

namespace slotdisk::install {

class DosTextFile {
public:
    static constexpr std::size_t buffer_bytes = 512;

    // Not open when DOS cannot open the file.
    DosTextFile(Installer& installer, std::string_view name);
    DosTextFile(const DosTextFile&) = delete;
    DosTextFile& operator=(const DosTextFile&) = delete;
    ~DosTextFile();

    bool is_open() const { return handle_.has_value(); }
    // True when a read failed, or DOS met a fault on the way: what was read
    // may be short or wrong.
    bool failed() const;
    DosTextReader& reader() { return reader_; }
    void close();

private:
    std::optional<std::size_t> fill(std::span<std::uint8_t> out);

    Installer& installer_;
    std::optional<std::uint16_t> handle_;
    DosBuffer buffer_;
    std::uint16_t faults_at_open_ = 0;
    DosTextReader reader_;
};

}  // namespace slotdisk::install
