#pragma once
// The DOS names of a host folder's entries. A plain ASCII name that is
// already a DOS name in upper case keeps it; one that differs from one only
// in case shows upper-cased when that is free; every other (non-ASCII ones
// included) gets an alias as DOS emulators give them: "lowercase.txt" is
// LOWERC~1.TXT, the next one ~2, and "café.txt" is CAF_~1.TXT.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::dos {

// A canonical upper-case 8.3 name that is not a device's.
bool valid_dos_component(std::string_view name);

// The DOS names handed out in one directory so far, by host name: a file
// keeps its alias for the run whatever comes and goes beside it, so DEL or
// REN of several aliased files never shifts one onto another.
using GivenNames = std::map<std::string, std::string, std::less<>>;

// One DOS name for each host name, in the order given, all different. New
// ones are handed out in the host names' sorted order, so the same folder
// always gives the same aliases.
std::vector<std::string> dos_names_of(std::span<const std::string> host_names, GivenNames& given);

}  // namespace slotdisk::dos
