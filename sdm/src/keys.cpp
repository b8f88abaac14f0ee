// Keys, function-key traps, the clock on row 1 and the idle blanking.
//
// Every key wait polls: the clock is drawn after each poll. The BIOS makes
// an empty poll wait a little for the terminal, so an idle menu costs the
// host next to nothing while its clock still ticks.

#include "shell.hpp"


namespace slotdisk::sdm {
namespace {

constexpr std::uint8_t f1_scan = 0x3B, f10_scan = 0x44;
// Whole minutes: the idle test once compared hours and minutes as fractions
// of an hour against 0.08333, which no time short of five minutes reaches.
constexpr int idle_limit_minutes = 5;
constexpr int minutes_per_day = 24 * 60;

}  // namespace

Step<std::string> MenuShell::poll_key() {
    Regs r;
    r.ax = 0x0100;
    system_.interrupt(0x16, r);
    if (r.zero()) return std::string{};
    r = {};
    r.ax = 0x0000;
    system_.interrupt(0x16, r);
    if (r.al() != 0) return std::string(1, char(r.al()));
    const std::uint8_t scan = r.ah();
    if (scan >= f1_scan && scan <= f10_scan) {
        FunctionKey& key = state_.function_keys[scan - f1_scan];
        if (key.trapped) {
            if (key.handler) {
                disable_function_keys();
                // A copy: the handler may bind its key anew.
                const KeyHandler handler = key.handler;
                if (const Flow flow = handler(); flow.leaves()) return flow;
            }
            return std::string{};
        }
    }
    return std::string{'\0', char(scan)};
}

Step<std::string> MenuShell::wait_key() {
    start_idle_timer();
    for (;;) {
        Step<std::string> key = poll_key();
        if (!key) return key;
        if (const Flow flow = idle_check(); flow.leaves()) return flow;
        if (!key->empty()) {
            state_.quiet_traps = 0;
            return key;
        }
    }
}

Flow MenuShell::take_key(std::string& key) {
    Step<std::string> got = wait_key();
    if (!got) return got.flow();
    key = std::move(*got);
    return {};
}

MenuShell::TimeOfDay MenuShell::time_of_day() {
    Regs r;
    r.ax = 0x2C00;
    r = system_.int21(r);
    TimeOfDay t{r.ch(), r.cl(), r.dh()};
    // Seconds are rounded from the hundredths.
    if (r.dl() >= 50 && ++t.second == 60) {
        t.second = 0;
        if (++t.minute == 60) {
            t.minute = 0;
            if (++t.hour == 24) t.hour = 0;
        }
    }
    return t;
}

// Hours and minutes, in minutes; a time before 01:00 counts as 24 hours
// and more, so a wait that crosses midnight keeps growing.
int MenuShell::minutes_of(const TimeOfDay& t) {
    const int minutes = t.hour * 60 + t.minute;
    return minutes < 60 ? minutes + minutes_per_day : minutes;
}

void MenuShell::start_idle_timer() { state_.idle_start = minutes_of(time_of_day()); }

Flow MenuShell::idle_check() {
    const TimeOfDay t = time_of_day();
    const int now = minutes_of(t);
    if (state_.clock_shown) {
        // The date can only have changed with the time of day (at midnight).
        const int second_of_day = (t.hour * 60 + t.minute) * 60 + t.second;
        if (second_of_day != state_.clock_second_of_day) {
            state_.clock_second_of_day = second_of_day;
            int h = t.hour;
            const char* suffix = h > 11 ? "PM" : "AM";
            if (h > 12) h -= 12;
            if (h == 0) h = 12;
            state_.clock_time_text = " " + std::to_string(h) + ":" + two_digits(t.minute, '0') + ":" +
                                     two_digits(t.second, '0') + " " + suffix + " ";
            Regs d;
            d.ax = 0x2A00;
            d = system_.int21(d);
            state_.clock_date_text =
                two_digits(d.dh(), '0') + "-" + two_digits(d.dl(), '0') + "-" + two_digits(d.cx % 100, '0');
        }
        // Drawn again only when the screen does not show it: the same text
        // over itself would only move the cursor about.
        if (!screen_shows(1, 2, state_.clock_date_text) || !screen_shows(1, 66, state_.clock_time_text)) {
            hide_cursor();
            print_at(1, 2, state_.clock_date_text);
            print_at(1, 66, state_.clock_time_text);
        }
    }
    if (state_.idle_start > minutes_per_day && now < 2 * 60) state_.idle_start -= minutes_per_day;
    if (now - state_.idle_start >= idle_limit_minutes) {
        hide_cursor();
        clear_screen();
        // Any key only wakes the screen: a function key runs no handler of
        // the abandoned screen.
        disable_function_keys();
        for (;;) {
            const Step<std::string> key = poll_key();
            if (!key) return key.flow();
            if (!key->empty()) break;
        }
        state_.quiet_traps = 0;
        return Point::menu_redraw;
    }
    return {};
}

void MenuShell::disable_function_keys() {
    for (FunctionKey& key : state_.function_keys) key.trapped = false;
}

void MenuShell::enable_function_keys() {
    for (FunctionKey& key : state_.function_keys) key.trapped = true;
}

void MenuShell::bind_keys_to_nothing() {
    for (FunctionKey& key : state_.function_keys) key.handler = {};
}

void MenuShell::silence_function_keys() {
    disable_function_keys();
    bind_keys_to_nothing();
    enable_function_keys();
}

void MenuShell::bind_key(int number, KeyHandler handler) {
    state_.function_keys[std::size_t(number - 1)].handler = std::move(handler);
}

}  // namespace slotdisk::sdm
