/*
 * Turns installer screens into a user's actions and carries them out on the PC. InstallPlay is a
 * state machine: its stage says which text to look for, and a match yields a step and the next
 * stage, while another screen leaves it as it was. InstallRunner asks the play for a step only
 * once earlier keys have been typed and read, then swaps diskettes, queues the keys and restarts.
 * Keys the keyboard cannot take yet stay queued for a later key wait.
 */
#include "install_play.hpp"

#include "slotdisk/bios/keys.hpp"

#include <cctype>

namespace slotdisk::app {
namespace {

bool shows(std::string_view screen, std::string_view text) { return screen.find(text) != std::string_view::npos; }

}  // namespace

bool at_a_prompt(std::string_view screen) {
    // Walks up from the foot, one line per pass, and judges the first line that is not blank. For
    // "x\nA>\n\n" end goes 6, 5, 4, and the third pass finds "A>". An end of 0 leaves the loop, so
    // end - 1 cannot wrap.
    std::size_t end = screen.size();
    while (end > 0) {
        const std::size_t start = screen.rfind('\n', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = screen.substr(from, end - from);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.remove_suffix(1);
        if (!line.empty()) return line.ends_with("A>");
        if (start == std::string_view::npos) break;
        end = start;
    }
    return false;
}

std::string screen_for_message(std::string screen) {
    while (screen.ends_with("\n\n")) screen.pop_back();
    return screen;
}

std::string InstallPlay::command() const {
    const char letter = char(std::tolower(static_cast<unsigned char>(options_.letter)));
    // Letter 'C' gives "c:install c", or "reinstal c" for a reinstallation; debug appends " debug"
    // to either.
    std::string line = options_.reinstall ? std::string("reinstal ") + letter
                                          : std::string(1, letter) + ":install " + letter;
    if (options_.debug) line += " debug";
    return line;
}

// Changes nothing itself, so peek() can share it with next(); only next() stores the stage it
// returns.
InstallPlay::Move InstallPlay::step_at(std::string_view screen) const {
    const Move stay{std::nullopt, stage_};
    switch (stage_) {
    case Stage::prompt:
        if (!at_a_prompt(screen)) return stay;
        return {InstallStep{.keys = command() + "\r", .progress = "at A>: " + command()}, Stage::welcome};
    case Stage::welcome:
        if (!shows(screen, options_.reinstall ? "Slotdisk Reinstallation Ver" : "Slotdisk Installation Ver"))
            return stay;
        return {InstallStep{.keys = "\r", .progress = "first phase: checks, copies and the card's boot records"},
                options_.reinstall ? Stage::dos_diskette : Stage::blank_diskette};
    case Stage::blank_diskette:
        if (!shows(screen, "Please insert a blank diskette in drive A")) return stay;
        return {InstallStep{.keys = "\r", .insert = "blank.img", .eject = true,
                            .progress = "blank.img becomes the reinstallation diskette; the PC restarts from it"},
                Stage::dos_diskette};
    case Stage::dos_diskette:
        if (!shows(screen, "Please insert DOS diskette containing all the utilities")) return stay;
        return {InstallStep{.keys = "\r", .insert = "dos.img", .eject = true,
                            .progress = "second phase: the card formatted and filled from dos.img"},
                Stage::notice_or_end};
    case Stage::notice_or_end:
        // Keeps the same stage, so further notices are answered with ENTER too until the
        // completion text shows.
        if (shows(screen, "**** IMPORTANT ****")) return {InstallStep{.keys = "\r"}, Stage::notice_or_end};
        if (!shows(screen, "Slotdisk is completed.")) return stay;
        // A step without keys still counts: its progress line is reported, and the runner sees the
        // play finished in the same call.
        if (!options_.boot_check) return {InstallStep{.progress = "installation complete"}, Stage::finished};
        return {InstallStep{.eject = true, .restart = true,
                            .progress = "installation complete; restarting with drive A open"},
                Stage::menu};
    case Stage::menu:
        if (!shows(screen, "Selection Number:")) return stay;
        return {InstallStep{.progress = "the card boots into the menu"}, Stage::finished};
    case Stage::finished: break;
    }
    return stay;
}

std::optional<InstallStep> InstallPlay::next(std::string_view screen) {
    Move move = step_at(screen);
    stage_ = move.then;
    return std::move(move.step);
}

InstallRunner::InstallRunner(Pc& pc, UserPlay& play, Progress progress, std::chrono::milliseconds key_gap)
    : pc_(pc), play_(play), progress_(std::move(progress)), key_gap_(key_gap) {}

void InstallRunner::feed(Machine& machine) {
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty()) {
        // With a gap, at most one key goes in per call, and the next is due a gap later on the
        // host's clock. Without one, keys go in until the keyboard refuses.
        if (key_gap_.count() > 0 && now < next_key_at_) return;
        if (!machine.keyboard().push(pending_.front())) return;
        pending_.pop_front();
        if (key_gap_.count() > 0) {
            next_key_at_ = now + key_gap_;
            return;
        }
    }
}

InstallRunner::State InstallRunner::key_wanted(Machine& machine, bool blocking) {
    // A failure is final: later key waits get the same answer and the play is not asked again.
    if (!failure_.empty()) return State::stopped;
    feed(machine);
    // Until the program has read the typed keys, the screen may still be the one already answered,
    // so the play must not see it yet.
    if (!pending_.empty() || !machine.keyboard().empty()) return State::waiting;
    // A restart held back by queued keys happens here, once they have been both typed and read.
    if (restart_due_) {
        restart_due_ = false;
        machine.restart();
    }
    if (play_.finished()) return State::finished;
    std::string screen = pc_.video().screen_text();
    if (auto step = play_.next(screen)) {
        unchanged_ = 0;
        if (!step->progress.empty() && progress_) progress_(step->progress);
        // Eject comes before insert, so a step with both ends with the new diskette in the drive.
        if (step->eject) pc_.eject_diskette(0);
        if (step->insert) {
            pc_.insert_diskette(0, *step->insert);
            if (on_insert) on_insert(*step->insert);
        }
        for (char c : step->keys) pending_.push_back(key_for_char(std::uint8_t(c)));
        // Keys first (a paced one may not be due yet), then the restart.
        restart_due_ = step->restart;
        feed(machine);
        // Without a gap the restart follows in this same call, provided the keyboard took all the
        // keys; otherwise restart_due_ stays set for a later key wait.
        if (restart_due_ && pending_.empty() && key_gap_.count() == 0) {
            restart_due_ = false;
            machine.restart();
        }
        return play_.finished() ? State::finished : State::playing;
    }
    unchanged_ = screen == last_screen_ ? unchanged_ + 1 : 0;
    last_screen_ = std::move(screen);
    // A blocking wait would never end without a key, so it stops at once. Polls get patience: a
    // new screen counts 0 and each repeat adds 1, so the 42nd poll in a row of one screen reaches
    // 41 and stops.
    if (blocking || unchanged_ > 40) {
        failure_ = "the installation stopped at this screen:\n" + screen_for_message(last_screen_);
        return State::stopped;
    }
    return State::waiting;
}

}  // namespace slotdisk::app
