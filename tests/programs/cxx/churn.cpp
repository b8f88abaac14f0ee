// CHURN [ROUNDS]: sorts and sums vectors of pseudo-random numbers for a
// while (100 rounds unless told), with calls, 32-bit arithmetic and the
// heap all busy, and prints one checksum: a long run of compiled code for
// comparing two PCs, which must print the same number.
#include <dos16/dos.hpp>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    int rounds = 100;
    if (argc > 1) {
        rounds = 0;
        for (char c : std::string_view(argv[1])) rounds = rounds * 10 + (c - '0');
    }
    std::uint32_t seed = 12345, checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::uint32_t> values(300);
        for (auto& v : values) v = seed = seed * 1103515245u + 12345u;
        std::sort(values.begin(), values.end());
        for (std::size_t i = 0; i < values.size(); ++i) checksum = (checksum ^ values[i]) * 16777619u + std::uint32_t(i);
    }
    dos16::print("checksum ");
    dos16::print_hex(checksum, 8);
    dos16::print("\r\n");
    return 0;
}
