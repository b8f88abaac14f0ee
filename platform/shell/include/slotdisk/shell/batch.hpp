#pragma once
// The batch engine: reads a batch file line by line, substitutes %0-%9 and
// %NAME%, echoes lines while ECHO is on, and handles what only makes sense in
// a batch (labels, GOTO, SHIFT, IF, ECHO ON/OFF, chaining). Everything else
// goes to the host, which runs it as the command processor would a typed
// line. The host is an interface so the engine is tested without a PC.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::shell {

// A batch file to run: its path and its words, %0 (the name as typed) first.
struct BatchCall {
    std::string path;
    std::vector<std::string> args;
    friend bool operator==(const BatchCall&, const BatchCall&) = default;
};

// The lines of one batch file.
class BatchFile {
public:
    virtual ~BatchFile() = default;
    // The next line without its line end; nullopt at the end of the file.
    virtual std::optional<std::string> next_line() = 0;
    // Back to the first line (GOTO searches from the top).
    virtual void rewind() = 0;
};

class BatchHost {
public:
    virtual ~BatchHost() = default;
    // nullptr when the file cannot be read (the host says why).
    virtual std::unique_ptr<BatchFile> open_batch(const BatchCall& call) = 0;
    // Runs one command line. When the line names a batch file it is not run:
    // the call comes back and the engine goes on in that file (chaining).
    virtual std::optional<BatchCall> run(std::string_view line) = 0;
    virtual int errorlevel() = 0;
    virtual bool exists(std::string_view file) = 0;
    virtual std::optional<std::string> getenv(std::string_view name) = 0;
    virtual std::string prompt() = 0;
    // Standard output.
    virtual void write(std::string_view text) = 0;
};

// An IF line's condition, decided: whether it holds and the command after it.
struct IfOutcome {
    bool holds = false;
    std::string_view command;
};
// `args` is what follows IF: [NOT] ERRORLEVEL n | [NOT] EXIST file | [NOT] a==b, then
// a command. nullopt for a syntax error.
std::optional<IfOutcome> evaluate_if(std::string_view args, BatchHost& host);

class BatchEngine {
public:
    explicit BatchEngine(BatchHost& host) : host_(host) {}

    // Runs the batch file (and those it chains to) to the end.
    void run(BatchCall call);
    bool echo() const { return echo_; }
    // %0-%9 and %NAME% replaced, %% made %.
    std::string substitute(std::string_view line) const;

private:
    void execute(std::string_view line);
    void go_to(std::string_view label);
    void start(BatchCall call);

    BatchHost& host_;
    std::unique_ptr<BatchFile> file_;
    std::vector<std::string> args_;
    std::size_t shift_ = 0;
    bool echo_ = true;
    unsigned generation_ = 0;  // changes when a GOTO or a chain moves the reading position
};

}  // namespace slotdisk::shell
