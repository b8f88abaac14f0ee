// What the runtime's parts share.
#pragma once

#include <cstddef>

namespace dos16::runtime {

void set_up_heap(char* begin, char* end);
// Prints "PROGRAM: what" on standard error and ends the program with code 255.
[[noreturn]] void fatal(const char* what);

}  // namespace dos16::runtime
