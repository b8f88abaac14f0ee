#include "demo_pace.hpp"

#include <algorithm>
#include <cmath>

namespace slotdisk::app {
namespace {

// A frame's sides and rules: signs of a frame only ("*", "|", "*****",
// "-----"), which nobody reads.
bool is_frame(std::string_view word) {
    return word.find_first_not_of("*|+#=-_") == std::string_view::npos;
}

}  // namespace

std::size_t reading_length(std::string_view screen) {
    std::size_t length = 0, words = 0;
    std::size_t i = 0;
    while (i < screen.size()) {
        // Words are runs of printable ASCII; blanks, line ends and the
        // screen's graphic signs (UTF-8, never ASCII) part them.
        const auto readable = [](char c) { return c > ' ' && c < 0x7F; };
        while (i < screen.size() && !readable(screen[i])) ++i;
        const std::size_t start = i;
        while (i < screen.size() && readable(screen[i])) ++i;
        const std::string_view word = screen.substr(start, i - start);
        if (word.empty() || is_frame(word)) continue;
        length += word.size();
        ++words;
    }
    return words == 0 ? 0 : length + words - 1;
}

std::chrono::milliseconds reading_time(std::size_t characters, const ReadingPace& pace) {
    const auto at_speed = std::chrono::milliseconds(
        std::llround(1000.0 * double(characters) / pace.characters_per_second));
    return std::clamp(at_speed, pace.least, pace.most);
}

std::string step_action(const InstallStep& step) {
    std::string action;
    const auto then = [&action](std::string_view what) {
        if (!action.empty()) action += ", ";
        action += what;
    };
    if (step.insert) then(*step.insert + " into A");
    else if (step.eject) then("drive A open");
    std::string_view keys = step.keys;
    const bool enter = keys.ends_with('\r');
    if (enter) keys.remove_suffix(1);
    if (!keys.empty()) then("type " + std::string(keys));
    if (enter) then("ENTER");
    if (step.restart) then("CTRL-ALT-DEL");
    return action;
}

}  // namespace slotdisk::app
