#pragma once
// Text from files and command lines shown in messages: control bytes (and
// bytes that are not UTF-8) appear as \xNN, so a message can neither drive
// the user's terminal nor be cut short by a NUL.

#include <string>
#include <string_view>

namespace slotdisk {

// Keeps new lines; every other control character, C1 control and malformed
// UTF-8 byte becomes \xNN.
std::string printable(std::string_view text);

}  // namespace slotdisk
