#pragma once
// What a user does at each screen of an installation: the command at the
// DOS prompt, ENTER at the boxes, the blank diskette and the DOS diskette
// when asked, and the restart with drive A open at the end. The installer's
// screens decide; each step comes once, in order.

#include "slotdisk/bios/pc.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::app {

struct InstallOptions {
    char letter = 'C';       // the card's drive
    bool reinstall = false;  // REINSTAL from the reinstallation diskette
    bool debug = false;
    bool boot_check = true;  // restart at the end and wait for the menu
};

// One thing to do at a key wait.
struct InstallStep {
    std::string keys = {};                   // typed, in order
    std::optional<std::string> insert = {};  // a diskette image into drive A first
    bool eject = false;                      // drive A left open
    bool restart = false;                    // CTRL-ALT-DEL after the keys
    std::string progress = {};               // a line for the user, or empty
};

// What a user does at the screens of one run.
class UserPlay {
public:
    virtual ~UserPlay() = default;
    // The step for a key wait at this screen (25 lines of text); nullopt
    // when the screen asks for nothing this play knows.
    virtual std::optional<InstallStep> next(std::string_view screen) = 0;
    virtual bool finished() const = 0;
};

// A screen's text without the empty lines at its foot, for a message.
std::string screen_for_message(std::string screen);

// The last line with text ends in the prompt "A>".
bool at_a_prompt(std::string_view screen);

class InstallPlay final : public UserPlay {
public:
    explicit InstallPlay(InstallOptions options) : options_(options) {}

    std::optional<InstallStep> next(std::string_view screen) override;
    // The step next() would give at this screen, without taking it.
    std::optional<InstallStep> peek(std::string_view screen) const { return step_at(screen).step; }
    bool finished() const override { return stage_ == Stage::finished; }
    // The completion box was seen: what follows is the card's own boot.
    bool completed() const { return stage_ == Stage::menu || stage_ == Stage::finished; }
    // What the user typed at the prompt.
    std::string command() const;

private:
    enum class Stage { prompt, welcome, blank_diskette, dos_diskette, notice_or_end, menu, finished };
    struct Move {
        std::optional<InstallStep> step;
        Stage then;
    };
    Move step_at(std::string_view screen) const;
    InstallOptions options_;
    Stage stage_ = Stage::prompt;
};

// Carries a play's steps out on a PC at its key waits: the diskette swaps,
// the keys (one every `key_gap` of host time, for a person to follow; all
// at once without one) and the restart. A screen that asks for something
// the play does not know, for a while or at a blocking wait, stops it.
class InstallRunner {
public:
    using Progress = std::function<void(const std::string&)>;
    InstallRunner(Pc& pc, UserPlay& play, Progress progress,
                  std::chrono::milliseconds key_gap = std::chrono::milliseconds(0));

    // Told the image file's name after each diskette the play puts in drive A.
    std::function<void(const std::string& image)> on_insert;

    enum class State { playing, waiting, finished, stopped };
    // At a key wait: `playing` when it typed or swapped, `waiting` when the
    // screen asks for nothing yet (or a key is not due), `finished` once the
    // play is done, `stopped` when the run stopped (see failure()).
    State key_wanted(Machine& machine, bool blocking);
    bool finished() const { return play_.finished() && pending_.empty(); }
    // Keys of a step still to be typed.
    bool typing() const { return !pending_.empty() || restart_due_; }
    const std::string& failure() const { return failure_; }

private:
    void feed(Machine& machine);
    Pc& pc_;
    UserPlay& play_;
    Progress progress_;
    std::chrono::milliseconds key_gap_;
    std::chrono::steady_clock::time_point next_key_at_{};
    std::deque<Keystroke> pending_;
    bool restart_due_ = false;
    std::string last_screen_;
    unsigned unchanged_ = 0;
    std::string failure_;
};

}  // namespace slotdisk::app
