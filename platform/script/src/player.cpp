#include "slotdisk/script/player.hpp"

#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/bios/keys.hpp"
#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/picture/picture.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace slotdisk::script {
namespace {

// Simulated time that passes at a poll which finds no key. With the default limits, 2000 unchanged
// polls come to 2000 * 55 ms = 110 seconds.
constexpr std::chrono::milliseconds tick{55};

// Commands that look at or drive the running machine; between a restart and
// the next boot they wait for the boot. `screen` does not: it keeps what was
// up when the restart came.
template <class T>
constexpr bool needs_machine = false;
// A type not listed here, such as Insert or Eject, also plays between a restart and the boot, so a
// script can swap diskettes before the PC boots again.
template <> constexpr bool needs_machine<TypeText> = true;
template <> constexpr bool needs_machine<PressKey> = true;
template <> constexpr bool needs_machine<WaitFor> = true;
template <> constexpr bool needs_machine<Expect> = true;
template <> constexpr bool needs_machine<ExpectAt> = true;
template <> constexpr bool needs_machine<ExpectAttr> = true;
template <> constexpr bool needs_machine<ExpectErrorlevel> = true;

// Messages are host text, so PC bytes go through UTF-8 before they are quoted.
std::string shown(std::string_view pc_text) {
    return "\"" + cp437_to_utf8(std::span(reinterpret_cast<const std::uint8_t*>(pc_text.data()), pc_text.size())) +
           "\"";
}

// 00h and FFh look blank on a PC, as a space does.
bool same_look(std::uint8_t screen, std::uint8_t wanted) {
    // Works one way only: a wanted space accepts 00h and FFh on the screen, but a wanted 00h
    // accepts nothing except 00h. The screen byte must therefore be the first argument.
    return screen == wanted || (wanted == 0x20 && (screen == 0x00 || screen == 0xFF));
}

}  // namespace

// Only stores its arguments; the player becomes the front end in run(). The PC and the clock are
// held by reference and must outlive it.
ScriptPlayer::ScriptPlayer(Pc& pc, SimulatedClock& clock, Script script, PlayerLimits limits)
    : pc_(pc), clock_(clock), script_(std::move(script)), limits_(limits) {}

ScriptPlayer::~ScriptPlayer() {
    // Compares first, so that a front end installed by someone else in the meantime stays in
    // place.
    if (&pc_.machine().frontend() == this) pc_.machine().set_frontend(nullptr);
}

// A clock line before the first command that looks at or drives the machine
// sets the clock the PC powers on with: set at the first key wait instead,
// the jump would count as time the program waited (the menu would blank).
void ScriptPlayer::take_power_on_clock() {
    auto& commands = script_.commands;
    // For the lines clock, insert, clock, type, both clocks are set here (the second one holds)
    // and erased, while insert and type stay for the first key wait.
    for (auto it = commands.begin(); it != commands.end();) {
        if (const auto* clock = std::get_if<SetClock>(&it->action)) {
            clock_.set(clock->time);
            // Erasing is possible only here, before anything plays: later current_ points into
            // this vector and next_ counts along it.
            it = commands.erase(it);
            continue;
        }
        const bool waits = std::visit(
            [](const auto& a) {
                using T = std::decay_t<decltype(a)>;
                // AdvanceClock ends the scan because order matters: with "advance 5" before a
                // clock line, setting the clock early would leave it 5 minutes past the time the
                // script asked for.
                return needs_machine<T> || std::is_same_v<T, WaitRestart> || std::is_same_v<T, Reset> ||
                       std::is_same_v<T, PowerOff> || std::is_same_v<T, AdvanceClock> ||
                       std::is_same_v<T, SaveScreen>;
            },
            it->action);
        if (waits) return;
        ++it;
    }
}

int ScriptPlayer::run() {
    Machine& machine = pc_.machine();
    take_power_on_clock();
    machine.set_frontend(this);
    try {
        // The whole script plays inside this call, through the front-end functions below.
        pc_.run();
    } catch (const MachineEvent&) {
        // Power-off thrown between a restart and the next boot: Machine::run
        // is then in its handler and lets it pass.
    } catch (const std::exception& e) {
        // The first failure is kept, since its message holds the command and the screen of that
        // moment.
        if (failure_.empty()) fail_message(std::string("the machine failed: ") + e.what());
    } catch (...) {
        // A program's end that nothing running could take.
        if (failure_.empty()) fail_message("the machine failed: a program ended outside any running program");
    }
    machine.set_frontend(nullptr);
    // A machine that goes off by itself once it has taken the script's last
    // keys (EXIT from the last command processor) ends the script too.
    const bool last_keys_taken = next_ == script_.commands.size() && waiting_ == Waiting::keys_taken &&
                                 pending_.empty() && machine.keyboard().empty();
    // If the last command is type "EXIT\r", then next_ is at the end, both key queues are empty
    // and the run passes. If a wait is still open, waiting_ is not keys_taken and the run fails.
    if (!finished_ && failure_.empty() && !last_keys_taken)
        fail_message("the machine went off before the end of the script");
    if (screen_path) {
        try {
            write_screen(*screen_path);
        } catch (const std::exception& e) {
            // A screen that cannot be written fails the run, but never replaces an earlier reason.
            if (failure_.empty()) fail_message(e.what());
        }
        // A failure also leaves a picture beside the text screen.
        if (!failure_.empty() && !picture::is_picture_name(*screen_path)) {
            // The ending is added, not exchanged: "out.txt" gets "out.txt.png" beside it.
            std::filesystem::path picture_path = *screen_path;
            picture_path += ".png";
            try {
                write_screen(picture_path);
            } catch (const std::exception& e) {
                // Added to the message that is already there; the run has failed anyway.
                failure_ += std::string("(no picture of the screen: ") + e.what() + ")\n";
            }
        }
    }
    return failure_.empty() ? 0 : 1;
}

// --- the machine's calls ------------------------------------------------------

void ScriptPlayer::key_wanted(Machine& machine, bool blocking) {
    // A program that asks for a key is past the boot. A restart that no command has claimed by now
    // must not satisfy a wait-restart that comes later in the script.
    restart_unclaimed_ = false;
    unchanged_busy_ = 0;
    if (on_key_wait) on_key_wait(machine);
    if (prelude_ && prelude_(machine, blocking)) {
        // Time has to pass at a poll without a key, or a program that polls until some time is
        // reached would never get there.
        if (!blocking && machine.keyboard().empty()) machine.clock().idle(tick);
        return;
    }
    // Dropped for good at the first false. The other front-end functions take a set prelude_ to
    // mean that the script has not started.
    prelude_ = nullptr;
    play(blocking ? Moment::key_wait : Moment::key_poll);
    if (!blocking && machine.keyboard().empty()) machine.clock().idle(tick);
}

void ScriptPlayer::break_check(Machine&) {
    if (!prelude_) break_due();
}

void ScriptPlayer::busy(Machine&) {
    if (prelude_) return;  // the prelude's own code decides
    // The script always waits for something from the machine; code that
    // neither draws nor asks for a key would keep it waiting for ever.
    const Cells now = cells();
    const std::size_t keys = pc_.machine().keyboard().size();
    if (now == last_busy_cells_ && keys == last_busy_keys_) {
        ++unchanged_busy_;
        // A CTRL-BREAK goes to code that has run on for a while without
        // drawing or asking for a key, not to a prompt just drawn.
        if (unchanged_busy_ >= limits_.busy_before_break && break_due()) return;
        if (unchanged_busy_ < limits_.unchanged_busy) return;
        // What the script waits to play, if it is not waiting on a command.
        if (waiting_ == Waiting::nothing && next_ < script_.commands.size()) current_ = &script_.commands[next_];
        fail("the program runs on without asking for a key and without changing the screen");
    } else {
        unchanged_busy_ = 0;
        last_busy_cells_ = now;
        last_busy_keys_ = keys;
    }
}

// CTRL-BREAK is an interrupt, not a keystroke: it reaches code that runs on
// without asking for a key, once the keys before it are taken (or the text
// the script waits for before it is shown).
bool ScriptPlayer::break_due() {
    // Gives null for an index past the end as well, so that at + 1 can be asked for without a
    // check.
    const auto ctrl_break_at = [&](std::size_t i) {
        const auto* press = i < script_.commands.size() ? std::get_if<PressKey>(&script_.commands[i].action) : nullptr;
        return press && press->ctrl_break ? press : nullptr;
    };
    // `at` is the command that may be the break; `ready` tells whether everything before it is
    // done.
    std::size_t at = next_;
    bool ready = false;
    switch (waiting_) {
    case Waiting::nothing: ready = true; break;
    case Waiting::keys_taken: ready = pending_.empty() && pc_.machine().keyboard().empty(); break;
    case Waiting::text:
    // True when the text is shown for a wait, and when it is absent for a wait-gone.
    case Waiting::text_gone: ready = screen_shows(wait_text_) == (waiting_ == Waiting::text); break;
    case Waiting::restart: break;
    }
    // One wait that has not started yet may stand before the break. After type "RUN\r", wait
    // "Working", key CTRL-BREAK, a program that took its keys and runs on never lets play() start
    // the wait; if "Working" is on the screen, the wait counts as met and `at` moves on to the
    // break.
    if (ready && at < script_.commands.size() && !ctrl_break_at(at)) {
        const auto* wait = std::get_if<WaitFor>(&script_.commands[at].action);
        ready = wait && ctrl_break_at(at + 1) && screen_shows(wait->text) != wait->gone;
        ++at;
    }
    const PressKey* press = ready ? ctrl_break_at(at) : nullptr;
    if (!press) return false;
    // Steps over the break, and over the wait before it if there was one.
    next_ = at + 1;
    current_ = &script_.commands[at];
    // No keystrokes are pending after a break, so this wait ends at the next key request and the
    // script goes on there.
    waiting_ = Waiting::keys_taken;
    unchanged_busy_ = 0;
    for (int i = 0; i < press->count; ++i) pc_.machine().press_break();
    return true;
}

void ScriptPlayer::halted(Machine&, const std::string& why) {
    restart_unclaimed_ = false;
    // wait_over() puts this into its messages; restarting() clears it.
    halt_reason_ = why;
    if (prelude_) fail("the machine has stopped (" + why + ") before the script's first line");
    play(Moment::halted);
    // Every command is decided at once on a halted machine, so play only
    // comes back if a command wanted to wait anyway.
    fail("the machine has stopped (" + why + ")");
}

void ScriptPlayer::restarting(Machine&) {
    halt_reason_.clear();
    if (prelude_) return;  // the script has not started: the restart is the prelude's
    // Set before play(), so that a wait-restart reached in this very call can claim it.
    restart_unclaimed_ = true;
    play(Moment::restarting);
}

// --- playing ------------------------------------------------------------------

void ScriptPlayer::play(Moment moment) {
    try {
        // The command that yielded last must be settled before next_ is looked at.
        if (!wait_over(moment)) return;
        waiting_ = Waiting::nothing;
        while (next_ < script_.commands.size()) {
            const Command& c = script_.commands[next_];
            const bool needs = std::visit([](const auto& a) { return needs_machine<std::decay_t<decltype(a)>>; },
                                          c.action);
            // next_ has not moved yet, so the same command is tried again at the next call.
            if (moment == Moment::restarting && needs) return;
            // Moved on before the command acts, because act() may leave by an exception: after a
            // reset the script has to go on behind the reset, not play it again.
            ++next_;
            current_ = &c;
            if (std::visit([&](const auto& a) { return act(a, moment); }, c.action) == Next::yield) return;
        }
        // Only a program that asks for a key can be played on; at a halt or a restart the run ends
        // at once. As long as the postlude returns true, each later key wait comes back here with
        // next_ at the end.
        if (postlude_ && (moment == Moment::key_wait || moment == Moment::key_poll)) {
            // A failure inside the postlude then names the script file but no line.
            current_ = nullptr;
            if (postlude_(pc_.machine(), moment == Moment::key_wait)) return;
            postlude_ = nullptr;
        }
        finish();
    } catch (const MachineEvent&) {
        // Power-off from fail() and finish() travels this way and must not be taken for an error.
        throw;
    } catch (const std::exception& e) {
        // Turns an error from a command, such as a file that cannot be written, into a failure
        // that names the command's line.
        fail(e.what());
    }
}

// True when the script may go on, false when it must wait longer. A wait that can no longer be met
// does not return: it fails with a message that fits the moment.
bool ScriptPlayer::wait_over(Moment m) {
    const bool machine_asks = m == Moment::key_wait || m == Moment::key_poll;
    switch (waiting_) {
    case Waiting::nothing:
        return true;
    case Waiting::keys_taken:
        // A text longer than the keyboard buffer is handed over in parts, one refill at each key
        // request. Even the last refill returns false, so the program gets a chance to take those
        // keys before the next command.
        if (machine_asks && !pending_.empty()) {
            feed_keys();
            return false;
        }
        if (m == Moment::halted) feed_keys();
        pending_.clear();  // a restart empties the keyboard; a halted machine takes no more
        return true;
    case Waiting::text:
    case Waiting::text_gone: {
        const bool want_shown = waiting_ == Waiting::text;
        if (screen_shows(wait_text_) == want_shown) return true;
        const std::string what = want_shown ? "does not show " + shown(wait_text_) : "still shows " + shown(wait_text_);
        switch (m) {
        // A program blocked on a key will not change the screen by itself, so waiting longer is
        // pointless. One that polls may still draw and gets until the limits.
        case Moment::key_wait:
            fail("the program waits for a key and the screen " + what);
        case Moment::key_poll:
            if (poll_limit_reached()) fail("the program polls the keyboard and the screen " + what);
            return false;
        case Moment::halted:
            fail("the machine has stopped (" + halt_reason_ + ") and the screen " + what);
        // A restart does not end the wait, since the text may appear after the boot.
        case Moment::restarting:
            return false;
        }
        return false;
    }
    case Waiting::restart:
        switch (m) {
        case Moment::restarting:
            restart_unclaimed_ = false;
            return true;
        case Moment::key_wait:
            fail("the program waits for a key instead of restarting");
        case Moment::key_poll:
            if (poll_limit_reached()) fail("the program polls the keyboard instead of restarting");
            return false;
        case Moment::halted:
            fail("the machine has stopped (" + halt_reason_ + ") instead of restarting");
        }
        return false;
    }
    return true;
}

void ScriptPlayer::start_watch() {
    // Both counts start again for each wait, so every wait has the full limits to itself.
    polls_ = 0;
    unchanged_polls_ = 0;
    last_cells_ = cells();
}

bool ScriptPlayer::poll_limit_reached() {
    // Two limits work together. A screen that keeps changing, a running clock for instance, resets
    // unchanged_polls_ each time, and only polls_ ends the wait: 100,000 * 55 ms is about 92
    // minutes.
    ++polls_;
    const Cells now = cells();
    if (now == last_cells_) {
        ++unchanged_polls_;
    } else {
        last_cells_ = now;
        unchanged_polls_ = 0;
    }
    return unchanged_polls_ >= limits_.unchanged_polls || polls_ >= limits_.polls;
}

void ScriptPlayer::feed_keys() {
    // A key that push() refuses stays at the front, so the order of typing is kept.
    Keyboard& keyboard = pc_.machine().keyboard();
    while (!pending_.empty() && keyboard.push(pending_.front())) pending_.pop_front();
}

ScriptPlayer::Next ScriptPlayer::keys_queued(Moment m) {
    // Yields even if all keys fitted: the next command should see the screen after the program has
    // taken them, not before.
    feed_keys();
    if (m == Moment::halted) {
        pending_.clear();  // nothing will read them; what fitted stays in the buffer
        return Next::go_on;
    }
    waiting_ = Waiting::keys_taken;
    return Next::yield;
}

ScriptPlayer::Cells ScriptPlayer::cells() const {
    // Straight from text memory: it is read at every poll, and programs may
    // write it directly, behind the BIOS's back.
    Cells c{};
    const Video& v = pc_.video();
    if (!v.text_mode()) {
        // Graphics modes have no character cells, so no text but blanks is found there. All
        // graphics screens compare equal, and drawing on one does not count as a change.
        for (std::size_t i = 0; i < c.size(); i += 2) c[i] = 0x20;
        return c;
    }
    // Text pages lie 1000h bytes apart: segment B800h with page 1 gives B8000h + 1000h = B9000h.
    // Mode 7, the monochrome one, is read from its first page.
    const std::uint32_t page = v.mode() == 7 ? 0 : std::uint32_t(v.active_page() & 3) * 0x1000;
    const auto memory = pc_.machine().memory().span(std::uint32_t(v.segment()) * 16 + page, c.size());
    std::ranges::copy(memory, c.begin());
    return c;
}

bool ScriptPlayer::screen_shows(std::string_view pc_text) const {
    const Cells c = cells();
    const auto wanted = std::span(reinterpret_cast<const std::uint8_t*>(pc_text.data()), pc_text.size());
    // Rows are searched one by one, so a text that runs on into the next row is not found.
    for (int row = 0; row < Video::rows; ++row) {
        std::array<std::uint8_t, Video::columns> line{};
        // Characters are at even offsets and attributes at odd ones; row 1, column 0 is byte 160.
        for (int col = 0; col < Video::columns; ++col) line[std::size_t(col)] = c[std::size_t(row * Video::columns + col) * 2];
        // std::search passes the screen byte first and the wanted byte second, as same_look needs.
        if (std::search(line.begin(), line.end(), wanted.begin(), wanted.end(), same_look) != line.end()) return true;
    }
    return false;
}

// --- the commands ------------------------------------------------------------

ScriptPlayer::Next ScriptPlayer::act(const TypeText& a, Moment m) {
    // The cast keeps bytes from 80h up from turning into negative values.
    for (const char c : a.text) pending_.push_back(key_for_char(std::uint8_t(c)));
    return keys_queued(m);
}

ScriptPlayer::Next ScriptPlayer::act(const PressKey& a, Moment m) {
    // Breaks go to the machine at once, while keys queue up. With only breaks pending_ stays
    // empty, but the command still yields so that the program can react.
    for (int i = 0; i < a.count; ++i) {
        if (a.ctrl_break)
            pc_.machine().press_break();
        else
            pending_.push_back(a.key);
    }
    return keys_queued(m);
}

ScriptPlayer::Next ScriptPlayer::act(const WaitFor& a, Moment m) {
    wait_text_ = a.text;
    waiting_ = a.gone ? Waiting::text_gone : Waiting::text;
    // Must come before wait_over(), which already counts the current poll. If the text is right
    // from the start, the script goes on within the same call.
    start_watch();
    if (!wait_over(m)) return Next::yield;
    waiting_ = Waiting::nothing;
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const Expect& a, Moment) {
    // Judges the screen as it is now; a script that must give the program time uses a wait first.
    if (screen_shows(a.text) != a.shown)
        fail(std::string("the screen ") + (a.shown ? "does not show " : "shows ") + shown(a.text));
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const ExpectAt& a, Moment) {
    std::string there;
    bool same = true;
    // Runs through to the end after a difference, because the message shows the whole stretch of
    // screen.
    for (std::size_t i = 0; i < a.text.size(); ++i) {
        const std::uint8_t c = pc_.video().char_at(a.row - 1, a.col - 1 + int(i));
        there += char(c);
        same = same && same_look(c, std::uint8_t(a.text[i]));
    }
    if (!same)
        fail("row " + std::to_string(a.row) + " column " + std::to_string(a.col) + " shows " + shown(there) +
             ", not " + shown(a.text));
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const ExpectAttr& a, Moment) {
    const std::uint8_t attr = pc_.video().attr_at(a.row - 1, a.col - 1);
    if (attr != a.attr) {
        char text[64];
        // With rows up to 25 and columns up to 80 the text has at most 41 characters.
        std::snprintf(text, sizeof text, "row %d column %d has attribute %02X, not %02X", a.row, a.col, attr, a.attr);
        fail(text);
    }
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const ExpectErrorlevel& a, Moment) {
    if (!errorlevel_) fail("no command processor to ask");
    const int level = errorlevel_();
    if (level != a.level) fail("the errorlevel is " + std::to_string(level) + ", not " + std::to_string(a.level));
    return Next::go_on;
}

std::string ScriptPlayer::fitted_drive(int drive) {
    // The parser accepts the letters a to d; which of these drives exist is known only here.
    if (drive >= pc_.diskette_drive_count())
        fail("the PC has no diskette drive " + std::string(1, char('A' + drive)) + " (floppy_drives = " +
             std::to_string(pc_.diskette_drive_count()) + ")");
    return std::string(1, char('A' + drive));
}

ScriptPlayer::Next ScriptPlayer::act(const Insert& a, Moment) {
    fitted_drive(a.drive);
    pc_.insert_diskette(a.drive, std::filesystem::path(a.file));
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const Eject& a, Moment) {
    fitted_drive(a.drive);
    pc_.eject_diskette(a.drive);
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const Protect& a, Moment) {
    const std::string name = fitted_drive(a.drive);
    if (!pc_.diskette_drive(a.drive).media()) fail("no diskette in drive " + name);
    pc_.set_diskette_protected(a.drive, a.on);
    return Next::go_on;
}

// The disk behind a letter as DOS gives them out: the diskette drives, at
// least A and B, then each fixed disk with a DOS partition.
disk::DiskImage& ScriptPlayer::failing_disk(int drive) {
    const int diskettes = pc_.diskette_drive_count();
    const std::string name(1, char('A' + drive));
    if (drive < diskettes) {
        disk::DiskImage* media = pc_.diskette_drive(drive).media();
        if (!media) fail("no diskette in drive " + name);
        return *media;
    }
    if (drive < 2) fitted_drive(drive);
    int letter = std::max(diskettes, 2);
    for (std::size_t d = 0; d < pc_.fixed_disk_count(); ++d) {
        if (!disk::first_dos_partition(pc_.fixed_disk(d))) continue;
        if (letter++ == drive) return pc_.fixed_disk(d);
    }
    fail("the PC has no drive " + name);
}

ScriptPlayer::Next ScriptPlayer::act(const FailDisk& a, Moment) {
    auto& plan = failing_disk(a.drive).faults();
    const auto status = disk::DiskStatus(a.status);
    const unsigned times = a.times == FailDisk::always ? disk::FaultPlan::always : unsigned(a.times);
    if (a.write) plan.fail_write(plan.writes() + unsigned(a.nth), status, times);
    else plan.fail_read(plan.reads() + unsigned(a.nth), status, times);
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const Reset&, Moment m) {
    // Between a restart and the boot, the machine is about to boot anyway.
    if (m == Moment::restarting) return Next::yield;
    // Comes first because restart() does not return. Keys typed before the reset must not reach
    // the next boot.
    pending_.clear();
    pc_.machine().restart();
}

// Ends the run as a success; commands after this one are not played.
ScriptPlayer::Next ScriptPlayer::act(const PowerOff&, Moment) { finish(); }

ScriptPlayer::Next ScriptPlayer::act(const WaitRestart&, Moment m) {
    // The restart may have come while the command before was still waiting for its keys to be
    // taken; it counts.
    if (restart_unclaimed_) {
        restart_unclaimed_ = false;
        return Next::go_on;
    }
    waiting_ = Waiting::restart;
    start_watch();
    if (!wait_over(m)) return Next::yield;
    waiting_ = Waiting::nothing;
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const SetClock& a, Moment) {
    clock_.set(a.time);
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const AdvanceClock& a, Moment) {
    clock_.advance(std::chrono::minutes(a.minutes));
    return Next::go_on;
}

ScriptPlayer::Next ScriptPlayer::act(const SaveScreen& a, Moment) {
    // An absolute name replaces the machine folder, as the / operator of paths does.
    write_screen(pc_.machine().config().folder / a.file);
    return Next::go_on;
}

// --- the end ----------------------------------------------------------------

void ScriptPlayer::write_screen(const std::filesystem::path& path) const { picture::write_screen(pc_.video(), path); }

// Reads like "demo.txt:12: wait "Ready": reason", followed by the screen. It copies the screen as
// it stands, so call it before the power goes off.
void ScriptPlayer::fail_message(const std::string& reason) {
    std::string where = script_.file_name + ":";
    if (current_) where += std::to_string(current_->line) + ": " + current_->source + ":";
    failure_ = where + " " + reason + "\nThe screen:\n" + pc_.video().screen_text();
}

void ScriptPlayer::fail(const std::string& reason) {
    if (failure_.empty()) fail_message(reason);
    pc_.machine().power_off();
}

void ScriptPlayer::finish() {
    // Set first, since power_off() does not come back; run() tells by it a planned end from a
    // machine that went off by itself.
    finished_ = true;
    pc_.machine().power_off();
}

}  // namespace slotdisk::script
