// Input: an sdm3.dif. Reading ends, and takes no more records than the file has numbers for.
#include "slotdisk/install/text_files.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    slotdisk::install::DosTextReader reader(std::span(data, size));
    std::size_t records = 0;
    while (slotdisk::install::read_dif_record(reader))
        if (++records * 10 > size + 10) std::abort();
    return 0;
}
