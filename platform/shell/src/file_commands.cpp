// COPY, DEL, REN, DIR and TYPE: the commands that work on files by name and wild card.

#include "shell.hpp"

#include "slotdisk/base/file_time.hpp"

#include <array>
#include <cstdio>

namespace slotdisk::shell {
namespace {

// Also used by TYPE; in both commands a hit cuts the buffer at this byte, and the byte itself is
// not passed on.
constexpr std::uint8_t ctrl_z = 0x1A;
constexpr int dir_page_lines = 23;
constexpr int wide_columns = 5;

// The number is right-aligned in nine columns, so 3 with "copied" gives eight blanks and then "3
// File(s) copied". Only the number goes through the 64-byte buffer; the word is appended as a
// string and cannot be cut.
std::string format_count(int count, std::string_view what) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%9d File(s) ", count);
    return std::string(buffer.data()) + std::string(what) + "\r\n";
}

// Pads with blanks up to the width but never cuts: a longer string keeps its length, because the
// new size is the larger of the two.
std::string padded(std::string s, std::size_t width) {
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

// One line of DIR: "COMMAND  COM    25307   3-17-87  12:00p".
std::string dir_line(const dos::FileInfo& f) {
    const NameParts n = split_name(f.name);
    std::string line = padded(n.name, 8) + " " + padded(n.ext, 3);
    std::array<char, 48> buffer{};
    if (f.attributes & dos::attr::directory)
        line += " <DIR>   ";
    else {
        std::snprintf(buffer.data(), buffer.size(), "%9lu", static_cast<unsigned long>(f.size));
        line += buffer.data();
    }
    // The packed DOS date and time are unpacked once. The year is shown as two digits, so 1987
    // prints as 87.
    const auto t = base::FileTime::from_dos(f.date, f.time);
    const int hour = t.hour;
    // Twelve-hour clock: hours 0 and 12 both leave remainder 0 and print as 12, so 0:05 shows as
    // 12:05a and 13:05 as 1:05p. Anything below hour 12 gets 'a'.
    std::snprintf(buffer.data(), buffer.size(), "  %2d-%02d-%02d  %2d:%02d%c", t.month, t.day, t.year % 100,
                  hour % 12 == 0 ? 12 : hour % 12, int(t.minute), hour < 12 ? 'a' : 'p');
    return line + buffer.data();
}

// Splits the first argument of COPY at each '+'. Empty parts are dropped, so "a++b" and "+a+b"
// both give a and b, and a lone "+" gives an empty list.
std::vector<std::string> split_plus(std::string_view s) {
    std::vector<std::string> parts;
    while (!s.empty()) {
        const auto cut = s.find('+');
        // A cut of 0 means nothing stands before the '+'. When there is no '+' left, cut is npos,
        // which is not 0, so the rest of the string is still added before the loop ends.
        if (cut) parts.emplace_back(s.substr(0, cut));
        if (cut == std::string_view::npos) break;
        s.remove_prefix(cut + 1);
    }
    return parts;
}

}  // namespace

// --- COPY -----------------------------------------------------------------------

bool Shell::copy_file(const std::string& from, const std::string& to, bool append, bool& copied) {
    // The return value and copied tell different things. False means the whole COPY must stop;
    // true with copied still false means only this source was skipped, as when it cannot be
    // opened.
    copied = false;
    const auto in = dos_.open(from, 0);
    if (!in) {
        say(Msg::file_not_found);
        return true;
    }
    // Bit 7 of the device word is set for a character device and clear for a disk file. It decides
    // whether Ctrl-Z ends the data and whether there is a stamp to carry over.
    const auto info = dos_.device_info(*in);
    const bool device = info && (*info & 0x80);
    // For a device an error result stands in for the stamp, so the one test of stamp further down
    // covers both a device and a failed query.
    const auto stamp = device ? dos::DosResult<std::uint32_t>(dos::DosError::invalid_handle) : dos_.file_stamp(*in);

    dos::DosResult<std::uint16_t> out = dos::DosError::file_not_found;
    if (append) {
        // Joining opens the existing target for reading and writing and moves to its end, since
        // create would empty it.
        out = dos_.open(to, 2);
        if (out) (void)dos_.seek(*out, 0, dos::Origin::end);
    } else {
        out = dos_.create(to);
    }
    if (!out) {
        (void)dos_.close(*in);
        // An unusable target would fail for the remaining sources too, so the caller is told to
        // stop.
        say(Msg::file_creation_error);
        return false;
    }

    std::vector<std::uint8_t> buffer(dos::Process::io_buffer_bytes);
    bool ok = true, full = false;
    try {
        for (;;) {
            const auto n = dos_.read(*in, buffer);
            if (!n) ok = false;  // a read error is no end of file
            if (!n || *n == 0) break;
            std::size_t length = *n;
            // Set when the Ctrl-Z was seen. The bytes before it must still be written, so the loop
            // is left only after the write.
            bool last = false;
            // A device sends text: a Ctrl-Z ends it.
            if (device) {
                // The search covers just the bytes of this read, as the rest of the buffer may
                // hold older data. With 10 bytes read and Ctrl-Z at index 4, length becomes 4;
                // with none found, it stays 10.
                const auto z = std::find(buffer.begin(), buffer.begin() + std::ptrdiff_t(length), ctrl_z);
                last = z != buffer.begin() + std::ptrdiff_t(length);
                length = std::size_t(z - buffer.begin());
            }
            if (length) {
                const auto written = dos_.write(*out, std::span(buffer.data(), length));
                // A write that succeeds but takes fewer bytes than asked means the disk is full.
                // Only that case sets full, because a write that returned an error is not reported
                // as lack of space.
                if (!written || *written < length) {
                    ok = false;
                    full = written.ok();
                    break;
                }
            }
            if (last) break;
        }
    } catch (const dos::ProgramExit&) {
        // A disk error answered Abort ends the command here: the half copy goes too.
        (void)dos_.close(*out);
        (void)dos_.close(*in);
        // An appended target held data before this call, so it is kept; only a target created here
        // is removed.
        if (!append) (void)dos_.remove(to);
        throw;
    }
    // Must come after the last write and before the close, since DOS puts the current time on a
    // written file when no stamp has been set. When files are joined, the stamp of the last one
    // copied stays.
    if (ok && stamp) (void)dos_.set_file_stamp(*out, *stamp);
    (void)dos_.close(*out);
    (void)dos_.close(*in);
    if (!ok) {
        // Nothing half-copied is left behind; a disk error has had its message.
        if (!append) (void)dos_.remove(to);
        if (full) say(Msg::insufficient_disk_space);
        return false;
    }
    copied = true;
    return true;
}

// Works in three steps: expand the first argument into a list of sources, split the second into a
// directory and a name pattern, then either join all sources into one file or copy them one by
// one. The full list is built before the first write, so files created by the copy are not picked
// up as sources.
void Shell::cmd_copy(Invocation& inv) {
    const auto args = inv.arguments();
    if (args.empty()) return say(Msg::parameter_missing);
    if (args.size() > 2) return say(Msg::invalid_parameter_count);

    // path is what gets opened and shown; name is the bare file name that is fitted into the
    // target pattern.
    struct Source {
        std::string path, name;
    };
    std::vector<Source> sources;
    bool list_names = false;
    for (const auto& given : split_plus(args[0])) {
        const std::string pattern = as_pattern(given);
        // Names are listed when the user did not spell out one file: the argument was a directory
        // or drive that as_pattern extended, or it held wild cards.
        list_names = list_names || pattern != given || has_wildcards(given);
        const std::string prefix = split_path(pattern).prefix();
        // Attribute 0 matches ordinary files only, so directories, hidden files and system files
        // are not copied by a pattern.
        if (auto found = dos_.find_all(pattern, 0); found && !found->empty()) {
            for (const auto& f : *found) sources.push_back({upper(prefix + f.name), f.name});
            continue;
        }
        // Not a file: a device such as CON may still be read.
        bool device = false;
        if (const auto handle = dos_.open(given, 0)) {
            const auto info = dos_.device_info(*handle);
            device = info && (*info & 0x80);
            (void)dos_.close(*handle);
        }
        if (!device) {
            // One missing source ends the command before anything is written, even if other parts
            // of "a+b+c" were found.
            say(Msg::file_not_found);
            return write(format_count(0, "copied"));
        }
        sources.push_back({upper(given), upper(split_path(given).leaf)});
    }
    if (sources.size() > 1) list_names = true;

    // These values stay when there is no second argument: the current directory, with each file
    // under its own name.
    std::string directory, name_pattern = "*.*";
    const std::string target = args.size() > 1 ? std::string(args[1]) : std::string{};
    if (!target.empty()) {
        const char last = target.back();
        // A trailing ':' or separator already marks a directory, so the target can be put straight
        // in front of a name without a lookup.
        if (last == ':' || last == '\\' || last == '/') {
            directory = target;
        } else if (!has_wildcards(target) && is_directory(target)) {
            // The separator is added because directory is later joined to the file name as plain
            // text.
            directory = target + "\\";
        } else {
            const PathParts parts = split_path(target);
            directory = parts.prefix();
            name_pattern = parts.leaf;
        }
    }

    int count = 0;
    // A target without wild cards names one file. With a single source it is an ordinary copy or
    // rename and takes the other branch.
    if (!has_wildcards(name_pattern) && sources.size() > 1) {
        // Several files into one: they are joined.
        const std::string to = directory + name_pattern;
        // Full paths are compared, so that different spellings of the same file are recognised.
        const auto to_full = canonical(to);
        // Tells whether the target already holds data of this join. The first successful copy
        // creates the file and later ones append. If the first source cannot be opened, started
        // stays false and the next one does the creating.
        bool started = false;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (list_names) write(sources[i].path + "\r\n");
            if (canonical(sources[i].path) == to_full) {
                if (i == 0) {
                    started = true;  // "copy a+b a" appends to a
                    continue;
                }
                // From the second source on, the target has been rewritten or added to by the
                // earlier ones, so its old content can no longer be read as a source. It is
                // skipped and the join goes on.
                say(Msg::destination_lost);
                continue;
            }
            bool copied = false;
            const bool go_on = copy_file(sources[i].path, to, started, copied);
            started = started || copied;
            if (!go_on) break;
        }
        // Joined files count as one, however many sources went in.
        if (started) count = 1;
    } else {
        for (const auto& source : sources) {
            const std::string to = directory + apply_pattern(source.name, name_pattern);
            if (list_names) write(source.path + "\r\n");
            // Checked before copy_file, because creating the target would empty the very file
            // about to be read.
            if (canonical(source.path) == canonical(to)) {
                say(Msg::copied_onto_itself);
                continue;
            }
            bool copied = false;
            const bool go_on = copy_file(source.path, to, false, copied);
            if (copied) ++count;
            if (!go_on) break;
        }
    }
    write(format_count(count, "copied"));
}

// --- DEL, REN, TYPE -----------------------------------------------------------------

void Shell::cmd_del(Invocation& inv) {
    const auto args = inv.arguments();
    if (args.empty()) return say(Msg::parameter_missing);
    const std::string pattern = as_pattern(args[0]);
    const PathParts parts = split_path(pattern);
    // Only a pattern that covers the whole directory needs a confirmation. This includes a bare
    // directory name, which as_pattern has turned into its "\*.*" form.
    if (matches_everything(parts.leaf)) {
        write(text(Msg::are_you_sure));
        const std::string answer = dos_.read_line(1);
        // The buffered input call echoes only a carriage return for Enter, so the line feed is
        // written here.
        write("\n");
        if (answer.empty() || (answer[0] != 'Y' && answer[0] != 'y')) return;
    }
    const auto found = dos_.find_all(pattern, 0);
    if (!found || found->empty()) return say(Msg::file_not_found);
    for (const auto& f : *found) {
        const auto done = dos_.remove(parts.prefix() + f.name);
        // Other errors pass without a message, and the loop goes on with the next file either way.
        if (!done && done.error() == dos::DosError::access_denied) say(Msg::access_denied);
    }
}

void Shell::cmd_ren(Invocation& inv) {
    const auto args = inv.arguments();
    // No argument at all and just one argument get different messages.
    if (args.size() < 2) return say(args.empty() ? Msg::parameter_missing : Msg::invalid_parameter_count);
    if (args.size() > 2) return say(Msg::invalid_parameter_count);
    // The new name stays in the old one's directory.
    const PathParts target = split_path(args[1]);
    if (!target.directory.empty() || target.leaf.empty()) return say(Msg::invalid_parameter);
    // Names from find_all carry no path, so the drive and directory of the first argument go in
    // front of both the old and the new name.
    const std::string prefix = split_path(args[0]).prefix();
    const auto found = dos_.find_all(args[0], 0);
    if (!found || found->empty()) return say(Msg::duplicate_or_not_found);
    // A failed rename does not stop the others; the message appears once at the end.
    bool failed = false;
    for (const auto& f : *found) {
        if (!dos_.rename(prefix + f.name, prefix + apply_pattern(f.name, target.leaf))) failed = true;
    }
    if (failed) say(Msg::duplicate_or_not_found);
}

void Shell::cmd_type(Invocation& inv) {
    const auto args = inv.arguments();
    if (args.empty()) return say(Msg::parameter_missing);
    // TYPE shows a single file, so a pattern is refused before DOS is asked to open it.
    if (has_wildcards(args[0])) return say(Msg::file_not_found);
    const auto handle = dos_.open(args[0], 0);
    if (!handle) return say(Msg::file_not_found);
    std::vector<std::uint8_t> buffer(dos::Process::io_buffer_bytes);
    for (;;) {
        const auto n = dos_.read(*handle, buffer);
        if (!n || *n == 0) break;
        // Only the part before a Ctrl-Z is shown. A length shorter than the read means one was
        // found, and the loop ends there even if more data follows.
        const auto end = std::find(buffer.begin(), buffer.begin() + std::ptrdiff_t(*n), ctrl_z);
        const auto length = std::size_t(end - buffer.begin());
        if (length) (void)dos_.write(dos::Process::stdout_handle, std::span(buffer.data(), length));
        if (length < *n) break;
    }
    (void)dos_.close(*handle);
}

// --- DIR ------------------------------------------------------------------------

void Shell::cmd_dir(Invocation& inv) {
    const auto args = inv.arguments();
    std::string pattern = "*.*";
    if (!args.empty()) {
        // as_pattern extends a drive or directory, such as "B:" to "B:*.*". Only when it returns
        // the argument unchanged is this a file name that may need its missing half filled in.
        pattern = as_pattern(args[0]);
        if (pattern == args[0]) {
            // "DIR FOO" lists FOO.*, "DIR .TXT" lists *.TXT.
            PathParts parts = split_path(pattern);
            if (!parts.leaf.empty() && parts.leaf.front() == '.') parts.leaf.insert(0, "*");
            if (parts.leaf.find('.') == std::string::npos) parts.leaf += ".*";
            pattern = parts.prefix() + parts.leaf;
        }
    }
    const PathParts parts = split_path(pattern);
    // Drives count from 0 here, with A as 0, while current_directory and disk_space take 1 for A
    // and 0 for the current drive; hence the drive + 1 in those calls.
    const int drive = parts.drive.empty() ? dos_.current_drive() : std::toupper(static_cast<unsigned char>(parts.drive[0])) - 'A';
    // Asking for the current directory also serves as the test that the drive exists.
    if (drive < 0 || drive >= 26 || !dos_.current_directory(drive + 1)) return say(Msg::invalid_drive);
    // A pattern without drive or directory leaves an empty prefix; the bare drive, such as "A:",
    // then stands for its current directory.
    const auto directory = canonical(parts.prefix().empty() ? std::string{char('A' + drive), ':'} : parts.prefix());

    write("\r\n" + volume_line(drive) + "\r\n");
    write(" Directory of  " + directory.value_or(parts.prefix()) + "\r\n\r\n");

    std::vector<dos::FileInfo> entries;
    if (auto found = dos_.find_all(pattern, dos::attr::directory)) {
        for (auto& f : *found)
            if (!(f.attributes & dos::attr::volume_label)) entries.push_back(std::move(f));
    }
    // The header is already on the screen by now, so an empty listing shows the volume and
    // directory first and then the message.
    if (entries.empty()) return say(Msg::file_not_found);

    const bool wide = inv.has_switch('W'), paged = inv.has_switch('P');
    // The header has used four lines: a blank one, the volume, the directory and another blank
    // one. The first pause therefore comes after 19 rows and later ones after 23.
    int lines = 4;
    auto line_done = [&] {
        if (paged && ++lines >= dir_page_lines) {
            pause();
            lines = 0;
        }
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (wide) {
            const NameParts n = split_name(entries[i].name);
            // A row closes after every fifth name and after the last one: with 7 entries, at index
            // 4 and index 6. In wide form a whole row counts as one line for the paging.
            const bool row_end = (i + 1) % wide_columns == 0 || i + 1 == entries.size();
            write(padded(n.name, 8) + " " + padded(n.ext, 3) + (row_end ? "\r\n" : "    "));
            if (row_end) line_done();
        } else {
            write(dir_line(entries[i]) + "\r\n");
            line_done();
        }
    }
    const auto space = dos_.disk_space(drive + 1);
    std::array<char, 64> buffer{};
    // Free bytes are clusters times sectors per cluster times bytes per sector, such as 354 * 2 *
    // 512 = 362496, worked out in 32 bits. If the query fails, 0 is shown.
    std::snprintf(buffer.data(), buffer.size(), "%9d File(s) %9lu bytes free\r\n", int(entries.size()),
                  static_cast<unsigned long>(space ? std::uint32_t(space->free_clusters) * space->sectors_per_cluster * space->bytes_per_sector : 0));
    write(buffer.data());
}

}  // namespace slotdisk::shell
