#pragma once
// The answers a utility reads from standard input: keys from the console, or
// bytes from a redirected file, where the end of the file answers as an empty
// answer would (never an endless wait).

#include "slotdisk/dos/dos.hpp"

#include <optional>
#include <string>

namespace slotdisk::dosutil::detail {

class KeyInput {
public:
    explicit KeyInput(dos::Process& process);
    // Nullopt at the end of a redirected input (or its Ctrl-Z).
    std::optional<std::uint8_t> key();
    // One key, whatever it is ("strike ENTER", "press any key").
    void any_key();
    // Keys until Y or N (either case), echoed with a new line; the end of the
    // input answers N.
    bool yes_no();
    // A line up to ENTER, echoed; at most `max` characters are kept.
    std::string line(std::size_t max);

private:
    dos::Process& p_;
    bool from_file_ = false;
    bool ended_ = false;
};

}  // namespace slotdisk::dosutil::detail
