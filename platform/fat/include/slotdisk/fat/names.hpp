#pragma once
// 8.3 short names and DOS wildcard patterns (see slotdisk/base/short_name.hpp),
// with FAT's error for a name that does not parse.

#include "slotdisk/base/short_name.hpp"
#include "slotdisk/fat/error.hpp"

#include <string_view>

namespace slotdisk::fat {

using base::matches;
using base::ShortName;
using base::valid_name_char;

// invalid_name when `name` is not a valid 8.3 name.
Result<ShortName> parse_name(std::string_view name, bool truncate = false);
// invalid_name when `pattern` is not a valid search pattern.
Result<ShortName> parse_pattern(std::string_view pattern);

}  // namespace slotdisk::fat
