/*
 * Reads command lines, from the keyboard, a batch file or the /C tail, and carries them out as
 * drive changes, built-in commands, batch files or programs. A line passes through run, which
 * handles breaks inside a batch, to run_line, which picks the kind of command. A batch file is not
 * run there but handed back as a BatchCall, which the caller starts. Redirection swaps the
 * standard handles before a command, and restore_handles must put them back afterwards, also when
 * an exception cut the command short. The saved handles, the current batch engine and the
 * errorlevel are the state these steps share.
 */
#include "shell.hpp"

#include <array>
#include <cctype>

namespace slotdisk::shell {
namespace {

constexpr std::uint8_t ctrl_z = 0x1A;
constexpr std::size_t max_line = 127;  // what DOS keeps of a typed or batch line
// Hidden, system and read-only programs can be started by name, though DIR does not ask for hidden
// or system files.
constexpr std::uint8_t program_search_attributes = dos::attr::read_only | dos::attr::hidden | dos::attr::system;
// The order is the precedence within one directory: FOO.COM is taken before FOO.EXE, and that
// before FOO.BAT.
constexpr std::array<std::string_view, 3> program_extensions = {"COM", "EXE", "BAT"};

// A batch file read as DOS reads it: opened again for every line at the
// offset where the last line ended, so a file changed or deleted meanwhile
// is seen as it is now.
class DosBatchFile final : public BatchFile {
public:
    DosBatchFile(Shell& shell, dos::Process& dos, std::string path) : shell_(shell), dos_(dos), path_(std::move(path)) {}

    // Returns one line without its line end, or nothing at the end of the file or when it cannot
    // be opened. A blank line comes back as an empty string, so callers must not take it for the
    // end.
    std::optional<std::string> next_line() override {
        const auto handle = dos_.open(path_, 0);
        if (!handle) {
            shell_.write(std::string(text(Msg::batch_file_missing)) + "\r\n");
            return std::nullopt;
        }
        std::string line;
        // Counts bytes of the file, not characters kept: line ends and dropped characters are
        // included, since the next call seeks by this number.
        std::uint32_t consumed = 0;
        bool ended = false, any = false;
        std::array<std::uint8_t, 128> buffer{};
        if (dos_.seek(*handle, std::int32_t(offset_), dos::Origin::begin)) {
            while (!ended) {
                const auto n = dos_.read(*handle, buffer);
                if (!n || *n == 0) break;
                // Tells a blank line from the end of the file: both leave line empty, but only the
                // first has read something.
                any = true;
                std::size_t i = 0;
                for (; i < *n; ++i) {
                    const auto c = buffer[i];
                    if (c == '\r' || c == '\n') {
                        ended = true;
                        ++i;
                        if (c == '\r') {
                            if (i < *n) {
                                if (buffer[i] == '\n') ++i;
                            } else {
                                // The carriage return was the last byte of the buffer, so its line
                                // feed has to be fetched separately. With 127 characters and a
                                // carriage return, the 128 bytes are used up and the line feed
                                // makes 129. Any other byte is not counted and is read again as
                                // the start of the next line.
                                std::array<std::uint8_t, 1> next{};
                                const auto m = dos_.read(*handle, next);
                                if (m && *m == 1 && next[0] == '\n') ++consumed;
                            }
                        }
                        break;
                    }
                    // Characters beyond the limit are dropped but still counted in consumed, so an
                    // overlong line does not spill over into the next one.
                    if (line.size() < max_line) line.push_back(char(c));
                }
                consumed += std::uint32_t(i);
            }
        }
        (void)dos_.close(*handle);
        if (!any) return std::nullopt;
        offset_ += consumed;
        return line;
    }

    void rewind() override { offset_ = 0; }

private:
    Shell& shell_;
    dos::Process& dos_;
    std::string path_;
    // Byte position of the next line; rewind sets it to 0 so that reading starts over.
    std::uint32_t offset_ = 0;
};

// The words a batch file gets as %1-%9: switches stay with their word.
std::vector<std::string> batch_words(std::string_view tail) {
    std::vector<std::string> words;
    std::string word;
    for (char c : tail) {
        if (is_separator(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no defined content, so it is cleared before the next word is
            // collected.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Where "/C" starts in a tail, as a switch of its own.
std::optional<std::size_t> find_c_switch(std::string_view tail, char switch_char) {
    // Written as i + 1 < size so that a tail of zero or one character skips the loop instead of
    // wrapping around, and so that tail[i + 1] can be read. Both the configured switch character
    // and '/' are accepted, but only at the start or after a separator: the "/c" in "x/c" does not
    // count.
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        if ((tail[i] == switch_char || tail[i] == '/') && (tail[i + 1] == 'C' || tail[i + 1] == 'c') &&
            (i == 0 || is_separator(tail[i - 1])))
            return i;
    }
    return std::nullopt;
}

// Same matching rule as for /C. Only asked when no /C was found, as a single command never makes
// the shell permanent.
bool has_p_switch(std::string_view tail, char switch_char) {
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        if ((tail[i] == switch_char || tail[i] == '/') && (tail[i + 1] == 'P' || tail[i + 1] == 'p') &&
            (i == 0 || is_separator(tail[i - 1])))
            return true;
    }
    return false;
}

}  // namespace

// --- Invocation ---------------------------------------------------------------

std::vector<std::string_view> Invocation::arguments() const {
    // The result points into words and is usable only while this Invocation and its words stay
    // unchanged. front() relies on there being no empty word in the list.
    std::vector<std::string_view> out;
    for (const auto& w : words)
        if (w.front() != '/') out.push_back(w);
    return out;
}

// The letter must be given in upper case, as only the typed one is converted. The word has to be
// exactly two characters long, so "/w" matches 'W' but "/WP" does not.
bool Invocation::has_switch(char letter) const {
    for (const auto& w : words)
        if (w.size() == 2 && w[0] == '/' && std::toupper(static_cast<unsigned char>(w[1])) == letter) return true;
    return false;
}

// --- the program --------------------------------------------------------------

Shell::Shell(dos::Process& process, const ShellConfig& config) : process_(process), dos_(process), config_(config) {}

// With /C one command is run and the shell ends; otherwise it prompts until told to stop.
// ShellExit can come from any depth, so the redirected handles are restored here before leaving.
// The exit code is the low byte of the errorlevel.
int Shell::main() {
    const std::string tail = process_.command_tail();
    try {
        if (const auto c = find_c_switch(tail, dos_.switch_char())) {
            // Skips the two characters of the switch: with " /C DIR" the switch is at 1, and "
            // DIR" is run.
            execute(std::string_view(tail).substr(*c + 2));
            return errorlevel_ & 0xFF;
        }
        permanent_ = has_p_switch(tail, dos_.switch_char());
        return interactive();
    } catch (const ShellExit&) {
        restore_handles();
        return errorlevel_ & 0xFF;
    }
}

int Shell::interactive() {
    // AUTOEXEC.BAT belongs to a permanent shell only; it is looked for in the root of the drive
    // that is current at the start.
    if (permanent_) {
        const int boot_drive = dos_.current_drive();
        const std::string autoexec = std::string{char('A' + boot_drive)} + ":\\AUTOEXEC.BAT";
        try {
            if (exists(autoexec)) {
                blank_before_prompt_ = true;
                run_batch(BatchCall{autoexec, {"AUTOEXEC"}});
            }
        } catch (const dos::ProgramExit& e) {
            // The exception carries the PSP of the program that is ending. One meant for another
            // process must travel on; only our own is absorbed, and then the prompt loop starts.
            if (e.psp != process_.psp()) throw;
            restore_handles();
        }
    }
    for (;;) {
        try {
            // Puts an empty line between the output of a command and the next prompt. The flag is
            // cleared before reading, so pressing Enter alone adds no further gap.
            if (blank_before_prompt_) write("\r\n");
            blank_before_prompt_ = false;
            if (echo_) write(prompt());
            const std::string line = dos_.read_line(max_line, last_line_);
            last_line_ = line;
            write("\n");
            if (trim(line).empty()) {
                // An empty line may also be redirected input that has run out. Without this test
                // the loop would print prompts for ever.
                if (input_exhausted()) return errorlevel_ & 0xFF;
                continue;
            }
            execute(line);
            blank_before_prompt_ = true;
        } catch (const dos::ProgramExit& e) {
            // Our own end (CTRL-C, Abort at a disk error) ends the command, not the shell.
            if (e.psp != process_.psp()) throw;
            // The exception skipped the usual restore after the command, so the prompt would
            // otherwise go on using the redirected files.
            restore_handles();
            blank_before_prompt_ = true;
        }
    }
}

// run only names a batch file to start next; the engine is started here, after the handling of the
// line itself is over.
void Shell::execute(std::string_view line) {
    if (auto chain = run(line)) run_batch(std::move(*chain));
}

void Shell::run_batch(BatchCall call) {
    BatchEngine engine(*this);
    // Puts the previous engine back in batch_ when this one is done, by return or by exception.
    // Batches can nest, for example inside a pipeline, and a pointer left behind would refer to a
    // destroyed engine.
    struct Running {
        BatchEngine*& slot;
        BatchEngine* before;
        ~Running() { slot = before; }
    } running{batch_, batch_};
    // Set only after the old value is stored in running, or that value would be lost.
    batch_ = &engine;
    engine.run(std::move(call));
}

std::optional<BatchCall> Shell::run(std::string_view line) {
    // Outside a batch file there is nothing to terminate, so a break goes straight to the handler
    // in interactive.
    if (!batch_) return run_line(line);
    // Cleared first, so that a break in an earlier program is not counted against this line.
    child_broken_ = false;
    try {
        auto chain = run_line(line);
        // The question comes only when the started program ended by a break. The answer N lets the
        // batch continue with the result of this line.
        if (!child_broken_ || !batch_ends_at_break()) return chain;
    } catch (const dos::ProgramExit& e) {
        // Only our own end by CTRL-C leads to the question. Another process's end, or ours for
        // another reason such as Abort, is passed on unchanged.
        if (e.psp != process_.psp() || e.type != dos::ExitType::control_c) throw;
        restore_handles();
        if (!batch_ends_at_break()) return std::nullopt;
    }
    // Unwinds every batch file to the prompt, as our own CTRL-BREAK does.
    throw dos::ProgramExit{process_.psp(), 0, dos::ExitType::control_c};
}

// A CTRL-BREAK in a batch file: the user decides whether the rest runs.
bool Shell::batch_ends_at_break() {
    // Asks again until Y or N is pressed. read_key does not echo, so the accepted key is written
    // by hand, in the case it was typed.
    for (;;) {
        write(text(Msg::terminate_batch));
        const std::uint8_t c = dos_.read_key();
        const char answer = char(std::toupper(c));
        if (answer == 'Y' || answer == 'N') {
            write(std::string{char(c)} + "\r\n");
            return answer == 'Y';
        }
        write("\r\n");
    }
}

std::optional<BatchCall> Shell::run_line(std::string_view line) {
    // A pipeline is taken apart before any parsing, because each stage has its own command, tail
    // and redirections and comes back here as a line of its own.
    if (line.find('|') != std::string_view::npos) {
        run_pipeline(line);
        return std::nullopt;
    }
    auto parsed = parse_command_line(line);
    if (!parsed) {
        say(Msg::syntax_error);
        return std::nullopt;
    }
    const std::string& word = parsed->command;
    if (word.empty()) return std::nullopt;

    // Only a letter and a colon with nothing behind it is a drive change.
    if (word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0])) &&
        trim(parsed->tail).empty()) {
        change_drive(word);
        return std::nullopt;
    }

    // "cd\dos", "echo." and the like: the name ends where a path would start.
    const Builtin* builtin = find_builtin(word);
    std::string tail = parsed->tail;
    // Tried only if the whole word is no command. For "cd\dos" the cut is at 2: "cd" is found and
    // "\dos" goes in front of the tail. A word with a colon is left alone as a path, and a cut at
    // 0 would leave no name.
    if (!builtin && word.find(':') == std::string::npos) {
        const auto cut = word.find_first_of("\\.");
        if (cut != std::string::npos && cut > 0) {
            builtin = find_builtin(std::string_view(word).substr(0, cut));
            if (builtin) tail = word.substr(cut) + tail;
        }
    }

    if (builtin) {
        // redirect has already reported the failure and undone its changes, so the command is
        // simply not run.
        if (!redirect(*parsed)) return std::nullopt;
        Invocation invocation{std::string(builtin->name), tail, split_words(tail, dos_.switch_char()), {}};
        (this->*builtin->handler)(invocation);
        // Done before the chain is handed back, so a batch file started by the command runs with
        // the normal handles.
        restore_handles();
        return std::move(invocation.chain);
    }

    // The program is looked up before redirecting, so a mistyped command does not create or empty
    // the output file.
    const auto program = find_program(word);
    if (!program) {
        say(Msg::bad_command);
        return std::nullopt;
    }
    if (iequals(split_name(split_path(*program).leaf).ext, "BAT")) {
        // Kept with its drive and directory, so a CD in the batch does not lose it.
        BatchCall call{canonical(*program).value_or(*program), {word}};
        for (auto& w : batch_words(tail)) call.args.push_back(std::move(w));
        return call;
    }
    if (!redirect(*parsed)) return std::nullopt;
    run_program(*program, tail);
    restore_handles();
    return std::nullopt;
}

// "a | b | c" as DOS 3 does it: one command after the other, each one's
// output kept in a file in the root of the current drive for the next.
void Shell::run_pipeline(std::string_view line) {
    // The stages are views into the caller's line and get copied into command before the
    // redirections are added.
    std::vector<std::string_view> stages;
    while (true) {
        const auto cut = line.find('|');
        stages.push_back(line.substr(0, cut));
        if (cut == std::string_view::npos) break;
        line.remove_prefix(cut + 1);
    }
    // All stages are checked before the first one runs, so "dir | | more" fails without doing
    // anything.
    for (const auto stage : stages) {
        if (trim(stage).empty()) return say(Msg::syntax_error);
    }
    // Fixed once for the whole pipeline, so a stage that changes the drive does not separate
    // writer and reader.
    const std::string root = std::string{char('A' + dos_.current_drive())} + ":\\";
    const std::array<std::string, 2> files = {root + "%PIPE1.$$$", root + "%PIPE2.$$$"};
    // Two files taken in turn are enough, as a stage reads one and writes the other. In "a | b |
    // c", a writes PIPE1, b reads PIPE1 and writes PIPE2, and c reads PIPE2. A fourth stage would
    // read PIPE1 again, rewritten by c.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        std::string command(stages[i]);
        if (i > 0) command += "<" + files[(i - 1) % 2];
        if (i + 1 < stages.size()) command += ">" + files[i % 2];
        // A batch file in a pipe runs to its end before the next stage starts.
        if (auto chain = run(command)) run_batch(std::move(*chain));
    }
    // With two stages PIPE2 was never made, so the result of the removal is ignored.
    for (const auto& f : files) (void)dos_.remove(f);
}

// Expects a letter as the first character, which run_line has checked; A becomes 0.
bool Shell::change_drive(std::string_view word) {
    const int drive = std::toupper(static_cast<unsigned char>(word[0])) - 'A';
    if (dos_.select_drive(drive)) return true;
    say(Msg::invalid_drive);
    return false;
}

// --- redirection ----------------------------------------------------------------

bool Shell::redirect(const CommandLine& line) {
    // Collects copies of the original standard handles. They go on the stack saved_ so that
    // restore_handles can undo this call; a side that was not redirected stays empty.
    SavedHandles saved;
    if (line.input) {
        const auto handle = dos_.open(line.input->file, 0);
        if (!handle) {
            say(Msg::file_not_found);
            return false;
        }
        // The copy keeps the original input open while dup2 puts the file in its place. The file's
        // own handle is then no longer needed, as standard input refers to the same open file.
        if (auto copy = dos_.dup(dos::Process::stdin_handle)) saved.input = *copy;
        (void)dos_.dup2(*handle, dos::Process::stdin_handle);
        (void)dos_.close(*handle);
    }
    if (line.output) {
        const std::string& file = line.output->file;
        dos::DosResult<std::uint16_t> handle = dos::DosError::file_not_found;
        if (line.output->kind == Redirection::Kind::append) {
            // Mode 2, reading and writing, since the last byte has to be read before anything is
            // appended.
            handle = dos_.open(file, 2);
            if (handle) {
                const auto info = dos_.device_info(*handle);
                const bool device = info && (*info & 0x80);
                // Append over a closing Ctrl-Z, as DOS does.
                if (!device) {
                    const auto size = dos_.seek(*handle, 0, dos::Origin::end);
                    std::array<std::uint8_t, 1> last{};
                    // An empty file has no last byte to look at. With 10 bytes and a Ctrl-Z at the
                    // end, writing starts at offset 9, over it; otherwise at 10. The second seek
                    // is needed in both cases because the read has moved the position.
                    if (size && *size > 0 && dos_.seek(*handle, -1, dos::Origin::end)) {
                        const auto n = dos_.read(*handle, last);
                        (void)dos_.seek(*handle, n && *n == 1 && last[0] == ctrl_z ? -1 : 0, dos::Origin::end);
                    }
                }
            }
        }
        // Only a file that is not there is made anew: after a disk error
        // (answered Fail) creating it would cut the existing file to nothing.
        if (!handle && handle.error() == dos::DosError::file_not_found) handle = dos_.create(file);
        if (!handle) {
            // Input may already have been redirected, so the entry is pushed and undone at once to
            // give the original input back.
            saved_.push_back(saved);
            restore_handles();
            say(Msg::file_creation_error);
            return false;
        }
        if (auto copy = dos_.dup(dos::Process::stdout_handle)) saved.output = *copy;
        (void)dos_.dup2(*handle, dos::Process::stdout_handle);
        (void)dos_.close(*handle);
    }
    saved_.push_back(saved);
    return true;
}

void Shell::restore_handles() {
    // Undoes the redirections last one first, so the oldest saved handles win. With nothing saved
    // it does nothing, which is why the exception handlers can call it without knowing how far a
    // command got.
    while (!saved_.empty()) {
        const SavedHandles saved = saved_.back();
        saved_.pop_back();
        if (saved.output) {
            (void)dos_.dup2(*saved.output, dos::Process::stdout_handle);
            (void)dos_.close(*saved.output);
        }
        if (saved.input) {
            (void)dos_.dup2(*saved.input, dos::Process::stdin_handle);
            (void)dos_.close(*saved.input);
        }
    }
}

// --- programs -----------------------------------------------------------------

std::optional<std::string> Shell::find_program(std::string_view word) {
    const PathParts parts = split_path(word);
    if (parts.leaf.empty() || has_wildcards(parts.leaf)) return std::nullopt;
    const NameParts name = split_name(parts.leaf);
    if (name.name.empty()) return std::nullopt;
    std::vector<std::string_view> extensions;
    // A typed extension narrows the search to itself: "foo" tries all three, "foo.exe" only EXE,
    // and "foo.txt" none, so such a file is never started.
    for (auto ext : program_extensions)
        if (name.ext.empty() || iequals(name.ext, ext)) extensions.push_back(ext);
    if (extensions.empty()) return std::nullopt;

    // The typed directory comes first; an empty prefix means the current one. PATH is used only
    // for a bare name, never for one with a drive or directory.
    std::vector<std::string> directories{parts.prefix()};
    if (parts.drive.empty() && parts.directory.empty()) {
        const std::string path = getenv("PATH").value_or("");
        std::string_view rest = path;
        while (!rest.empty()) {
            const auto cut = rest.find(';');
            std::string dir(trim(rest.substr(0, cut)));
            rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
            if (dir.empty()) continue;
            // Adds the separator that joins the directory to the name: "C:\DOS" becomes "C:\DOS\",
            // while "C:" stays as it is and means the current directory of that drive.
            if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
            directories.push_back(std::move(dir));
        }
    }
    // Directories are the outer loop, so FOO.BAT in the current directory wins over FOO.COM
    // further along PATH.
    for (const auto& dir : directories) {
        for (auto ext : extensions) {
            auto found = dos_.find_all(dir + name.name + "." + std::string(ext), program_search_attributes);
            if (found && !found->empty()) return upper(dir + found->front().name);
        }
    }
    return std::nullopt;
}

void Shell::run_program(const std::string& path, std::string_view tail) {
    const auto done = dos_.exec(path, tail);
    if (!done) {
        // Here the program could not be started; errorlevel_ keeps the value of the last one that
        // ran.
        switch (done.error()) {
            case dos::DosError::file_not_found:
            case dos::DosError::path_not_found: say(Msg::bad_command); break;
            case dos::DosError::insufficient_memory: say(Msg::program_too_big); break;
            default: say(Msg::exec_failure); break;
        }
        return;
    }
    // The low byte is the program's exit code and the high byte says how it ended: 0x0003 is a
    // normal end with errorlevel 3. run reads child_broken_ to decide whether to ask about the
    // batch file.
    const std::uint16_t exit = *done;
    errorlevel_ = exit & 0xFF;
    child_broken_ = (exit >> 8) == std::uint16_t(dos::ExitType::control_c);
    if (config_.on_errorlevel) config_.on_errorlevel(errorlevel_);
}

// --- the batch host -------------------------------------------------------------

std::unique_ptr<BatchFile> Shell::open_batch(const BatchCall& call) {
    return std::make_unique<DosBatchFile>(*this, dos_, call.path);
}

bool Shell::exists(std::string_view file) {
    // Attribute 0 leaves out directories, hidden files and system files, so these do not count as
    // existing.
    auto found = dos_.find_all(file, 0);
    return found && !found->empty();
}

std::optional<std::string> Shell::getenv(std::string_view name) { return process_.getenv(name); }

std::string Shell::prompt() {
    const std::string format = getenv("PROMPT").value_or("$n$g");
    const char drive = char('A' + dos_.current_drive());
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '$' as the last character has no code behind it and is shown as itself. A '$' with an
        // unknown letter shows nothing.
        if (format[i] != '$' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        switch (std::tolower(static_cast<unsigned char>(format[++i]))) {
            case 'p': {
                out += drive;
                // DOS gives the directory without its leading backslash, so it is added here:
                // drive C in DOS shows as "C:\DOS", and the root as "C:\".
                out += ":\\";
                if (auto dir = dos_.current_directory(0)) out += *dir;
                break;
            }
            case 'n': out += drive; break;
            case 'g': out += '>'; break;
            case 'l': out += '<'; break;
            case 'b': out += '|'; break;
            case 'q': out += '='; break;
            case '$': out += '$'; break;
            case '_': out += "\r\n"; break;
            case 'e': out += '\x1B'; break;
            case 'h': out += '\b'; break;
            case 'v': out += config_.version_text; break;
            default: break;
        }
    }
    return out;
}

void Shell::write(std::string_view text) { (void)dos_.write(dos::Process::stdout_handle, text); }

// --- helpers ------------------------------------------------------------------

void Shell::say(Msg m) { write(std::string(text(m)) + "\r\n"); }

// Gives the full path, or nothing if the drive letter is out of range or its directory cannot be
// read. Each drive has its own current directory, so the one of the drive named in the path is
// used.
std::optional<std::string> Shell::canonical(std::string_view path) {
    int drive = dos_.current_drive();
    if (path.size() >= 2 && path[1] == ':') drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    if (drive < 0 || drive >= 26) return std::nullopt;
    const auto cwd = dos_.current_directory(drive + 1);
    if (!cwd) return std::nullopt;
    return full_path(char('A' + drive), *cwd, path);
}

bool Shell::is_directory(std::string_view path) {
    const auto full = canonical(path);
    if (!full) return false;
    // Three characters can only be a root, which has no directory entry whose attributes could be
    // asked for.
    if (full->size() == 3) return true;  // "A:\"
    const auto attributes = dos_.attributes(*full);
    return attributes && (*attributes & dos::attr::directory);
}

// Turns a drive or directory into a pattern for all its files and returns anything else unchanged.
// COPY and DIR compare the result with the argument to see which case it was, so a plain name must
// not be altered here.
std::string Shell::as_pattern(std::string_view given) {
    std::string s(given);
    if (s.empty()) return "*.*";
    const char last = s.back();
    if (last == ':' || last == '\\' || last == '/') return s + "*.*";
    if (!has_wildcards(s) && is_directory(s)) return s + "\\*.*";
    return s;
}

std::string Shell::volume_line(int drive) {
    std::string line = " Volume in drive ";
    line += char('A' + drive);
    auto found = dos_.find_all(std::string{char('A' + drive)} + ":\\*.*", dos::attr::volume_label);
    if (found) {
        for (const auto& f : *found) {
            // Entries without the label attribute are skipped, so that an ordinary file name is
            // never shown as the label.
            if (!(f.attributes & dos::attr::volume_label)) continue;
            std::string label;
            // The label comes back in the form of a file name with a dot after eight characters,
            // so "MYDISK12.345" is shown as "MYDISK12345".
            for (char c : f.name)
                if (c != '.') label.push_back(c);
            return line + " is " + label;
        }
    }
    return line + " has no label";
}

bool Shell::input_exhausted() {
    // Standard input from a file that has run out: nothing more will come.
    const auto info = dos_.device_info(dos::Process::stdin_handle);
    // A device such as the keyboard can always deliver more, so only a file can be exhausted. If
    // the query fails, the shell also goes on prompting.
    if (!info || (*info & 0x80)) return false;
    Regs r;
    // Function 0Bh, the input status: AL is 0 when no character is waiting, which for a file means
    // that its end is reached.
    r.ax = 0x0B00;
    return dos_.int21(r).al() == 0;
}

void Shell::pause() {
    write(text(Msg::strike_a_key));
    // Only the key press matters; which key it was is ignored.
    dos_.read_key();
    write("\r\n");
}

// --- registration -----------------------------------------------------------------

void register_command_processor(dos::ProgramRegistry& registry, ShellConfig config) {
    // The configuration is moved into the registered function, which builds a new Shell for each
    // start, so nested command processors share no state through it. The result of main is handed
    // back to the caller.
    registry.add("COMMAND", [config = std::move(config)](dos::Process& process) {
        Shell shell(process, config);
        return shell.main();
    });
}

}  // namespace slotdisk::shell
