// libstdc++'s header-only parts on 16-bit DOS: each line is a result a test
// compares; the exit code 42 says all checks held, 1 that one did not.
// CXXLIB EXHAUST takes the heap until operator new fails, which ends the
// program with one line on standard error and exit code 255.
#include <dos16/dos.hpp>

#include <algorithm>
#include <cstring>
#include <array>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs a fixed series of library exercises, passes their results as text through check, which
// prints them and counts mismatches here, and turns that count into the exit code. A failed check
// does not stop the ones after it. The memory routines are compared in one function that answers
// "none" or the first operation and length that went wrong. Free heap is read before the
// containers exist and again after their scope has closed, and the comparison depends on that
// order.
int failures = 0;

void line(std::string_view label, std::string_view value) {
    dos16::print(label);
    dos16::print(": ");
    dos16::print(value);
    dos16::print("\r\n");
}

// Prints the result in either case and the expected text only on a mismatch. The views may point
// into temporaries, such as a std::to_string result, which live only until the calling statement
// ends, so they must not be kept.
void check(std::string_view label, std::string_view got, std::string_view want) {
    line(label, got);
    if (got != want) {
        ++failures;
        line("  wanted", want);
    }
}

// The comma depends on text being non-empty already, which works because std::to_string never
// gives an empty string. An empty span gives an empty string.
std::string join(std::span<const int> values) {
    std::string text;
    for (int v : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(v);
    }
    return text;
}

// A match at position 0 still counts as found; only npos becomes an empty optional.
std::optional<std::size_t> find_word(std::string_view text, std::string_view word) {
    const auto at = text.find(word);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

// memcpy, memset, memmove and the far copies and sum, which go four or
// sixteen bytes a step and then the rest, against byte loops, for lengths
// around those steps; a copy through the data segment as a far address.
std::string memory_mismatch() {
    static constexpr std::size_t lengths[] = {0, 1, 3, 4, 5, 15, 16, 17, 33, 255, 1027};
    // The longest length, 1027, at the largest offset, 5, ends at 1032, inside the 1040 bytes; a
    // new length or offset must keep within that.
    static std::uint8_t source[1040], target[1040];
    for (std::size_t i = 0; i < sizeof source; ++i) source[i] = std::uint8_t(i * 7 + 3);
    const std::uint16_t data = dos16::data_segment();
    for (const std::size_t n : lengths) {
        const std::string at = std::to_string(n);
        volatile std::size_t length = n;  // kept from the compiler's own copies
        std::fill(std::begin(target), std::end(target), std::uint8_t{0xEE});
        std::memcpy(target + 1, source, length);
        // Looks at the whole buffer, not just the copy, so a byte written before target + 1 or
        // after the last one shows as a lost 0xEE.
        for (std::size_t i = 0; i < sizeof target; ++i)
            if (target[i] != (i >= 1 && i <= n ? source[i - 1] : 0xEE)) return "memcpy " + at;
        std::memset(target + 2, 0x5A, length);
        for (std::size_t i = 2; i < n + 2; ++i)
            if (target[i] != 0x5A) return "memset " + at;
        // This byte still holds 0xEE from the fill, because the memcpy above reached only index n;
        // finding 0x5A means memset ran on.
        if (target[n + 2] == 0x5A && n + 2 < sizeof target && n > 0) return "memset past " + at;
        std::copy(std::begin(source), std::end(source), std::begin(target));
        // The ranges overlap once n is above 3, and a plain copy from the low end would overwrite
        // bytes it has yet to read.
        std::memmove(target + 3, target, length);
        for (std::size_t i = 0; i < n; ++i)
            if (target[i + 3] != source[i]) return "memmove up " + at;
        std::copy(std::begin(source), std::end(source), std::begin(target));
        // Here the destination lies below the source, so the overlap calls for the opposite order,
        // low bytes first.
        std::memmove(target, target + 1, length);
        for (std::size_t i = 0; i < n; ++i)
            if (target[i] != source[i + 1]) return "memmove down " + at;
        std::fill(std::begin(target), std::end(target), std::uint8_t{0});
        dos16::copy_to_far(data, std::uint16_t(reinterpret_cast<std::uintptr_t>(target + 5)), std::span(source, n));
        // Copying back from target + 5 overlaps when n is above 5, so the result holds only if
        // bytes are read before they are overwritten.
        dos16::copy_from_far(std::span(target, n), data, std::uint16_t(reinterpret_cast<std::uintptr_t>(target + 5)));
        for (std::size_t i = 0; i < n; ++i)
            if (target[i] != source[i]) return "far copies " + at;
        // Needs 32 bits: 1027 bytes of up to 255 can add up to 261885.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += source[i + 1];
        if (dos16::sum_of_far_bytes(data, std::uint16_t(reinterpret_cast<std::uintptr_t>(source + 1)), std::uint16_t(n)) != sum)
            return "far sum " + at;
    }
    return "none";
}

struct Shape {
    virtual ~Shape() = default;
    virtual int area() const = 0;
};
struct Square : Shape {
    int side;
    explicit Square(int s) : side(s) {}
    int area() const override { return side * side; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "EXHAUST") {
        dos16::print("exhausting the heap\r\n");
        std::vector<std::unique_ptr<char[]>> blocks;
        // With room for 128 pointers taken first, the vector does not reallocate while it holds
        // that many, and the loop asks for nothing but 1024-byte blocks.
        blocks.reserve(128);
        for (;;) blocks.push_back(std::make_unique<char[]>(1024));
    }
    const std::size_t heap_at_start = dos16::heap_free_bytes();
    {
        std::vector<int> values{5, 3, 9, 1, 7, 3};
        std::sort(values.begin(), values.end());
        check("sorted", join(values), "1,3,3,5,7,9");
        // std::unique drops only neighbouring duplicates, so it relies on the sort above; erase
        // then cuts off the leftover tail.
        values.erase(std::unique(values.begin(), values.end()), values.end());
        check("unique", join(values), "1,3,5,7,9");
        for (int i = 0; i < 300; ++i) values.push_back(i);
        // The 0L makes the running total a long: 25 from the five values plus 44850 from 0 to 299
        // is 44875, too much for a signed 16-bit int.
        check("sum", std::to_string(std::accumulate(values.begin(), values.end(), 0L)), "44875");

        std::string text = "The quick brown fox";
        text.replace(4, 5, "slow");
        text += " jumps over the lazy dog, twice over to make the string long";
        check("string", text.substr(0, 23), "The slow brown fox jump");
        check("length", std::to_string(text.size()), "78");
        std::reverse(text.begin(), text.begin() + 8);
        check("reversed", text.substr(0, 8), "wols ehT");

        const auto at = find_word(text, "lazy");
        check("optional found", at ? std::to_string(*at) : "none", "34");
        check("optional empty", find_word(text, "cat").has_value() ? "some" : "none", "none");

        std::array<int, 4> squares{};
        std::function<int(int)> square = [](int x) { return x * x; };
        std::transform(values.begin(), values.begin() + 4, squares.begin(), square);
        check("function", join(squares), "1,9,25,49");
        int calls = 0;
        std::function<void()> counter = [&calls] { ++calls; };
        for (int i = 0; i < 3; ++i) counter();
        check("captures", std::to_string(calls), "3");

        std::vector<std::string> words{"delta", "alpha", "charlie", "bravo"};
        std::sort(words.begin(), words.end());
        std::string all;
        for (const auto& w : words) all += w + ' ';
        check("strings sorted", all, "alpha bravo charlie delta ");

        // Parentheses matter here: braces would make a vector of two elements, 2000 and 7.
        const std::vector<int> big(2000, 7);
        check("large vector", std::to_string(std::count(big.begin(), big.end(), 7)), "2000");

        check("memory primitives differ from byte loops", memory_mismatch(), "none");

        Square sq{6};
        const Shape& shape = sq;
        check("virtual", std::to_string(shape.area()), "36");
    }
    std::string tail;
    for (int i = 1; i < argc; ++i) tail += std::string(argv[i]) + (i + 1 < argc ? "|" : "");
    line("arguments", tail);
    check("heap returned", dos16::heap_free_bytes() == heap_at_start ? "yes" : "no", "yes");
    return failures ? 1 : 42;
}
