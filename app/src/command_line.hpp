#pragma once
// The sub-commands as a table: each row declares its arguments and options,
// and one parser reads a command line by it and prints its help.

#include <cstddef>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::app {

// A command line the command's row does not allow: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string_view name;   // without the leading "--"
    std::string_view value;  // e.g. "FILE"; empty for a switch
    // The line under the usage; lines after a '\n' continue in its column.
    // Empty: in the usage only.
    std::string help = {};
    bool hidden = false;  // accepted, but neither in the usage nor listed
};

// What a command line gave: positional arguments and options ("yes" for a switch).
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;

    std::optional<std::string> option(const std::string& name) const;
    bool has(const std::string& name) const { return options.contains(name); }
    // A whole number in [low, high], or `fallback` when the option is not given.
    long number(const std::string& name, long fallback, long low, long high) const;
};

struct Context {
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    std::string_view name;
    std::string_view summary;  // in the general help
    // Names of the positional arguments; those from `required` on may be left out.
    std::vector<std::string_view> positional = {};
    std::size_t required = 0;
    std::string description = {};  // between the usage and the options
    std::vector<OptionSpec> options = {};
    std::string_view closing = {};  // after the options (the exit statuses)
    int (*run)(const Arguments&, Context&) = nullptr;
};

// Reads `args` (after the command's name) by the row; throws UsageError.
// With --help or -h the counts are not checked.
Arguments parse_arguments(std::span<const std::string_view> args, const Command& command);

// "usage: slotdisk NAME ...", the description, the options, the closing text.
void print_help(std::ostream& out, const Command& command);

}  // namespace slotdisk::app
