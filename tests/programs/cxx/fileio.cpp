// File handles from x86 code: creates DATA.TMP, writes it in pieces, reads
// it back and compares, deletes it, and leaves RESULT.TXT saying what held.
// Exit code 0 when all held; otherwise the number of the step that failed.
#include <dos16/dos.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

// Takes one file through its whole life on DOS handles: 600 patterned bytes are written, closed,
// reopened, read into a larger buffer, compared and deleted. The steps run in order and each
// relies on the one before, so main returns at the first failure with that step's number. In the
// results, value is a handle or byte count when ok is set and is treated as an error code
// otherwise.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int fail(int step, std::string_view what, std::uint16_t error) {
    dos16::print(what);
    dos16::print(" failed, DOS error ");
    dos16::print_decimal(error);
    dos16::print("\r\n");
    return step;
}

}  // namespace

int main(int, char**) {
    // 600 bytes: more than one read, and a sector boundary crossed.
    std::array<std::uint8_t, 600> data;
    // Adding i / 256 keeps the pattern from repeating every 256 bytes: indexes 0, 256 and 512 give
    // 0, 1 and 2, so a block read twice or out of place shows in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + i / 256);

    auto made = dos16::create_file("DATA.TMP");
    if (!made.ok) return fail(1, "create DATA.TMP", made.value);
    for (std::size_t at = 0; at < data.size(); at += 200) {
        auto written = dos16::write_file(made.value, std::span(data).subspan(at, 200));
        if (!written.ok || written.value != 200) return fail(2, "write", written.value);
    }
    dos16::close_file(made.value);

    auto opened = dos16::open_file("DATA.TMP", 0);
    if (!opened.ok) return fail(3, "open DATA.TMP", opened.value);
    // Larger than the 600 bytes written, so that a file that came back too long would show in
    // total.
    std::array<std::uint8_t, 700> back{};
    std::size_t total = 0;
    for (;;) {
        // Asks for 256 bytes or whatever room is left in back, if less; full reads bring 256, 256
        // and 88, and the next returns 0 at the end of the file.
        auto got = dos16::read_file(opened.value, std::span(back).subspan(total, 256 < back.size() - total ? 256 : back.size() - total));
        if (!got.ok) return fail(4, "read", got.value);
        if (got.value == 0) break;
        total += got.value;
    }
    dos16::close_file(opened.value);
    dos16::print("read back ");
    dos16::print_decimal(std::int32_t(total));
    dos16::print(" bytes\r\n");
    if (total != data.size() || !std::equal(data.begin(), data.end(), back.begin())) {
        dos16::print("contents differ\r\n");
        return 5;
    }

    if (auto gone = dos16::delete_file("DATA.TMP"); !gone.ok) return fail(6, "delete DATA.TMP", gone.value);
    // Failure is the result wanted here, and only with DOS error 2, file not found.
    if (auto again = dos16::open_file("DATA.TMP", 0); again.ok || again.value != 2) {
        dos16::print("DATA.TMP still opens after its deletion\r\n");
        return 7;
    }
    if (auto missing = dos16::delete_file("NOSUCH.TMP"); missing.ok || missing.value != 2) {
        dos16::print("deleting a missing file did not give error 2\r\n");
        return 8;
    }

    auto result = dos16::create_file("RESULT.TXT");
    if (!result.ok) return fail(9, "create RESULT.TXT", result.value);
    dos16::write_file(result.value, bytes("600 bytes written, read back and compared; DATA.TMP deleted\r\n"));
    dos16::close_file(result.value);
    dos16::print("all steps held\r\n");
    return 0;
}
