#pragma once
// The pace of the auto-played demo in a terminal: each screen the play acts
// on stays long enough to be read, and keys come one by one.

#include "install_play.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace slotdisk::app {

struct ReadingPace {
    double characters_per_second = 20;
    std::chrono::milliseconds least{4000};
    std::chrono::milliseconds most{18000};
    // About 8 keys a second: slow enough to see each one land.
    std::chrono::milliseconds key_gap{125};
};

// What a reader reads on a screen (UTF-8, lines of text): its words and one
// space between each two. Frames, shading and rules (graphic signs, or ASCII
// "*", "|", "*****", "-----") are not read.
std::size_t reading_length(std::string_view screen);

// How long text of `characters` is left to be read: at the pace's reading
// speed, within its least and most.
std::chrono::milliseconds reading_time(std::size_t characters, const ReadingPace& pace = {});

// What a step does, for the status line: "type c:install c, ENTER",
// "blank.img into A, ENTER", "drive A open, CTRL-ALT-DEL"; empty when the
// step does nothing a user sees.
std::string step_action(const InstallStep& step);

}  // namespace slotdisk::app
