// Input: a format.pro. No answer is longer than a line of the profile.
#include "slotdisk/install/text_files.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::uint16_t index : {0, 1, 7}) {
        slotdisk::install::DosTextReader reader(std::span(data, size));
        const auto answer = slotdisk::install::format_pro_answer(reader, index);
        if (answer && answer->size() > slotdisk::install::format_pro_line_limit) std::abort();
        if (answer) (void)slotdisk::install::dos_text(*answer);
    }
    return 0;
}
