/*
 * Passes names and patterns to the base parsers and reports any failure as invalid_name, so
 * callers here see only FatError values.
 */
#include "slotdisk/fat/names.hpp"

namespace slotdisk::fat {

Result<ShortName> parse_name(std::string_view name, bool truncate) {
    auto parsed = base::parse_name(name, truncate);
    if (!parsed) return FatError::invalid_name;
    return *parsed;
}

Result<ShortName> parse_pattern(std::string_view pattern) {
    auto parsed = base::parse_pattern(pattern);
    if (!parsed) return FatError::invalid_name;
    return *parsed;
}

}  // namespace slotdisk::fat
