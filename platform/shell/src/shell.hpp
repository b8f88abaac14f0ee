#pragma once
// One running command processor: its state, the line runner, the built-in
// commands (one table, builtins.cpp) and the batch host the engine talks to.

#include "slotdisk/dos/dos.hpp"
#include "messages.hpp"
#include "slotdisk/shell/batch.hpp"
#include "slotdisk/shell/command_line.hpp"
#include "slotdisk/shell/shell.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::shell {

class Shell;

// What a built-in command is given.
struct Invocation {
    std::string name;                // upper case
    std::string tail;                // as typed after the name, redirections removed
    std::vector<std::string> words;  // the tail's words, switches apart
    std::optional<BatchCall> chain;  // IF may name a batch file
    // The words that are not switches.
    std::vector<std::string_view> arguments() const;
    bool has_switch(char letter) const;
};

using Handler = void (Shell::*)(Invocation&);

struct Builtin {
    std::string_view name;
    Handler handler;
    std::string_view help;
};

// EXIT in a command processor that is not the permanent one: unwinds to its main().
struct ShellExit {};

class Shell final : public BatchHost {
public:
    Shell(dos::Process& process, const ShellConfig& config);

    // The program: /C runs one line; /P makes the permanent shell (AUTOEXEC.BAT,
    // EXIT ignored); anything else a secondary one that EXIT ends.
    int main();

    static std::span<const Builtin> builtins();
    static const Builtin* find_builtin(std::string_view name);

    // --- BatchHost ---
    std::unique_ptr<BatchFile> open_batch(const BatchCall& call) override;
    std::optional<BatchCall> run(std::string_view line) override;
    int errorlevel() override { return errorlevel_; }
    bool exists(std::string_view file) override;
    std::optional<std::string> getenv(std::string_view name) override;
    std::string prompt() override;
    void write(std::string_view text) override;

private:
    struct SavedHandles {
        std::optional<std::uint16_t> input, output;
    };

    int interactive();
    bool input_exhausted();
    void execute(std::string_view line);
    std::optional<BatchCall> run_line(std::string_view line);
    bool batch_ends_at_break();
    void run_batch(BatchCall call);
    void run_pipeline(std::string_view line);
    bool redirect(const CommandLine& line);
    void restore_handles();
    std::optional<std::string> find_program(std::string_view word);
    void run_program(const std::string& path, std::string_view tail);
    bool change_drive(std::string_view word);

    // --- helpers for the commands ---
    void say(Msg m);
    // The canonical "A:\DIR\NAME" of a path; nullopt for a bad drive or path.
    std::optional<std::string> canonical(std::string_view path);
    bool is_directory(std::string_view path);
    // A file or directory argument made a search pattern ("A:" -> "A:*.*", "SUB" -> "SUB\*.*").
    std::string as_pattern(std::string_view given);
    std::string volume_line(int drive);
    void pause();
    // DATE and TIME: `given`, else what is typed at `question`, until `accept`
    // takes it or an empty line keeps the clock as it is.
    void ask_until_accepted(std::string_view given, std::string_view question, Msg invalid,
                            const std::function<bool(std::string_view)>& accept);

    // --- built-in commands (builtins.cpp, file_commands.cpp) ---
    void cmd_cd(Invocation&);
    void cmd_cls(Invocation&);
    void cmd_copy(Invocation&);
    void cmd_date(Invocation&);
    void cmd_del(Invocation&);
    void cmd_dir(Invocation&);
    void cmd_echo(Invocation&);
    void cmd_help(Invocation&);
    void cmd_if(Invocation&);
    void cmd_md(Invocation&);
    void cmd_nothing(Invocation&);
    void cmd_exit(Invocation&);
    void cmd_path(Invocation&);
    void cmd_pause(Invocation&);
    void cmd_prompt(Invocation&);
    void cmd_rd(Invocation&);
    void cmd_ren(Invocation&);
    void cmd_set(Invocation&);
    void cmd_time(Invocation&);
    void cmd_type(Invocation&);
    void cmd_ver(Invocation&);
    void cmd_vol(Invocation&);

    // COPY's work on one file; false when the copy must stop (disk full).
    bool copy_file(const std::string& from, const std::string& to, bool append, bool& copied);

    dos::Process& process_;
    dos::Process& dos_;  // every DOS call goes through it
    const ShellConfig& config_;
    int errorlevel_ = 0;
    bool permanent_ = false;
    bool echo_ = true;               // at the prompt; a batch file keeps its own
    std::string last_line_;  // what F1 and F3 copy from at the prompt
    bool blank_before_prompt_ = false;
    BatchEngine* batch_ = nullptr;   // the batch file running, if any
    bool child_broken_ = false;      // the last program ended by CTRL-BREAK
    std::vector<SavedHandles> saved_;
};

}  // namespace slotdisk::shell
