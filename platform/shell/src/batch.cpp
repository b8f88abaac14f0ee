/*
 * Runs a batch file line by line against a BatchHost, which supplies files, variables, the error
 * level and command execution. BatchEngine::run reads a raw line, fills in its % parameters,
 * echoes it and hands it to execute, which deals with the flow words and ECHO ON or OFF itself and
 * passes the rest to the host. The open file, the arguments and the shift count are replaced
 * together by start. generation_ ties the steps together: go_to and start raise it, so run can
 * tell that the reading position moved while a line was executed.
 */
#include "slotdisk/shell/batch.hpp"

#include "messages.hpp"
#include "slotdisk/shell/command_line.hpp"

#include <cctype>

namespace slotdisk::shell {
namespace {

void skip_separators(std::string_view& s) {
    while (!s.empty() && is_separator(s.front())) s.remove_prefix(1);
}

// The next word; '=' ends it too, so "a==b" is not taken for one word.
std::string_view next_word(std::string_view& s) {
    skip_separators(s);
    std::size_t n = 0;
    while (n < s.size() && !is_separator(s[n])) ++n;
    const std::string_view word = s.substr(0, n);
    s.remove_prefix(n);
    return word;
}

// The command word of a line and what follows it.
std::pair<std::string, std::string_view> split_command(std::string_view line) {
    skip_separators(line);
    std::size_t n = 0;
    while (n < line.size() && !is_separator(line[n]) && line[n] != '/') ++n;
    return {upper(line.substr(0, n)), line.substr(n)};
}

constexpr std::size_t label_length = 8;  // DOS compares only this much of a label

std::string label_key(std::string_view label) {
    // GOTO may name the label with or without its colon, and both sides of the comparison come
    // through here: "LONGLABEL1" and ":longlabel2" both give "LONGLABE".
    if (!label.empty() && label.front() == ':') label.remove_prefix(1);
    std::string_view rest = label;
    const std::string_view word = next_word(rest);
    return upper(word.substr(0, std::min(word.size(), label_length)));
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Traced for "NOT ERRORLEVEL 1 GOTO OK" with error level 0: 0 >= 1 is false, the NOT turns it, and
// "GOTO OK" is handed back for the caller to run. nullopt stands for a syntax error, which
// includes a condition with no command after it.
std::optional<IfOutcome> evaluate_if(std::string_view args, BatchHost& host) {
    std::string_view s = args;
    skip_separators(s);
    bool negate = false;
    {
        std::string_view probe = s;
        if (iequals(next_word(probe), "NOT")) {
            negate = true;
            s = probe;
            skip_separators(s);
        }
    }
    bool holds = false;
    std::string_view probe = s;
    const std::string_view keyword = next_word(probe);
    if (iequals(keyword, "ERRORLEVEL")) {
        const std::string_view number = next_word(probe);
        // Five digits at most keep std::stoi within an int, so it cannot throw.
        if (!all_digits(number) || number.size() > 5) return std::nullopt;
        holds = host.errorlevel() >= std::stoi(std::string(number));
        s = probe;
    } else if (iequals(keyword, "EXIST")) {
        const std::string_view file = next_word(probe);
        if (file.empty()) return std::nullopt;
        holds = host.exists(file);
        s = probe;
    } else {
        const auto eq = s.find("==");
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view left = trim(s.substr(0, eq));
        if (left.empty() || left.find_first_of(" \t,;") != std::string_view::npos) return std::nullopt;
        s.remove_prefix(eq + 2);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        std::size_t n = 0;
        while (n < s.size() && !is_separator(s[n])) ++n;
        const std::string_view right = s.substr(0, n);
        s.remove_prefix(n);
        // Case counts here, unlike in the keywords.
        holds = left == right;
    }
    skip_separators(s);
    if (s.empty()) return std::nullopt;
    return IfOutcome{holds != negate, s};
}

std::string BatchEngine::substitute(std::string_view line) const {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        if (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
            // With arguments {"B", "x", "y"} and one SHIFT, %1 reads args_[2] and gives "y"; a
            // number past the end gives nothing.
            const std::size_t index = shift_ + std::size_t(line[i + 1] - '0');
            if (index < args_.size()) out += args_[index];
            i += 2;
            continue;
        }
        const auto close = line.find('%', i + 1);
        if (close != std::string_view::npos && close > i + 1) {
            const std::string_view name = line.substr(i + 1, close - i - 1);
            // A blank before the next '%' means text such as "5% of 10%", not a variable name, so
            // this '%' is dropped alone. An unset variable leaves nothing behind.
            if (name.find_first_of(" \t") == std::string_view::npos) {
                if (auto value = host_.getenv(upper(name))) out += *value;
                i = close + 1;
                continue;
            }
        }
        ++i;  // a lone '%' vanishes
    }
    return out;
}

void BatchEngine::start(BatchCall call) {
    // The call must be opened before its arguments are moved out.
    file_ = host_.open_batch(call);
    args_ = std::move(call.args);
    shift_ = 0;
    ++generation_;
}

void BatchEngine::run(BatchCall call) {
    echo_ = true;
    start(std::move(call));
    while (file_) {
        auto line = file_->next_line();
        if (!line) break;
        const unsigned generation = generation_;
        bool last = false;
        if (const auto z = line->find('\x1A'); z != std::string::npos) {
            line->resize(z);
            last = true;
        }
        const std::string text = substitute(*line);
        std::string_view s = text;
        skip_separators(s);
        if (!s.empty() && s.front() != ':') {
            bool quiet = false;
            if (s.front() == '@') {
                quiet = true;
                s.remove_prefix(1);
            }
            if (echo_ && !quiet) host_.write("\r\n" + host_.prompt() + std::string(s) + "\r\n");
            execute(s);
        }
        // Ctrl-Z ends the file, but not if this very line jumped to a label or started another
        // batch file, since there is then a new place to read from.
        if (last && generation == generation_) break;
    }
    file_.reset();
}

void BatchEngine::execute(std::string_view line) {
    const auto [word, rest] = split_command(line);
    if (word.empty()) return;
    if (word == "ECHO") {
        const std::string arg = upper(trim(rest));
        if (arg == "OFF" || arg == "ON") {
            echo_ = arg == "ON";
            return;
        }
    } else if (word == "GOTO") {
        return go_to(rest);
    } else if (word == "SHIFT") {
        // Stops at the end, where every numbered parameter is already empty.
        if (shift_ < args_.size()) ++shift_;
        return;
    } else if (word == "IF") {
        const auto outcome = evaluate_if(rest, host_);
        if (!outcome) return host_.write(std::string(text(Msg::syntax_error)) + "\r\n");
        // Back through execute, so that GOTO, SHIFT or another IF works behind a condition.
        if (outcome->holds) execute(outcome->command);
        return;
    }
    // A returned call is another batch file, which takes over for good: nothing keeps the old one
    // to come back to. echo_ stays as it is.
    if (auto chain = host_.run(line)) start(std::move(*chain));
}

void BatchEngine::go_to(std::string_view label) {
    const std::string wanted = label_key(label);
    ++generation_;
    // The search starts at the top, so a label may lie before or after the GOTO and the first
    // match wins. The lines are compared raw, without substitution.
    file_->rewind();
    while (auto line = file_->next_line()) {
        const auto z = line->find('\x1A');
        std::string_view s = std::string_view(*line).substr(0, z);
        skip_separators(s);
        if (!s.empty() && s.front() == ':' && label_key(s) == wanted) return;
        if (z != std::string::npos) break;
    }
    host_.write(std::string(text(Msg::label_not_found)) + "\r\n");
    file_.reset();
}

}  // namespace slotdisk::shell
