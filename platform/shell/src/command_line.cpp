/*
 * Cuts typed text into the pieces the shell works with: command word, tail and redirections, then
 * words and switches, then drive, directory and file name, and works out new names from 8.3
 * patterns. parse_command_line comes first, and its tail is what split_words takes. The name
 * functions build on split_name, with one helper that fills a pattern from a source name and
 * another that spreads '*' into '?'. Nothing here keeps state or looks at a disk, so a path that
 * does not exist is handled like one that does.
 */
#include "slotdisk/shell/command_line.hpp"

#include <algorithm>
#include <cctype>

namespace slotdisk::shell {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

// Redirections may stand anywhere and are lifted out, the rest closing up: "sort<in >>out /r"
// gives command "sort", tail "  /r", input "in" and an append to "out".
std::optional<CommandLine> parse_command_line(std::string_view line) {
    CommandLine out;
    std::string rest;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '|') {
            out.pipe = true;
            break;
        }
        if (c != '<' && c != '>') {
            rest.push_back(c);
            ++i;
            continue;
        }
        Redirection r;
        r.kind = c == '<' ? Redirection::Kind::input : Redirection::Kind::output;
        ++i;
        if (c == '>' && i < line.size() && line[i] == '>') {
            r.kind = Redirection::Kind::append;
            ++i;
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '<' && line[i] != '>' &&
               line[i] != '|')
            r.file.push_back(line[i++]);
        // "CON:" names the device as "CON" does.
        if (r.file.size() > 2 && r.file.back() == ':') r.file.pop_back();
        // Also catches ">>>", whose third '>' stands where a name should start. "A:" keeps its
        // colon, being no longer than two characters.
        if (r.file.empty()) return std::nullopt;
        (r.kind == Redirection::Kind::input ? out.input : out.output) = std::move(r);
    }
    std::size_t start = 0;
    while (start < rest.size() && is_separator(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end]) && rest[end] != '/') ++end;
    out.command = rest.substr(start, end - start);
    out.tail = rest.substr(end);
    return out;
}

std::vector<std::string> split_words(std::string_view tail, char switch_char) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no set content, so it is emptied before it collects again.
        word.clear();
    };
    for (char c : tail) {
        if (is_separator(c)) {
            flush();
        } else if (c == switch_char || c == '/') {
            // '/' splits even when another switch character is set: with '-', "a/b-c" gives "a",
            // "/b" and "-c".
            flush();
            word.push_back(c);
        } else {
            word.push_back(c);
        }
    }
    flush();
    return words;
}

PathParts split_path(std::string_view path) {
    PathParts p;
    if (path.size() >= 2 && path[1] == ':') {
        p.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    const auto cut = path.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        p.directory = std::string(path.substr(0, cut + 1));
        path.remove_prefix(cut + 1);
    }
    p.leaf = std::string(path);
    return p;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Traced for cwd "DOS\BIN" and path "..\x.com" on drive a: DOS and BIN are added, ".." drops BIN,
// and the result is "A:\DOS\X.COM". A drive in `path` is skipped, so the caller must pass the
// letter and directory that belong to it.
std::optional<std::string> full_path(char drive_letter, std::string_view cwd, std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    std::vector<std::string> parts;
    auto add = [&parts](std::string_view text) {
        while (!text.empty()) {
            const auto cut = text.find_first_of("\\/");
            const std::string_view part = text.substr(0, cut);
            text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
            // Doubled and trailing slashes give empty parts.
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
                continue;
            }
            parts.push_back(upper(part));
        }
        return true;
    };
    const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (!absolute && !add(cwd)) return std::nullopt;
    if (!add(path)) return std::nullopt;
    std::string out{char(std::toupper(static_cast<unsigned char>(drive_letter))), ':', '\\'};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

NameParts split_name(std::string_view file_name) {
    // Split at the dot, these directory entries would lose their names.
    if (file_name == "." || file_name == "..") return {std::string(file_name), {}};
    const auto dot = file_name.find('.');
    if (dot == std::string_view::npos) return {std::string(file_name), {}};
    return {std::string(file_name.substr(0, dot)), std::string(file_name.substr(dot + 1))};
}

namespace {

std::string fill_field(std::string_view source, std::string_view pattern, std::size_t width) {
    std::string src(source.substr(0, std::min(source.size(), width)));
    src.resize(width, ' ');
    std::string out;
    for (std::size_t i = 0; i < pattern.size() && i < width; ++i) {
        if (pattern[i] == '*') {
            out += src.substr(i);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            break;
        }
        // A '?' over the source's padding gives nothing, never a blank inside the name.
        if (pattern[i] != '?') out.push_back(pattern[i]);
        else if (src[i] != ' ') out.push_back(src[i]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A pattern field with '*' spread into '?', padded to its width.
std::string expand_field(std::string_view pattern, std::size_t width) {
    std::string out;
    for (char c : pattern) {
        if (out.size() == width) break;
        if (c == '*') {
            out.resize(width, '?');
            break;
        }
        out.push_back(c);
    }
    out.resize(width, ' ');
    return out;
}

}  // namespace

// Name and extension are filled apart: "LETTER.TXT" under "*.BAK" gives "LETTER.BAK", and under
// "*" the extension is dropped.
std::string apply_pattern(std::string_view source_name, std::string_view pattern) {
    const NameParts src = split_name(source_name), pat = split_name(pattern);
    std::string out = fill_field(src.name, pat.name, 8);
    const std::string ext = fill_field(src.ext, pat.ext, 3);
    if (!ext.empty()) out += "." + ext;
    return out;
}

bool matches_everything(std::string_view pattern) {
    const NameParts p = split_name(pattern);
    // "*.*" spreads to eleven '?', while "*.TXT" ends in letters and fails.
    const std::string all = expand_field(p.name, 8) + expand_field(p.ext, 3);
    return std::all_of(all.begin(), all.end(), [](char c) { return c == '?'; });
}

}  // namespace slotdisk::shell
