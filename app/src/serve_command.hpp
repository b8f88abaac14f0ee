#pragma once
// `slotdisk serve`: a machine folder's PC in web browsers.

#include "command_line.hpp"

namespace slotdisk::app {

int serve_command(const Arguments& a, Context& c);

}  // namespace slotdisk::app
