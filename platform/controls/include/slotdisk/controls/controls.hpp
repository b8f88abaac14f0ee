#pragma once
// The machine's controls that every front end offers (the terminal's F12
// keys, a browser's drive panel): diskettes in and out of each drive, their
// write-protect tabs, a screenshot, CTRL-ALT-DEL, power off, and the messages
// these leave. One copy, so that every front end says and does the same.

#include "slotdisk/bios/pc.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::controls {

// One diskette drive as a user sees it.
struct DriveState {
    char letter = 'A';
    std::string image;  // the image file's name; empty when the drive is empty
    bool write_protected = false;
    friend bool operator==(const DriveState&, const DriveState&) = default;
};

struct Message {
    std::uint64_t number = 0;  // 1 for the run's first message, then one more each
    std::string text;
};

// What an action did: whether it happened, and its message (also recorded).
struct Outcome {
    bool done = false;
    std::string message;
};

// An image added to the machine folder: the name it was given.
struct Added {
    bool done = false;
    std::string message;
    std::string name;
};

// `wanted` as a name for the machine folder: no folder part, only letters,
// digits, ".", "-" and "_" (others become "_"), not hidden, at most 72
// characters, ".img" added when it has no extension.
std::string safe_image_name(std::string_view wanted);

// The diskette images `folder` offers, by name and sorted: its regular files
// (links to one count) whose size is a diskette's. Hidden names are left
// out: an image being written sits under one until it is whole.
std::vector<std::string> diskette_images(const std::filesystem::path& folder);

// "A", "B", ... for a drive's index from 0.
std::string drive_letter(int drive);

// The words of a drive's state, the same on every front end's status line.
inline constexpr std::string_view no_diskette = "no diskette";
inline constexpr std::string_view write_protected_mark = "[write-protected]";
// "A: dos.img", "A: dos.img [write-protected]" or "B: no diskette".
std::string drive_status(const DriveState& drive);
// Every drive, two blanks apart: "A: dos.img [write-protected]  B: no diskette"
// ("no diskette drive" for a PC without one).
std::string drives_status(const std::vector<DriveState>& drives);
// The status a front end shows: the drives, then " | " and the message
// when there is one (a message's line breaks become blanks).
std::string status_text(const std::vector<DriveState>& drives, std::string_view message);

// Not thread-safe: used on the loop that runs the machine.
class Controls {
public:
    static constexpr std::size_t kept_messages = 20;

    // Images are listed in, and screenshots written to, `machine_folder`
    // (the working folder when empty).
    Controls(Pc& pc, std::filesystem::path machine_folder);

    const std::filesystem::path& machine_folder() const { return folder_; }
    Pc& pc() { return pc_; }

    // --- drives --------------------------------------------------------------
    int drive_count() const { return pc_.diskette_drive_count(); }
    DriveState drive(int drive) const;
    std::vector<DriveState> drives() const;
    // diskette_images(machine_folder()).
    std::vector<std::string> images() const;

    // Inserts an image of images() by its name; any other name ("../x.img",
    // "a/b.img", a file of another size) is refused. Nothing else is opened.
    Outcome insert(int drive, std::string_view name);
    // A path as a user types it: relative to the machine folder, absolute,
    // or from ~. For front ends whose user may name any file of theirs.
    Outcome insert_path(int drive, std::string_view typed);
    Outcome eject(int drive);
    // A diskette image from elsewhere (a page's upload) into the machine
    // folder under safe_image_name(wanted), or "NAME-2.img" and on when that
    // is taken: never over a file. Only a size a diskette drive takes.
    Added add_image(std::string_view wanted, std::span<const std::uint8_t> bytes);
    // The file of the image in a drive; nullopt when the drive is empty
    // (or holds an image that is no file).
    std::optional<std::filesystem::path> image_file(int drive) const;
    Outcome toggle_protection(int drive);
    // The tab on or off; an image file that is read-only stays protected
    // and says so.
    Outcome set_protection(int drive, bool on);

    // --- the screen ------------------------------------------------------------
    // Writes the screen as a PNG (the picture --screen x.png gives) into the
    // machine folder, as the first free screen-NNN.png; never replaces a file.
    Outcome screenshot();
    // The same PNG in memory. Throws std::runtime_error (no font).
    std::vector<std::uint8_t> screen_png() const;

    // --- power -------------------------------------------------------------------
    // Both throw to end the running code (MachineRestart, MachinePowerOff):
    // call them only inside a Frontend call, where the machine expects that.
    [[noreturn]] void restart();
    [[noreturn]] void power_off();

    // --- messages ----------------------------------------------------------------
    void say(std::string text);
    // As say, but it takes the newest message's place when that one was
    // also updated: a countdown's ticks keep one place in messages().
    void update_message(std::string text);
    // The last kept_messages messages, oldest first.
    const std::deque<Message>& messages() const { return messages_; }
    // The newest message's text; empty before the first.
    std::string_view last_message() const;
    std::uint64_t last_message_number() const { return messages_.empty() ? 0 : messages_.back().number; }
    // status_text(drives(), last_message()).
    std::string status() const;

    // Grows whenever a message is said or a drive's diskette or tab changes
    // (also by someone else, such as a script swapping diskettes): a front
    // end redraws its panel when this differs from the value it drew.
    std::uint64_t generation();

private:
    Outcome done(std::string text);
    Outcome refused(std::string text);
    std::string drive_text(int drive) const;  // "A: " or "no drive E"
    Outcome insert_file(int drive, const std::filesystem::path& path);

    Pc& pc_;
    std::filesystem::path folder_;
    std::deque<Message> messages_;
    std::uint64_t message_count_ = 0;
    bool newest_updates_ = false;  // the newest message came from update_message
    std::uint64_t generation_ = 0;
    std::vector<DriveState> seen_drives_;
};

}  // namespace slotdisk::controls
