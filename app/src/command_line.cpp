/*
 * Turns the words after a sub-command's name into an Arguments value by that command's row, and
 * lays out the help text from the same row. parse_arguments keeps each option as text, and
 * Arguments::number converts it later, so a bad number is reported only when the command asks for
 * it. What the row does not allow leaves as a UsageError.
 */
#include "command_line.hpp"

#include <algorithm>
#include <charconv>
#include <ostream>

namespace slotdisk::app {
namespace {

// print_help wraps before a line would pass this width. A line of exactly 80 stays whole, and a
// single word is never split.
constexpr std::size_t usage_width = 80;

std::string dashed(std::string_view name) { return "--" + std::string(name); }

std::string option_text(const OptionSpec& o) {
    return o.value.empty() ? dashed(o.name) : dashed(o.name) + " " + std::string(o.value);
}

}  // namespace

std::optional<std::string> Arguments::option(const std::string& name) const {
    const auto it = options.find(name);
    return it == options.end() ? std::nullopt : std::optional(it->second);
}

// The fallback comes back as it is, without a check against low and high.
long Arguments::number(const std::string& name, long fallback, long low, long high) const {
    const auto text = option(name);
    if (!text) return fallback;
    long n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // from_chars stops at the first character that is no part of a number: "12k" gives n = 12 with
    // end on the k, so end must be compared too. A value too big for long sets ec.
    if (ec != std::errc{} || end != text->data() + text->size() || n < low || n > high)
        throw UsageError(dashed(name) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
    return n;
}

// A word with a single dash other than -h counts as positional. An option given twice keeps its
// last value.
Arguments parse_arguments(std::span<const std::string_view> args, const Command& command) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            a.positional.emplace_back(arg);
            continue;
        }
        std::string_view name = arg.substr(2), value;
        const auto equals = name.find('=');
        const bool inline_value = equals != std::string_view::npos;
        if (inline_value) {
            // The value is cut off before name is shortened, since both come from the same view:
            // "size=720" gives "720", then "size".
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto known = std::find_if(command.options.begin(), command.options.end(),
                                        [&](const OptionSpec& o) { return o.name == name; });
        if (known == command.options.end()) throw UsageError("unknown option " + dashed(name));
        const bool takes_value = !known->value.empty();
        if (takes_value && !inline_value) {
            if (i + 1 >= args.size()) throw UsageError(dashed(name) + " needs a value");
            // The next word is taken whatever it looks like, even "--help", and ++i keeps the loop
            // from reading it again.
            value = args[++i];
        }
        if (!takes_value && inline_value) throw UsageError(dashed(name) + " takes no value");
        // An empty name would only fail later, as a path nobody can make.
        if (value.empty() && (known->value == "FILE" || known->value == "DIR"))
            throw UsageError(dashed(name) + " needs a " + (known->value == "FILE" ? "file" : "folder") + " name");
        a.options[std::string(name)] = std::string(takes_value ? value : "yes");
    }
    if (a.help) return a;
    if (a.positional.size() < command.required) throw UsageError("missing argument");
    if (a.positional.size() > command.positional.size())
        throw UsageError("unexpected argument \"" + a.positional.back() + "\"");
    for (std::size_t i = 0; i < a.positional.size(); ++i)
        if (a.positional[i].empty()) throw UsageError(std::string(command.positional[i]) + " is empty");
    return a;
}

void print_help(std::ostream& out, const Command& command) {
    const std::string head = "usage: slotdisk " + std::string(command.name);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < command.positional.size(); ++i) {
        const std::string name(command.positional[i]);
        words.push_back(i < command.required ? name : "[" + name + "]");
    }
    for (const auto& o : command.options)
        if (!o.hidden) words.push_back("[" + option_text(o) + "]");
    std::string line = head;
    for (const auto& word : words) {
        // For boot the head has 20 characters, so continued lines start after 21 spaces.
        if (line.size() + 1 + word.size() > usage_width) {
            out << line << "\n";
            line = std::string(head.size() + 1, ' ') + word;  // under the first argument
        } else {
            line += " " + word;
        }
    }
    out << line << "\n" << command.description;

    std::size_t column = 0;
    // Options without help text do not widen the column. In mkblank only "--force" counts: 7 + 2 =
    // 9, so its help starts after 11 characters.
    for (const auto& o : command.options)
        if (!o.hidden && !o.help.empty()) column = std::max(column, option_text(o).size() + 2);
    for (const auto& o : command.options) {
        if (o.hidden || o.help.empty()) continue;
        std::string text = option_text(o);
        text.resize(column, ' ');
        out << "  " << text;
        for (const char ch : o.help) out << ch << (ch == '\n' ? std::string(2 + column, ' ') : "");
        out << "\n";
    }
    out << command.closing;
}

}  // namespace slotdisk::app
