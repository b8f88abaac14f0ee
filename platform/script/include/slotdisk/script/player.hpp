#pragma once
// Plays a script on a PC with no one at the keyboard: the script types, swaps
// diskettes and checks the screen whenever the running program asks for a key.

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/machine/clock.hpp"
#include "slotdisk/machine/frontend.hpp"
#include "slotdisk/script/script.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace slotdisk::script {

// When a wait gives up on a program that never blocks.
struct PlayerLimits {
    // Keyboard polls (each one 55 ms of simulated time) with an unchanged screen.
    unsigned unchanged_polls = 2000;
    // Keyboard polls in all, however busy the screen: about 90 simulated minutes.
    unsigned polls = 100'000;
    // Calls of Frontend::busy with nothing changed: code that runs on and
    // neither draws nor asks for a key.
    unsigned unchanged_busy = 500;
    // Calls of Frontend::busy with nothing changed before a CTRL-BREAK goes
    // to code that runs on: the calls come on the host's clock, so one may
    // land between a prompt drawn and the key wait that follows it.
    unsigned busy_before_break = 2;
};

class ScriptPlayer final : public Frontend {
public:
    // The PC must run on `clock` (the PC owns it; the player sets and
    // advances it).
    ScriptPlayer(Pc& pc, SimulatedClock& clock, Script script, PlayerLimits limits = {});
    ~ScriptPlayer() override;
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // The command processor's ERRORLEVEL, for expect-errorlevel.
    void set_errorlevel_provider(std::function<int()> provider) { errorlevel_ = std::move(provider); }
    // Code that plays its own part before the script starts (an auto-played
    // installation): while it returns true at a key wait, the script waits;
    // restarts and halts before then are the prelude's, not the script's.
    void set_prelude(std::function<bool(Machine&, bool blocking)> prelude) { prelude_ = std::move(prelude); }
    // Code that plays on after the script's last command, at each key wait,
    // until it returns false (an explorer's own checks); then the run ends.
    void set_postlude(std::function<bool(Machine&, bool blocking)> postlude) { postlude_ = std::move(postlude); }
    // Told at every key wait before anything plays (a watcher of the screens).
    std::function<void(Machine&)> on_key_wait;
    // Where run() writes the final screen, whatever the result (--screen): a
    // picture for a name ending in .png, otherwise text. After a failure a
    // text screen gets its picture beside it, the name with ".png" added.
    std::optional<std::filesystem::path> screen_path;

    // Powers the PC on and plays the script: 0 when it ran to its end (or to
    // power-off) with every check met, 1 when something failed.
    int run();
    // Empty, or why the run failed: the script line, the reason and the screen.
    const std::string& failure() const { return failure_; }

    // --- Frontend ----------------------------------------------------------
    void key_wanted(Machine& machine, bool blocking) override;
    void busy(Machine& machine) override;
    void break_check(Machine& machine) override;
    void halted(Machine& machine, const std::string& why) override;
    void restarting(Machine& machine) override;

private:
    // Where the machine is when the script gets control.
    enum class Moment { key_wait, key_poll, halted, restarting };
    // What the script waits for before its next command.
    enum class Waiting { nothing, keys_taken, text, text_gone, restart };
    enum class Next { go_on, yield };
    using Cells = std::array<std::uint8_t, 2 * 80 * 25>;

    void take_power_on_clock();
    void play(Moment moment);
    bool wait_over(Moment moment);
    bool break_due();
    void start_watch();
    bool poll_limit_reached();
    void feed_keys();
    Cells cells() const;
    bool screen_shows(std::string_view pc_text) const;

    Next act(const TypeText& a, Moment m);
    Next act(const PressKey& a, Moment m);
    Next act(const WaitFor& a, Moment m);
    Next act(const Expect& a, Moment m);
    Next act(const ExpectAt& a, Moment m);
    Next act(const ExpectAttr& a, Moment m);
    Next act(const ExpectErrorlevel& a, Moment m);
    Next act(const Insert& a, Moment m);
    Next act(const Eject& a, Moment m);
    Next act(const Protect& a, Moment m);
    Next act(const FailDisk& a, Moment m);
    Next act(const Reset& a, Moment m);
    Next act(const PowerOff& a, Moment m);
    Next act(const WaitRestart& a, Moment m);
    Next act(const SetClock& a, Moment m);
    Next act(const AdvanceClock& a, Moment m);
    Next act(const SaveScreen& a, Moment m);
    Next keys_queued(Moment m);

    [[noreturn]] void fail(const std::string& reason);
    void fail_message(const std::string& reason);
    [[noreturn]] void finish();
    void write_screen(const std::filesystem::path& path) const;
    std::string fitted_drive(int drive);
    disk::DiskImage& failing_disk(int drive);

    Pc& pc_;
    SimulatedClock& clock_;
    Script script_;
    PlayerLimits limits_;
    std::function<int()> errorlevel_;
    std::function<bool(Machine&, bool)> prelude_;
    std::function<bool(Machine&, bool)> postlude_;

    std::size_t next_ = 0;                // the next command to play
    const Command* current_ = nullptr;    // the command being played or waited on
    Waiting waiting_ = Waiting::nothing;
    std::string wait_text_;               // PC bytes
    std::deque<Keystroke> pending_;       // typed keys that did not fit the buffer yet
    bool restart_unclaimed_ = false;      // a restart that no wait-restart has used yet
    std::string halt_reason_;             // why the machine halted; empty while it runs
    bool finished_ = false;
    std::string failure_;

    // Watching a program that does not block.
    Cells last_cells_{};
    unsigned unchanged_polls_ = 0;
    unsigned polls_ = 0;
    Cells last_busy_cells_{};
    unsigned unchanged_busy_ = 0;
    std::size_t last_busy_keys_ = 0;
};

}  // namespace slotdisk::script
