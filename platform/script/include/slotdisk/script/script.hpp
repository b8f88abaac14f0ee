#pragma once
// Scripts: keystrokes, diskette changes and screen checks for headless runs.
// This header is the parsed form; ScriptPlayer (player.hpp) plays it.

#include "slotdisk/machine/clock.hpp"
#include "slotdisk/machine/keyboard.hpp"
#include "slotdisk/machine/printable.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace slotdisk::script {

// A script that cannot be read; the message starts with "FILE:LINE: " and
// shows the script's control bytes escaped.
struct ScriptError : std::runtime_error {
    explicit ScriptError(const std::string& message) : std::runtime_error(printable(message)) {}
};

// Texts that the PC shows or types are PC bytes (code page 437); file names
// are host text (UTF-8).

struct TypeText {  // type "TEXT"
    std::string text;
    friend bool operator==(const TypeText&, const TypeText&) = default;
};
struct PressKey {  // key NAME [COUNT]
    Keystroke key;
    bool ctrl_break = false;  // not a keystroke: Machine::press_break
    int count = 1;
    friend bool operator==(const PressKey&, const PressKey&) = default;
};
struct WaitFor {  // wait "TEXT", wait-gone "TEXT"
    std::string text;
    bool gone = false;
    friend bool operator==(const WaitFor&, const WaitFor&) = default;
};
struct Expect {  // expect "TEXT", expect-not "TEXT"
    std::string text;
    bool shown = true;
    friend bool operator==(const Expect&, const Expect&) = default;
};
struct ExpectAt {  // rows and columns from 1
    int row = 1, col = 1;
    std::string text;
    friend bool operator==(const ExpectAt&, const ExpectAt&) = default;
};
struct ExpectAttr {
    int row = 1, col = 1;
    std::uint8_t attr = 0;
    friend bool operator==(const ExpectAttr&, const ExpectAttr&) = default;
};
struct ExpectErrorlevel {
    int level = 0;
    friend bool operator==(const ExpectErrorlevel&, const ExpectErrorlevel&) = default;
};
struct Insert {  // drive 0 is A
    int drive = 0;
    std::string file;  // relative to the machine folder
    friend bool operator==(const Insert&, const Insert&) = default;
};
struct Eject {
    int drive = 0;
    friend bool operator==(const Eject&, const Eject&) = default;
};
struct Protect {
    int drive = 0;
    bool on = true;
    friend bool operator==(const Protect&, const Protect&) = default;
};
// fail DRIVE read|write N [STATUS] [times K|always]: the n-th read or write
// (a track format counts as a write) of the diskette in DRIVE, or of the
// fixed disk whose first partition DOS calls DRIVE, counted from now, fails with the BIOS status (hex; default 04h, sector not found): once,
// K times in a row, or for good (so that no retry gets past it).
struct FailDisk {
    static constexpr int always = 0;  // for `times`
    int drive = 0;
    bool write = true;
    int nth = 1;
    std::uint8_t status = 0x04;
    int times = 1;
    friend bool operator==(const FailDisk&, const FailDisk&) = default;
};
struct Reset {
    friend bool operator==(const Reset&, const Reset&) = default;
};
struct PowerOff {
    friend bool operator==(const PowerOff&, const PowerOff&) = default;
};
struct WaitRestart {
    friend bool operator==(const WaitRestart&, const WaitRestart&) = default;
};
struct SetClock {
    DateTime time;
    friend bool operator==(const SetClock&, const SetClock&) = default;
};
struct AdvanceClock {
    int minutes = 0;
    friend bool operator==(const AdvanceClock&, const AdvanceClock&) = default;
};
struct SaveScreen {  // screen FILE
    std::string file;
    friend bool operator==(const SaveScreen&, const SaveScreen&) = default;
};

using Action = std::variant<TypeText, PressKey, WaitFor, Expect, ExpectAt, ExpectAttr, ExpectErrorlevel, Insert,
                            Eject, Protect, FailDisk, Reset, PowerOff, WaitRestart, SetClock, AdvanceClock, SaveScreen>;

struct Command {
    Action action;
    int line = 0;        // from 1
    std::string source;  // the line as written, without its comment
};

struct Script {
    std::string file_name;  // for messages
    std::vector<Command> commands;
};

// Throws ScriptError at the first bad line.
Script parse_script(std::string_view text, std::string file_name);
// Reads and parses a file; the name in messages is the path as given.
Script load_script(const std::filesystem::path& path);

// The command names, in the order of the language's description.
std::vector<std::string_view> command_names();

}  // namespace slotdisk::script
