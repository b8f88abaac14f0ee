/*
 * Turns script text into the list of commands that ScriptPlayer plays. A line is split into
 * tokens, its first word picks a row of the `forms` table, and that row's parse function builds an
 * Action from the remaining tokens with the checks in Args. Problems are thrown as LineError and
 * gain the file name and line number in parse_script, so the helpers need not know where they are.
 * The first bad line ends the parse, and the caller then gets no Script at all. Whether the PC has
 * the drive that a line names is left to the player.
 */
#include "slotdisk/script/script.hpp"

#include "slotdisk/base/text.hpp"
#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/bios/keys.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

namespace slotdisk::script {
namespace {

// A problem with one line; parse_script adds the file and line.
struct LineError {
    std::string message;
};

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// One word or text in two readings, because its use is not known until the command's parse
// function asks: `host` for names, numbers and files, `pc` for what the PC types or shows.
struct Token {
    bool quoted = false;
    std::string host;  // bare word, or the quoted text with escapes applied
    // Quoted only: the PC characters, or why there are none.
    std::string pc;
    // Stored, not thrown: a quoted file name may hold characters without a PC form, and only
    // Args::pc_text turns this into an error.
    std::string pc_error;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The top bits of the lead byte give the length: C3h >> 5 is 6, so 2 bytes; E2h >> 4 is 14, so 3
// bytes.
std::size_t utf8_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 6) return 2;
    if ((lead >> 4) == 14) return 3;
    if ((lead >> 3) == 30) return 4;
    return 1;  // malformed: utf8_to_cp437 says so
}

// Adds UTF-8 text as PC characters, one character at a time so that an
// error can name the character.
void add_pc_text(Token& t, std::string_view utf8) {
    // Stops at the first error, and a later call for the same token adds nothing, so the message
    // names the first bad character.
    for (std::size_t i = 0; i < utf8.size() && t.pc_error.empty();) {
        // A lead byte that is the last byte of the text gets n = 1 here, and so counts as
        // malformed below.
        const std::size_t n = std::min(utf8_length(std::uint8_t(utf8[i])), utf8.size() - i);
        const std::string_view ch = utf8.substr(i, n);
        if (auto pc = utf8_to_cp437(ch))
            t.pc += *pc;
        else if (std::uint8_t(ch[0]) < 0x80 || n == 1)
            t.pc_error = "malformed UTF-8 in a text";
        else
            t.pc_error = "the character " + in_quotes(ch) + " has no PC form";
        i += n;
    }
}

// Reads the quoted text that starts at line[pos] (the quote); pos ends after
// the closing quote.
Token read_quoted(std::string_view line, std::size_t& pos) {
    Token t;
    t.quoted = true;
    std::string run;  // UTF-8 not yet converted to PC characters
    // Plain characters gather in `run` because a UTF-8 character spans several bytes and must be
    // converted whole. Flushing before a \x byte and at the closing quote keeps both forms in the
    // order written.
    auto flush = [&] {
        t.host += run;
        add_pc_text(t, run);
        run.clear();
    };
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            flush();
            return t;
        }
        if (c != '\\') {
            run += c;
            continue;
        }
        // A backslash at the very end of the line has nothing to escape; the text is then reported
        // as unclosed.
        if (++pos == line.size()) break;
        switch (line[pos]) {
        case '"':
        case '\\':
            run += line[pos];
            break;
        case 'r':
            run += '\r';
            break;
        case 'x': {
            // A digit beyond the end of the line counts as -1, so a cut-off escape gets the same
            // error as a wrong digit.
            const int hi = pos + 1 < line.size() ? hex_digit(line[pos + 1]) : -1;
            const int lo = pos + 2 < line.size() ? hex_digit(line[pos + 2]) : -1;
            if (hi < 0 || lo < 0) throw LineError{"\\x needs two hex digits"};
            flush();
            // The PC byte itself, whatever UTF-8 would make of it.
            const char byte = char(hi * 16 + lo);
            // For \x9B, hi is 9 and lo is 11, giving 155. `host` takes the raw byte too, which is
            // how a NUL can get into a file name.
            t.pc += byte;
            t.host += byte;
            // Leaves pos on the second digit; the loop's own step moves past it.
            pos += 2;
            break;
        }
        default:
            throw LineError{"unknown escape \\" + std::string(1, line[pos]) + " (known: \\\" \\\\ \\r \\xNN)"};
        }
    }
    throw LineError{"a text has no closing quote"};
}

// Splits a line into words and quoted texts; a # outside quotes ends it.
std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        // A # also ends a word it touches: `key a#b` reads as `key a`. To press # itself, the
        // script must quote it.
        if (pos == line.size() || line[pos] == '#') return tokens;
        if (line[pos] == '"') {
            tokens.push_back(read_quoted(line, pos));
            if (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '#')
                throw LineError{"a space must follow a closing quote"};
            continue;
        }
        Token t;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '#') {
            if (line[pos] == '"') throw LineError{"a quote inside a word"};
            // Backslashes have no special meaning in a bare word, so a path with them is kept as
            // written.
            t.host += line[pos++];
        }
        tokens.push_back(std::move(t));
    }
}

// --- arguments --------------------------------------------------------------

struct Args {
    // The arguments of one line, without the command word: index 0 is the first argument. The
    // methods index `tokens` unchecked and rely on parse_line having compared the count with the
    // command's form; optional arguments need a size check first. The span points into
    // parse_line's local vector, so an Action must copy what it keeps.
    std::string_view command;
    std::span<const Token> tokens;

    // With the prefix from parse_script, a message reads like `demo:3: key: the count must be from
    // 1 to 10000`.
    [[noreturn]] void bad(const std::string& what) const { throw LineError{std::string(command) + ": " + what}; }

    std::string pc_text(std::size_t i, bool allow_empty = false) const {
        const Token& t = tokens[i];
        if (!t.quoted) bad("the text must be in double quotes, as in \"" + t.host + "\"");
        if (!t.pc_error.empty()) bad(t.pc_error);
        // ScriptPlayer would find an empty text on any text row, so a wait for it would end at
        // once and an expect would prove nothing. `type` alone allows it, and then queues no keys.
        if (t.pc.empty() && !allow_empty) bad("the text is empty");
        return t.pc;
    }

    std::string file(std::size_t i) const {
        const std::string& name = tokens[i].host;
        if (name.empty()) bad("the file name is empty");
        // System calls take a path as a NUL-terminated string and would open the name cut short at
        // that byte.
        if (name.find('\0') != std::string::npos) bad("a file name cannot hold \\x00");
        return name;
    }

    int number(std::size_t i, std::string_view what, int low, int high) const {
        const std::string& s = tokens[i].host;
        int value = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // The whole word must be digits, so `3x` fails here. A value too large for an int sets
        // `ec` and gets this message as well, while a negative number parses and is stopped by the
        // range check.
        if (tokens[i].quoted || s.empty() || ec != std::errc{} || end != s.data() + s.size())
            bad(std::string(what) + " must be a number, not " + in_quotes(s));
        if (value < low || value > high)
            bad(std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high));
        return value;
    }

    int drive(std::size_t i) const {
        std::string s = tokens[i].host;
        if (s.size() == 2 && s[1] == ':') s.pop_back();
        // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte
        // may be.
        if (tokens[i].quoted || s.size() != 1 || std::tolower(static_cast<unsigned char>(s[0])) < 'a' ||
            std::tolower(static_cast<unsigned char>(s[0])) > 'd')
            bad("the drive must be a letter from a to d, not " + in_quotes(tokens[i].host));
        // Drives count from 0, so `b` and `B:` both give 1.
        return std::tolower(static_cast<unsigned char>(s[0])) - 'a';
    }

    // Any drive letter: fixed disks have letters after the diskette drives.
    int any_drive(std::size_t i) const {
        std::string s = tokens[i].host;
        if (s.size() == 2 && s[1] == ':') s.pop_back();
        // Anything but a single letter becomes 0, which lies below 'a' and is refused by the next
        // check.
        const int letter = s.size() == 1 ? std::tolower(static_cast<unsigned char>(s[0])) : 0;
        if (tokens[i].quoted || letter < 'a' || letter > 'z')
            bad("the drive must be a letter from a to z, not " + in_quotes(tokens[i].host));
        return letter - 'a';
    }
};

using base::upper;

// A quoted argument is taken as one character and never as a key name. A bare one is tried as
// CTRL-BREAK, then as a key name in either case, then as a single character.
Action parse_key(const Args& a) {
    PressKey k;
    const Token& t = a.tokens[0];
    if (a.tokens.size() > 1) k.count = a.number(1, "the count", 1, 10000);
    if (t.quoted) {
        const std::string pc = a.pc_text(0);
        if (pc.size() != 1) a.bad("a quoted key is one character");
        k.key = key_for_char(std::uint8_t(pc[0]));
        return k;
    }
    const std::string name = upper(t.host);
    if (name == "CTRL-BREAK") {
        k.ctrl_break = true;
    } else if (auto named = key_by_name(name)) {
        k.key = *named;
    } else if (auto pc = utf8_to_cp437(t.host); pc && pc->size() == 1) {
        // Converts the word as written, not the upper-case `name`, so `key a` and `key A` stay
        // different.
        k.key = key_for_char(std::uint8_t((*pc)[0]));
    } else {
        a.bad("unknown key " + in_quotes(t.host) + " (a key name such as ENTER or F1, CTRL-BREAK, or one character)");
    }
    return k;
}

Action parse_expect_at(const Args& a) {
    ExpectAt e{a.number(0, "the row", 1, 25), a.number(1, "the column", 1, 80), a.pc_text(2)};
    // The player reads the cells from col - 1 onwards. At column 79 two characters fit (78 + 2 =
    // 80), and a third would leave the row.
    if (e.col - 1 + int(e.text.size()) > 80) a.bad("the text runs past column 80");
    return e;
}

Action parse_expect_attr(const Args& a) {
    ExpectAttr e{a.number(0, "the row", 1, 25), a.number(1, "the column", 1, 80), 0};
    std::string_view s = a.tokens[2].host;
    // std::from_chars takes no 0x prefix in base 16, so it is removed first. 1F, 0x1F and 1Fh all
    // give the same byte, but 0x1Fh fails, as just one of the marks is stripped.
    if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
    else if (s.ends_with('h') || s.ends_with('H')) s.remove_suffix(1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (a.tokens[2].quoted || s.empty() || ec != std::errc{} || end != s.data() + s.size() || value > 0xFF)
        a.bad("the attribute must be a hex byte such as 1F, not " + in_quotes(a.tokens[2].host));
    e.attr = std::uint8_t(value);
    return e;
}

Action parse_protect(const Args& a) {
    const std::string state = upper(a.tokens[1].host);
    if (a.tokens[1].quoted || (state != "ON" && state != "OFF"))
        a.bad("say on or off, not " + in_quotes(a.tokens[1].host));
    return Protect{a.drive(0), state == "ON"};
}

// STATUS and the repeat part are both optional, so the word after N decides which it is. `fail a
// write 2 10 times 3` takes 10 as the status, moves `next` to 4, reads the count at 5 and ends at
// 6. `fail a read 1 always` skips the status and keeps 04h.
Action parse_fail(const Args& a) {
    const std::string kind = upper(a.tokens[1].host);
    if (a.tokens[1].quoted || (kind != "READ" && kind != "WRITE"))
        a.bad("say read or write, not " + in_quotes(a.tokens[1].host));
    FailDisk f{a.any_drive(0), kind == "WRITE", a.number(2, "the count", 1, 1'000'000), 0x04, 1};
    std::size_t next = 3;
    // A quoted token gives an empty word, so it cannot pass for a keyword.
    const auto word = [&](std::size_t i) { return a.tokens[i].quoted ? std::string() : upper(a.tokens[i].host); };
    if (next < a.tokens.size() && word(next) != "TIMES" && word(next) != "ALWAYS") {
        const std::string& hex = a.tokens[next++].host;
        unsigned value = 0;
        const auto [end, err] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        // The status can stand only at index 3; `next` has already moved on. Unlike expect-attr,
        // this takes bare hex digits. Zero is refused because it is the BIOS status for success.
        if (a.tokens[3].quoted || err != std::errc{} || end != hex.data() + hex.size() || value == 0 || value > 0xFF)
            a.bad("the status must be a hexadecimal byte other than 00, not " + in_quotes(hex));
        f.status = std::uint8_t(value);
    }
    if (next < a.tokens.size()) {
        if (word(next) == "ALWAYS") {
            f.times = FailDisk::always;
            ++next;
        } else if (word(next) == "TIMES") {
            if (next + 1 >= a.tokens.size()) a.bad("times needs a count, as in times 3");
            // Starts from 1 because a `times` of 0 is FailDisk::always.
            f.times = a.number(next + 1, "the times", 1, 1'000'000);
            next += 2;
        } else {
            a.bad("say times K or always after the status, not " + in_quotes(a.tokens[next].host));
        }
    }
    // Catches lines that the argument count lets through, such as `fail a read 1 always 3`.
    if (next < a.tokens.size()) a.bad("too many arguments; use fail DRIVE read|write N [STATUS] [times K|always]");
    return f;
}

// Without quotes, the blank between date and time makes two arguments, which parse_line refuses as
// too many; the check here meets a single bare word.
Action parse_clock(const Args& a) {
    if (!a.tokens[0].quoted) a.bad("the time must be in double quotes, as in \"1988-06-01 09:00:00\"");
    const auto t = parse_date_time(a.tokens[0].host);
    if (!t) a.bad("not a time of the form \"YYYY-MM-DD HH:MM:SS\": " + in_quotes(a.tokens[0].host));
    return SetClock{*t};
}

struct CommandForm {
    std::string_view name;
    // Counted without the command word.
    std::size_t min_args, max_args;
    std::string_view usage;
    Action (*parse)(const Args&);
};

// Names match exactly, so `TYPE` is unknown although key names may be in either case. A new kind
// of command needs a row here, an alternative in Action and an act overload in ScriptPlayer, which
// visits them all.
constexpr CommandForm forms[] = {
    {"type", 1, 1, "type \"TEXT\"", [](const Args& a) -> Action { return TypeText{a.pc_text(0, true)}; }},
    {"key", 1, 2, "key NAME [COUNT]", parse_key},
    {"wait", 1, 1, "wait \"TEXT\"", [](const Args& a) -> Action { return WaitFor{a.pc_text(0), false}; }},
    {"wait-gone", 1, 1, "wait-gone \"TEXT\"", [](const Args& a) -> Action { return WaitFor{a.pc_text(0), true}; }},
    {"expect", 1, 1, "expect \"TEXT\"", [](const Args& a) -> Action { return Expect{a.pc_text(0), true}; }},
    {"expect-not", 1, 1, "expect-not \"TEXT\"", [](const Args& a) -> Action { return Expect{a.pc_text(0), false}; }},
    {"expect-at", 3, 3, "expect-at ROW COL \"TEXT\"", parse_expect_at},
    {"expect-attr", 3, 3, "expect-attr ROW COL HEX", parse_expect_attr},
    {"expect-errorlevel", 1, 1, "expect-errorlevel N",
     [](const Args& a) -> Action { return ExpectErrorlevel{a.number(0, "the errorlevel", 0, 255)}; }},
    {"insert", 2, 2, "insert DRIVE FILE", [](const Args& a) -> Action { return Insert{a.drive(0), a.file(1)}; }},
    {"eject", 1, 1, "eject DRIVE", [](const Args& a) -> Action { return Eject{a.drive(0)}; }},
    {"protect", 2, 2, "protect DRIVE on|off", parse_protect},
    {"fail", 3, 6, "fail DRIVE read|write N [STATUS] [times K|always]", parse_fail},
    {"reset", 0, 0, "reset", [](const Args&) -> Action { return Reset{}; }},
    {"power-off", 0, 0, "power-off", [](const Args&) -> Action { return PowerOff{}; }},
    {"wait-restart", 0, 0, "wait-restart", [](const Args&) -> Action { return WaitRestart{}; }},
    {"clock", 1, 1, "clock \"YYYY-MM-DD HH:MM:SS\"", parse_clock},
    {"advance", 1, 1, "advance MINUTES",
     [](const Args& a) -> Action { return AdvanceClock{a.number(0, "the minutes", 0, 1'000'000)}; }},
    {"screen", 1, 1, "screen FILE", [](const Args& a) -> Action { return SaveScreen{a.file(0)}; }},
};

// Gives nothing for a blank line or one with just a comment. The command's line number stays 0
// until parse_script sets it.
std::optional<Command> parse_line(std::string_view line) {
    const std::vector<Token> tokens = tokenize(line);
    if (tokens.empty()) return std::nullopt;
    if (tokens[0].quoted) throw LineError{"a line starts with a command, not a text"};
    const std::string& name = tokens[0].host;
    const auto form = std::ranges::find(forms, name, &CommandForm::name);
    if (form == std::ranges::end(forms)) throw LineError{"unknown command " + in_quotes(name)};
    const std::size_t count = tokens.size() - 1;
    if (count < form->min_args || count > form->max_args)
        throw LineError{name + ": " + (count < form->min_args ? "missing" : "too many") + " arguments; use " +
                        std::string(form->usage)};
    const Args args{form->name, std::span(tokens).subspan(1)};
    Command c{form->parse(args), 0, {}};
    // The source without its comment, for failure messages.
    std::size_t end = line.size();
    bool in_text = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Follows the same quoting rules as the tokenizer, so an escaped quote does not end the
        // text and a # inside it stays: `type "a\"#b" # note` keeps `type "a\"#b"`.
        if (line[i] == '\\' && in_text) ++i;
        else if (line[i] == '"') in_text = !in_text;
        else if (line[i] == '#' && !in_text) {
            end = i;
            break;
        }
    }
    std::string_view source = line.substr(0, end);
    while (!source.empty() && (source.back() == ' ' || source.back() == '\t')) source.remove_suffix(1);
    while (!source.empty() && (source.front() == ' ' || source.front() == '\t')) source.remove_prefix(1);
    c.source = std::string(source);
    return c;
}

}  // namespace

Script parse_script(std::string_view text, std::string file_name) {
    Script script{std::move(file_name), {}};
    // A UTF-8 byte order mark would otherwise stick to the first word and make it an unknown
    // command.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so that the number agrees with a text editor's.
        ++number;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline leaves `nl` at npos; emptying the text then ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // In a file with CR LF line ends, the CR would become part of the last word or follow a
        // closing quote, and both would be refused.
        if (line.ends_with('\r')) line.remove_suffix(1);
        try {
            if (auto c = parse_line(line)) {
                c->line = number;
                script.commands.push_back(std::move(*c));
            }
        } catch (const LineError& e) {
            // Takes the name from `script`, since `file_name` has been moved from.
            throw ScriptError(script.file_name + ":" + std::to_string(number) + ": " + e.message);
        }
    }
    return script;
}

Script load_script(const std::filesystem::path& path) {
    // A folder or a device would read as an empty script that passes.
    std::error_code ec;
    // The overload with `ec` reports trouble through the type instead of throwing, so the checks
    // below produce a ScriptError.
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::not_found) throw ScriptError(path.string() + ": no such script");
    // A named pipe is let through, so a script can come from another process.
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::fifo)
        throw ScriptError(path.string() + ": the script is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError(path.string() + ": cannot read the script");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ScriptError(path.string() + ": cannot read the script");
    return parse_script(text.str(), path.string());
}

// The views point at string literals in `forms` and stay valid for the whole run.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& f : forms) names.push_back(f.name);
    return names;
}

}  // namespace slotdisk::script
