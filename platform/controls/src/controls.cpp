/*
 * Carries out a front end's actions on diskettes, the screen and power by calling the Pc, and
 * turns each result into a line of text for the user. Drive actions first check the drive's index
 * and what is in it, then act, and end in done or refused, which record the text through say and
 * hand the same text back. Drive state is read from the Pc when asked for; the copy kept here
 * serves only to notice changes for generation. Files are added to the machine folder under names
 * still free, so existing ones stay as they are.
 */
#include "slotdisk/controls/controls.hpp"

#include "slotdisk/base/text.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/machine/printable.hpp"
#include "slotdisk/picture/picture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace slotdisk::controls {
namespace fs = std::filesystem;

namespace {

// An image backed by a file goes by the last part of its path, which is what the folder's list
// shows too; other images give their own name.
std::string image_name(const disk::DiskImage& image) {
    if (const auto* file = dynamic_cast<const disk::ImageFile*>(&image)) return file->path().filename().string();
    return image.name();
}

fs::path expand_home(std::string_view typed) {
    // Only "~" alone or before a slash is expanded: with HOME=/home/u, "~/a.img" gives
    // "/home/u/a.img". "~bob/a.img", or any text when HOME is unset, stays as typed.
    if (typed == "~" || typed.starts_with("~/"))
        if (const char* home = std::getenv("HOME")) return std::string(home) + std::string(typed.substr(1));
    return fs::path(typed);
}

constexpr int max_screenshots = 999;
constexpr std::size_t max_stem = 64, max_extension = 8;
constexpr int max_name_tries = 999;

bool name_character(char c) {
    // Plain ASCII ranges, so the locale has no say. Every byte of a non-ASCII UTF-8 character
    // fails the test.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// All of `bytes` into a new file, or an errno.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so each turn goes on from what is already
        // written.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing sets no errno; EIO ends the loop there instead of letting it spin.
        if (n <= 0) return n < 0 ? errno : EIO;
        written += std::size_t(n);
    }
    return 0;
}

}  // namespace

std::string safe_image_name(std::string_view wanted) {
    // Both kinds of slash end a folder part, so "C:\disks\a.img" leaves "a.img" on any platform.
    if (const auto slash = wanted.find_last_of("/\\"); slash != std::string_view::npos) wanted.remove_prefix(slash + 1);
    std::string name;
    for (const char c : wanted) {
        const char safe = name_character(c) ? c : '_';
        // A run of replaced characters leaves one "_": "my  disk" becomes "my_disk".
        if (safe == '_' && name.ends_with('_')) continue;
        name += safe;
    }
    // Not hidden, not taken for an option.
    name.erase(0, name.find_first_not_of(".-_"));
    // A name made only of those leading characters is empty by now and comes out as
    // "diskette.img".
    const auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // No extension, or a lone final dot, gets ".img". One of more than 8 characters counts as part
    // of the name: "notes.backup2024" becomes "notes.backup2024.img".
    if (extension.size() <= 1 || extension.size() > max_extension + 1) {
        if (extension.size() > 1) stem += extension;
        extension = ".img";
    }
    // Cut only after a long extension has joined the stem, and before final dots are dropped,
    // because the cut itself can leave a dot at the end.
    if (stem.size() > max_stem) stem.resize(max_stem);
    while (stem.ends_with('.')) stem.pop_back();
    if (stem.empty()) stem = "diskette";
    return stem + extension;
}

std::vector<std::string> diskette_images(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps the iterator from throwing: a folder that cannot be opened gives an
    // empty list, and a failure midway ends it with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with('.')) continue;
        // Separate from ec, so that one unreadable entry is skipped without ending the scan.
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec)) continue;
        const auto size = it->file_size(entry_ec);
        if (!entry_ec && disk::diskette_format_for_size(size)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string drive_letter(int drive) { return std::string(1, char('A' + drive)); }

std::string drive_status(const DriveState& drive) {
    std::string text = std::string(1, drive.letter) + ": ";
    if (drive.image.empty()) return text + std::string(no_diskette);
    text += drive.image;
    if (drive.write_protected) text += " " + std::string(write_protected_mark);
    return text;
}

std::string drives_status(const std::vector<DriveState>& drives) {
    std::string text;
    for (const auto& d : drives) text += (text.empty() ? "" : "  ") + drive_status(d);
    return text.empty() ? "no diskette drive" : text;
}

std::string status_text(const std::vector<DriveState>& drives, std::string_view message) {
    std::string text = drives_status(drives);
    if (!message.empty()) text += " | " + std::string(message);
    // Runs over the whole text, so a line break in an image's name is replaced as well.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

Controls::Controls(Pc& pc, fs::path machine_folder) : pc_(pc), folder_(std::move(machine_folder)) {
    if (folder_.empty()) folder_ = fs::current_path();
    // Taken now so that the first call of generation does not count the diskettes already in the
    // drives as a change.
    seen_drives_ = drives();
}

// Does not check the index: callers pass one from 0 to drive_count() - 1.
DriveState Controls::drive(int drive) const {
    DriveState state;
    state.letter = char('A' + drive);
    if (const disk::DiskImage* media = pc_.diskette_drive(drive).media()) {
        state.image = image_name(*media);
        state.write_protected = media->write_protected();
    }
    return state;
}

std::vector<DriveState> Controls::drives() const {
    std::vector<DriveState> all;
    for (int i = 0; i < drive_count(); ++i) all.push_back(drive(i));
    return all;
}

std::vector<std::string> Controls::images() const { return diskette_images(folder_); }

// An empty result means there is no such drive; the actions below test for that before they touch
// the Pc.
std::string Controls::drive_text(int drive) const {
    if (drive < 0 || drive >= drive_count()) return {};
    return drive_letter(drive) + ": ";
}

Outcome Controls::insert(int drive, std::string_view name) {
    const std::string prefix = drive_text(drive);
    if (prefix.empty()) return refused("this PC has no drive " + drive_letter(drive));
    const auto listed = images();
    // Only a name of the list: no path, no "..", nothing outside the folder.
    if (name.find('/') != std::string_view::npos || std::find(listed.begin(), listed.end(), name) == listed.end())
        return refused(prefix + printable(name) + " is not a diskette image in the machine folder");
    // Joined to folder_, the folder just listed, so the file opened is the one the list named.
    return insert_file(drive, folder_ / fs::path(name));
}

Outcome Controls::insert_path(int drive, std::string_view typed) {
    const std::string prefix = drive_text(drive);
    if (prefix.empty()) return refused("this PC has no drive " + drive_letter(drive));
    const std::string_view name = base::trim(typed, " ");
    if (name.empty()) return refused(prefix + "no image named");
    fs::path path = expand_home(name);
    // The PC names a relative image as typed (machine.ini keeps "../x.img").
    if (path.is_relative() && pc_.machine().config().folder != folder_) path = folder_ / path;
    return insert_file(drive, path);
}

// The drive must have been checked already. insert_diskette reports failure by throwing, and both
// handlers turn that into a refusal, so these errors do not reach the front end as exceptions.
Outcome Controls::insert_file(int drive, const fs::path& path) {
    const std::string prefix = drive_text(drive);
    try {
        pc_.insert_diskette(drive, path);
        return done(prefix + image_name(*pc_.diskette_drive(drive).media()) + " inserted");
    } catch (const disk::ImageInUse&) {
        // Short enough for the status line, whatever the folder's path.
        return refused(prefix + printable(path.filename().string()) + " is in use by another slotdisk run");
    } catch (const std::exception& e) {
        return refused(prefix + printable(e.what()));
    }
}

Outcome Controls::eject(int drive) {
    const std::string prefix = drive_text(drive);
    if (prefix.empty()) return refused("this PC has no drive " + drive_letter(drive));
    if (!pc_.diskette_drive(drive).media()) return refused(prefix + std::string(no_diskette));
    pc_.eject_diskette(drive);
    return done(prefix + "diskette ejected");
}

Added Controls::add_image(std::string_view wanted, std::span<const std::uint8_t> bytes) {
    const std::string name = safe_image_name(wanted);
    // Records the refusal like any other and leaves the name empty.
    const auto refuse = [&](std::string why) {
        Outcome o = refused(std::move(why));
        return Added{false, std::move(o.message), {}};
    };
    if (!disk::diskette_format_for_size(bytes.size()))
        return refuse(printable(name) + " is no diskette image: " + std::to_string(bytes.size()) +
                      " bytes is not the size of a 360K, 720K, 1.2M or 1.44M diskette");
    // Written whole under a hidden name (the list leaves it out), then linked
    // to the first free name: link never replaces a file.
    std::string temporary = (folder_ / ".upload-XXXXXX").string();
    // mkstemp fills in the X's in place, so `temporary` then holds the real name for link and
    // unlink. It lies in the target folder because a hard link cannot cross file systems.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return refuse("cannot add " + printable(name) + ": " + std::strerror(errno));
    int error = write_all(fd, bytes);
    // close can report a write that failed late; the first error is the one kept. Nothing is
    // linked until this has succeeded.
    if (::close(fd) != 0 && error == 0) error = errno;
    std::string given;
    if (error == 0) {
        // safe_image_name always leaves an extension, so there is a dot to split at: "dos.img" is
        // tried first, then "dos-2.img", up to "dos-999.img".
        const auto dot = name.rfind('.');
        for (int n = 1; n <= max_name_tries && given.empty(); ++n) {
            const std::string candidate = n == 1 ? name : name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
            // The link is a second name for the same file, so removing the hidden name afterwards
            // leaves the image whole. A taken name moves on to the next number; any other error
            // stops the search.
            if (::link(temporary.c_str(), (folder_ / candidate).c_str()) == 0)
                given = candidate;
            else if (errno != EEXIST)
                error = errno;
            if (error != 0) break;
        }
        if (given.empty() && error == 0) error = EEXIST;
    }
    ::unlink(temporary.c_str());
    if (error != 0) return refuse("cannot add " + printable(name) + ": " + std::strerror(error));
    Outcome o = done(given + " added to the machine folder");
    return {true, std::move(o.message), given};
}

std::optional<fs::path> Controls::image_file(int drive) const {
    if (drive < 0 || drive >= drive_count()) return std::nullopt;
    // A cast of a null pointer gives null, so an empty drive and an image without a file take the
    // same way out.
    const auto* file = dynamic_cast<const disk::ImageFile*>(pc_.diskette_drive(drive).media());
    if (!file) return std::nullopt;
    return file->path();
}

Outcome Controls::toggle_protection(int drive) {
    const std::string prefix = drive_text(drive);
    if (prefix.empty()) return refused("this PC has no drive " + drive_letter(drive));
    const disk::DiskImage* media = pc_.diskette_drive(drive).media();
    if (!media) return refused(prefix + std::string(no_diskette));
    return set_protection(drive, !media->write_protected());
}

Outcome Controls::set_protection(int drive, bool on) {
    const std::string prefix = drive_text(drive);
    if (prefix.empty()) return refused("this PC has no drive " + drive_letter(drive));
    const disk::DiskImage* media = pc_.diskette_drive(drive).media();
    if (!media) return refused(prefix + std::string(no_diskette));
    pc_.set_diskette_protected(drive, on);
    // The tab is read back because the image has the last word: a read-only file asked to become
    // writable still reports itself protected.
    if (media->write_protected() != on) return refused(prefix + "the image file is read-only");
    return done(prefix + (on ? "write-protected" : "writable"));
}

Outcome Controls::screenshot() {
    // Drawn first, so that a missing font leaves no empty file behind.
    std::vector<std::uint8_t> png;
    try {
        png = screen_png();
    } catch (const std::exception& e) {
        return refused(std::string("screenshot: ") + printable(e.what()));
    }
    // The first free name; O_EXCL so that no picture is ever replaced.
    for (int n = 1; n <= max_screenshots; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "screen-%03d.png", n);
        const fs::path path = folder_ / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return refused(std::string("screenshot: cannot write ") + name + ": " + std::strerror(errno));
        }
        std::size_t written = 0;
        while (written < png.size()) {
            const ssize_t n_written = ::write(fd, png.data() + written, png.size() - written);
            if (n_written < 0 && errno == EINTR) continue;
            if (n_written <= 0) break;
            written += std::size_t(n_written);
        }
        // Kept before close, which may set errno itself.
        const int write_errno = errno;
        const bool closed = ::close(fd) == 0;
        // A partial picture is removed, which also frees its number for the next try.
        if (written < png.size() || !closed) {
            std::error_code ignored;
            fs::remove(path, ignored);
            return refused(std::string("screenshot: cannot write ") + name + ": " +
                           std::strerror(written < png.size() ? write_errno : errno));
        }
        // The name first, where the status line does not cut it; then the
        // whole path, for finding it.
        std::error_code ignored;
        return done(std::string(name) + " written: " + printable(fs::absolute(path, ignored).string()));
    }
    return refused("screenshot: screen-001.png to screen-999.png all exist");
}

// Draws from the current video state and loads the font on each call; exceptions pass to the
// caller, and screenshot turns them into a refusal.
std::vector<std::uint8_t> Controls::screen_png() const {
    return picture::encode_png(picture::render(picture::text_screen(pc_.video()), picture::load_font()));
}

void Controls::restart() {
    // Said first, because the call below does not return.
    say("CTRL-ALT-DEL");
    pc_.machine().restart();
}

void Controls::power_off() {
    say("power off");
    pc_.machine().power_off();
}

void Controls::say(std::string text) {
    // Numbers go on when old messages drop out: after the 21st, the queue holds 2 to 21.
    messages_.push_back({++message_count_, std::move(text)});
    while (messages_.size() > kept_messages) messages_.pop_front();
    newest_updates_ = false;
    ++generation_;
}

void Controls::update_message(std::string text) {
    // The replacement gets a new number, so a reader going by numbers sees it as new: tick 7 gives
    // way to 8, and 7 is gone from the queue.
    if (newest_updates_ && !messages_.empty()) messages_.pop_back();
    say(std::move(text));
    // Set after say, which clears it; a plain message in between thus keeps its place and the next
    // update starts a new one.
    newest_updates_ = true;
}

std::string Controls::status() const { return status_text(drives(), last_message()); }

std::string_view Controls::last_message() const {
    // The view points into the queue and lasts only until that message is dropped or replaced.
    return messages_.empty() ? std::string_view() : std::string_view(messages_.back().text);
}

std::uint64_t Controls::generation() {
    // Drives change under the controls too (a script, an installation
    // swapping diskettes): each look compares them with the last.
    if (auto now = drives(); now != seen_drives_) {
        seen_drives_ = std::move(now);
        // Several drives changed since the last look count as one step. A successful insert can
        // add two, one for its message and one here, so compare values for difference, not by how
        // much.
        ++generation_;
    }
    return generation_;
}

Outcome Controls::done(std::string text) {
    // say gets a copy; the text is moved into the result only afterwards.
    say(text);
    return {true, std::move(text)};
}

Outcome Controls::refused(std::string text) {
    say(text);
    return {false, std::move(text)};
}

}  // namespace slotdisk::controls
