/*
 * Reads machine.ini into a MachineConfig and writes one back as text. Parsing goes line by line
 * under the current section and stops at the first error, thrown as a ConfigError with file and
 * line. Rules that span sections, such as drive counts and gaps between fixed disks, wait until
 * the whole text is read. Loading then checks the folder drives on the host, and saving goes
 * through a temporary file.
 */
#include "slotdisk/machine/config.hpp"

#include "slotdisk/base/text.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace slotdisk {
namespace {

// The write-protect tab of each diskette image: image name = yes or no.
constexpr std::string_view tabs_section = "write_protected";
constexpr std::string_view folders_section = "folders";

// A name the parser would read back as the same key.
bool writable_key(std::string_view name) {
    // A leading [ would be read as a section heading, and outer blanks would be trimmed away. An =
    // inside the name is fine, since that section splits at the last one.
    if (name.empty() || name.front() == '[' || name != base::trim(name, " \t\r")) return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters.
    return std::ranges::none_of(name, [](char c) { return c == ';' || c == '#' || std::uint8_t(c) < 0x20 || c == 0x7F; });
}

// A line read from a file written on DOS keeps its CR.
std::string_view trim(std::string_view s) { return base::trim(s, " \t\r"); }

struct Parser {
    const std::string& file;
    int line = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw ConfigError(file + ":" + std::to_string(line) + ": " + what);
    }

    // Both limits are inclusive. The number must fill the whole value: "80x" stops at the x and is
    // refused, as are an empty value and one too large for a long.
    long number(std::string_view key, std::string_view value, long low, long high) const {
        long n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc{} || end != value.data() + value.size() || n < low || n > high)
            fail(std::string(key) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                 ", not \"" + std::string(value) + "\"");
        return n;
    }

    // An empty value passes; callers that need a name test for that themselves.
    std::string file_name(std::string_view key, std::string_view value) const {
        for (char c : value)
            if (std::uint8_t(c) < 0x20 || c == 0x7F)
                fail(std::string(key) + " names a file with a control character: \"" + std::string(value) + "\"");
        return std::string(value);
    }

    // Words match exactly, in lower case only: "Yes" is refused, and so is an empty value.
    bool yes_no(std::string_view key, std::string_view value) const {
        static constexpr std::pair<std::string_view, bool> words[] = {
            {"yes", true}, {"no", false}, {"on", true}, {"off", false}, {"true", true}, {"false", false},
            {"1", true},   {"0", false}};
        for (auto [word, on] : words)
            if (value == word) return on;
        fail(std::string(key) + " must be yes or no, not \"" + std::string(value) + "\"");
    }
};

}  // namespace

MachineConfig parse_machine_ini(std::string_view text, const std::string& file_name) {
    MachineConfig config;
    Parser p{file_name};
    std::string section;
    // Used twice: to refuse a repeated section, and to give the checks after the loop a line to
    // report.
    std::map<std::string, int> section_lines;
    std::map<std::string, int> seen_keys;
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++p.line;
        std::string_view line = raw;
        // There is no quoting, so a ; or # cuts the line even inside a value: "image = a#1.img"
        // leaves "image = a".
        if (auto c = line.find_first_of(";#"); c != std::string_view::npos) line = line.substr(0, c);
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // A lone [ fails here as well, so the line has at least two characters when size() - 2
            // is taken below.
            if (line.back() != ']') p.fail("a section name ends with ]");
            section = std::string(trim(line.substr(1, line.size() - 2)));
            // The branches below index by section[0] and section[4] without further tests; they
            // rely on unknown names being refused here.
            const bool known = section == "pc" || section == tabs_section || section == folders_section ||
                               (section.size() == 1 && section[0] >= 'a' && section[0] <= 'd') ||
                               (section.size() == 5 && section.starts_with("disk") && section[4] >= '0' &&
                                section[4] < '0' + MachineConfig::max_fixed_disks);
            if (!known) p.fail("unknown section [" + section + "]");
            if (!section_lines.emplace(section, p.line).second) p.fail("section [" + section + "] appears twice");
            if (section.starts_with("disk")) {
                const std::size_t index = std::size_t(section[4] - '0');
                // [disk1] ahead of [disk0] makes two entries; the check after the loop refuses the
                // file if [disk0] never comes.
                if (config.fixed_disks.size() <= index) config.fixed_disks.resize(index + 1);
            }
            continue;
        }
        // An image name may hold '=' itself; its value (yes or no) never does.
        const auto eq = section == tabs_section ? line.rfind('=') : line.find('=');
        if (eq == std::string_view::npos) p.fail("expected key = value");
        // "a=b.img = yes" under write_protected gives the key "a=b.img"; elsewhere "image =
        // a=b.img" gives the key "image". The key is a copy, but the value is a view into raw and
        // ends with the next getline.
        const std::string key(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        if (section.empty()) p.fail("\"" + key + "\" comes before any section");
        // The section is part of the entry, so "image" may appear once in each drive's section.
        if (!seen_keys.emplace(section + "." + key, p.line).second) p.fail(key + " is given twice in [" + section + "]");

        if (section == tabs_section) {
            if (key.empty()) p.fail("an image name is missing before =");
            config.write_protect_tabs[p.file_name("the image", key)] = p.yes_no(key, value);
        } else if (section == folders_section) {
            if (key.empty()) p.fail("a folder's name is missing before =");
            if (value.empty()) p.fail(key + " names no folder");
            config.folders.push_back({key, std::filesystem::path(p.file_name(key, value)), true});
        } else if (section == "pc") {
            if (key == "floppy_drives")
                config.floppy_drives = int(p.number(key, value, 1, MachineConfig::max_diskette_drives));
            else if (key == "video") {
                if (value == "colour" || value == "color") config.mono = false;
                else if (value == "mono") config.mono = true;
                else p.fail("video must be colour or mono, not \"" + std::string(value) + "\"");
            } else
                p.fail("unknown key \"" + key + "\" in [pc]");
        } else if (section.size() == 1) {
            // Only a to d get this far, so the index is 0 to 3. Whether the drive is fitted is
            // checked later, as floppy_drives may still follow.
            DisketteSlot& slot = config.diskettes[std::size_t(section[0] - 'a')];
            if (key == "image") slot.image = p.file_name(key, value);
            else if (key == "write_protected") slot.write_protected = p.yes_no(key, value);
            else p.fail("unknown key \"" + key + "\" in [" + section + "]");
        } else {
            // Only diskN sections are left, and the heading has already made room for this entry.
            FixedDiskConfig& disk = config.fixed_disks[std::size_t(section[4] - '0')];
            if (key == "image") disk.image = p.file_name(key, value);
            else if (key == "cylinders") disk.cylinders = std::uint16_t(p.number(key, value, 1, 1024));
            else if (key == "heads") disk.heads = std::uint16_t(p.number(key, value, 1, 255));
            else if (key == "sectors") disk.sectors = std::uint16_t(p.number(key, value, 1, 63));
            else p.fail("unknown key \"" + key + "\" in [" + section + "]");
        }
    }

    // Checks that need the whole file; reported at the section's line.
    for (const auto& [name, line] : section_lines) {
        p.line = line;
        // Tested before the general rule below, which would also refuse b but with a less helpful
        // message.
        if (name == "b" && config.floppy_drives == 1)
            p.fail("with one diskette drive (floppy_drives = 1), A and B are the same drive: its diskette goes in [a]");
        // With floppy_drives = 2, [c] gives 2 >= 2 and is refused.
        if (name.size() == 1 && name[0] - 'a' >= config.floppy_drives)
            p.fail("drive " + name + " is not fitted (floppy_drives = " + std::to_string(config.floppy_drives) + ")");
        if (name.starts_with("disk")) {
            const std::size_t index = std::size_t(name[4] - '0');
            // Every lower disk needs its own section, so no blank entry made by the resize gets
            // through.
            for (std::size_t i = 0; i < index; ++i)
                if (!section_lines.contains("disk" + std::to_string(i)))
                    p.fail("[" + name + "] needs [disk" + std::to_string(i) + "] before it");
            if (config.fixed_disks[index].image.empty()) p.fail("[" + name + "] names no image");
        }
    }
    return config;
}

MachineConfig load_machine_ini(const std::filesystem::path& folder) {
    const auto path = folder / "machine.ini";
    // With an error code these calls return false instead of throwing, so a failed lookup also
    // ends as a ConfigError.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw ConfigError(path.string() + ": no such file");
    // A folder or a device would read as an empty file: a machine with no disks.
    if (!std::filesystem::is_regular_file(path, ec)) throw ConfigError(path.string() + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError(path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ConfigError(path.string() + ": cannot be read");
    MachineConfig config = parse_machine_ini(text.str(), path.string());
    // save_machine_ini finds the file again through this folder.
    config.folder = folder;
    // A folder drive that is gone is said before the PC starts, not met by DOS.
    for (const auto& f : config.folders)
        if (!std::filesystem::is_directory(config.resolve_folder(f), ec))
            throw ConfigError(path.string() + ": [folders] " + f.name + " = " + f.path.string() + ": no such folder");
    return config;
}

// Builds the text from the config alone, so comments a user wrote in the old file are not carried
// over.
std::string format_machine_ini(const MachineConfig& config) {
    std::ostringstream out;
    out << "[pc]\nfloppy_drives = " << config.floppy_drives << "\nvideo = " << (config.mono ? "mono" : "colour")
        << "\n";
    // Unfitted drives are left out, because the parser would refuse their sections.
    for (int i = 0; i < config.floppy_drives; ++i) {
        const auto& slot = config.diskettes[std::size_t(i)];
        out << "[" << char('a' + i) << "]\nimage = " << slot.image << "\n";
        // An unset tab gets no line, so it is still unset when read back.
        if (slot.write_protected)
            out << "write_protected = " << (*slot.write_protected ? "yes" : "no") << "\n";
    }
    for (std::size_t i = 0; i < config.fixed_disks.size(); ++i) {
        const auto& d = config.fixed_disks[i];
        out << "[disk" << i << "]\nimage = " << d.image << "\ncylinders = " << d.cylinders << "\nheads = " << d.heads
            << "\nsectors = " << d.sectors << "\n";
    }
    // The heading waits for the first entry that is kept: none for an empty list, and never a
    // second one, which the parser would refuse.
    bool heading = false;
    for (const auto& [image, on] : config.write_protect_tabs) {
        if (!writable_key(image)) continue;
        if (!heading) out << "[" << tabs_section << "]\n";
        heading = true;
        out << image << " = " << (on ? "yes" : "no") << "\n";
    }
    heading = false;
    for (const auto& f : config.folders) {
        if (!f.lasting) continue;
        if (!heading) out << "[" << folders_section << "]\n";
        heading = true;
        out << f.name << " = " << f.path.string() << "\n";
    }
    return out.str();
}

// The old file stays as it was until the new text is fully written.
void save_machine_ini(const MachineConfig& config) {
    const auto path = config.folder / "machine.ini";
    const auto temp = config.folder / "machine.ini.new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << format_machine_ini(config);
        // Flushing here brings out a failed open or a full disk before the rename; the block then
        // closes the file.
        if (!out.flush()) throw ConfigError(temp.string() + ": cannot be written");
    }
    std::filesystem::rename(temp, path);
}

}  // namespace slotdisk
