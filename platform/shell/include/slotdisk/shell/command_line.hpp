#pragma once
// Taking a command line apart the way COMMAND does, and the 8.3 name
// arithmetic that COPY, REN and DIR need. Pure functions, no DOS calls.

#include "slotdisk/base/text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::shell {

// DOS separates words with these (and '/' starts a switch).
bool is_separator(char c);
using base::iequals;
using base::trim;
using base::upper;

struct Redirection {
    enum class Kind { input, output, append };
    Kind kind = Kind::output;
    std::string file;
    friend bool operator==(const Redirection&, const Redirection&) = default;
};

struct CommandLine {
    std::string command;  // the first word as typed: "copy", "a:format", "cd\dos"
    std::string tail;     // everything after it, redirections removed ("format a: <t" -> " a: ")
    // The last redirection of each direction wins, as in DOS.
    std::optional<Redirection> input, output;
    bool pipe = false;     // a '|' ended the line here (the caller runs pipelines stage by stage)
};

// Syntax errors (a '<' or '>' without a file name) give nullopt.
std::optional<CommandLine> parse_command_line(std::string_view line);

// Words of a tail: separators split, and each switch ("/W") is a word of its own.
std::vector<std::string> split_words(std::string_view tail, char switch_char = '/');

// A path as typed, in three parts: "A:", "\DIR\" and "NAME.EXT".
struct PathParts {
    std::string drive;      // "A:" or empty
    std::string directory;  // up to and with the last '\' (or '/'), may be empty
    std::string leaf;       // the last component, may be empty
    std::string prefix() const { return drive + directory; }
};
PathParts split_path(std::string_view path);

bool has_wildcards(std::string_view s);

// The canonical form "A:\DIR\NAME" of `path` relative to a drive's current
// directory `cwd` (without drive or leading '\', as 47h gives it); "." and
// ".." folded. nullopt when ".." climbs above the root.
std::optional<std::string> full_path(char drive_letter, std::string_view cwd, std::string_view path);

// "README.TXT" -> name "README", extension "TXT".
struct NameParts {
    std::string name, ext;
};
NameParts split_name(std::string_view file_name);

// The name REN and COPY give a file: `pattern`'s '?' takes the source's
// character at that place, '*' the rest of the source's part.
std::string apply_pattern(std::string_view source_name, std::string_view pattern);

// Whether an 8.3 pattern ("*.*", "????????.???", "*") selects every file.
bool matches_everything(std::string_view pattern);

}  // namespace slotdisk::shell
