/*
 * Builds and recognises the .COM files that carry a native program's name. A file is a 34h-byte
 * header with a jump, signature, version and name, then a stub that prints a message and ends with
 * exit code 1, then the caller's padding. The reader goes by the header alone and never looks at
 * the stub or the padding. Writer and reader share the offsets below, so a change of layout must
 * reach both.
 */
#include "slotdisk/dos/program_file.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace slotdisk::dos {
namespace {

constexpr std::size_t signature_at = 0x02;
constexpr std::size_t version_at = 0x12;
constexpr std::size_t name_length_at = 0x13;
constexpr std::size_t name_at = 0x14;
constexpr std::size_t code_at = name_at + max_program_name;  // 34h
constexpr std::uint16_t load_offset = 0x100;                 // a .COM runs at PSP:0100h

// 8086 code at 34h: print the message with 21h/09h, end with 4C01h.
std::vector<std::uint8_t> stub_code() {
    constexpr std::size_t code_length = 12;
    // DX needs the address at run time, not the place in the file: 100h + 34h + 0Ch = 140h, stored
    // low byte first as 40h 01h. A change to the instructions must keep code_length right, as the
    // message follows them directly.
    const std::uint16_t message = std::uint16_t(load_offset + code_at + code_length);
    const std::array<std::uint8_t, code_length> instructions = {
        0xBA, std::uint8_t(message), std::uint8_t(message >> 8),  // mov dx, message
        0xB4, 0x09,                                               // mov ah, 09h
        0xCD, 0x21,                                               // int 21h
        0xB8, 0x01, 0x4C,                                         // mov ax, 4C01h
        0xCD, 0x21,                                               // int 21h
    };
    // Function 09h prints up to the dollar sign, which is not shown itself.
    constexpr std::string_view line_end = "\r\n$";
    // Sized once and filled: g++ 12 warns falsely about growing inserts here.
    std::vector<std::uint8_t> code(code_length + real_pc_message.size() + line_end.size());
    auto at = std::copy(instructions.begin(), instructions.end(), code.begin());
    at = std::copy(real_pc_message.begin(), real_pc_message.end(), at);
    std::copy(line_end.begin(), line_end.end(), at);
    return code;
}

}  // namespace

std::vector<std::uint8_t> make_program_file(std::string_view native_name, std::span<const std::uint8_t> padding) {
    // A longer name would run out of its field into the code at 34h.
    if (native_name.empty() || native_name.size() > max_program_name)
        throw std::invalid_argument("a native program name has 1 to 32 characters");
    std::vector<std::uint8_t> file(code_at, 0);
    file[0] = 0xEB;  // jmp short code
    // A short jump counts from the byte after its two-byte instruction: 34h - 2 = 32h.
    file[1] = std::uint8_t(code_at - 2);
    std::copy(program_signature.begin(), program_signature.end(), file.begin() + signature_at);
    file[version_at] = 1;
    file[name_length_at] = std::uint8_t(native_name.size());
    std::copy(native_name.begin(), native_name.end(), file.begin() + name_at);
    const auto code = stub_code();
    file.insert(file.end(), code.begin(), code.end());
    file.insert(file.end(), padding.begin(), padding.end());
    return file;
}

// The size of a file with empty padding.
std::size_t program_file_base_size() { return code_at + stub_code().size(); }

std::optional<std::string> program_name(std::span<const std::uint8_t> file) {
    // The size test comes first because the header reads below rely on it.
    if (file.size() < code_at || file[0] != 0xEB || file[1] != code_at - 2) return std::nullopt;
    if (!std::equal(program_signature.begin(), program_signature.end(), file.begin() + signature_at))
        return std::nullopt;
    if (file[version_at] != 1) return std::nullopt;
    const std::size_t length = file[name_length_at];
    if (length == 0 || length > max_program_name) return std::nullopt;
    std::string name(file.begin() + name_at, file.begin() + name_at + std::ptrdiff_t(length));
    // Refuses spaces, control characters and bytes from 7Fh up; where char is signed, 80h and
    // above are negative and fail the first comparison.
    for (char c : name)
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    return name;
}

}  // namespace slotdisk::dos
