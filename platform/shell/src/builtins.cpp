// The built-in commands other than the file commands, and the one table of all.

#include "date_time_entry.hpp"
#include "shell.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace slotdisk::shell {
namespace {

std::string_view skip_leading(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    return s;
}

bool is_drive_only(std::string_view s) {
    return s.size() == 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

}  // namespace

// Inside a member so the table may name the private handlers.
std::span<const Builtin> Shell::builtins() {
    // Static, since find_builtin hands out pointers into the table and this function a span over
    // it.
    static constexpr std::array table = {
        Builtin{"CD", &Shell::cmd_cd, "Shows or changes the current directory"},
        Builtin{"CHDIR", &Shell::cmd_cd, "Shows or changes the current directory"},
        Builtin{"CLS", &Shell::cmd_cls, "Clears the screen"},
        Builtin{"COPY", &Shell::cmd_copy, "Copies files"},
        Builtin{"DATE", &Shell::cmd_date, "Shows or sets the date"},
        Builtin{"DEL", &Shell::cmd_del, "Deletes files"},
        Builtin{"DIR", &Shell::cmd_dir, "Lists the files of a directory"},
        Builtin{"ECHO", &Shell::cmd_echo, "Shows a message, or turns the echo of batch lines on or off"},
        Builtin{"ERASE", &Shell::cmd_del, "Deletes files"},
        Builtin{"EXIT", &Shell::cmd_exit, "Ends a command processor that is not the permanent one"},
        Builtin{"GOTO", &Shell::cmd_nothing, "Goes on at a label of a batch file"},
        Builtin{"HELP", &Shell::cmd_help, "Lists the built-in commands"},
        Builtin{"IF", &Shell::cmd_if, "Runs a command when a condition holds"},
        Builtin{"MD", &Shell::cmd_md, "Makes a directory"},
        Builtin{"MKDIR", &Shell::cmd_md, "Makes a directory"},
        Builtin{"PATH", &Shell::cmd_path, "Shows or sets the search path for programs"},
        Builtin{"PAUSE", &Shell::cmd_pause, "Waits for a key"},
        Builtin{"PROMPT", &Shell::cmd_prompt, "Sets the prompt"},
        Builtin{"RD", &Shell::cmd_rd, "Removes an empty directory"},
        Builtin{"REM", &Shell::cmd_nothing, "A remark in a batch file"},
        Builtin{"REN", &Shell::cmd_ren, "Renames files"},
        Builtin{"RENAME", &Shell::cmd_ren, "Renames files"},
        Builtin{"RMDIR", &Shell::cmd_rd, "Removes an empty directory"},
        Builtin{"SET", &Shell::cmd_set, "Shows or sets environment variables"},
        Builtin{"SHIFT", &Shell::cmd_nothing, "Shifts the parameters of a batch file"},
        Builtin{"TIME", &Shell::cmd_time, "Shows or sets the time"},
        Builtin{"TYPE", &Shell::cmd_type, "Shows a text file"},
        Builtin{"VER", &Shell::cmd_ver, "Shows the DOS version"},
        Builtin{"VOL", &Shell::cmd_vol, "Shows a disk's volume label"},
    };

    return table;
}

const Builtin* Shell::find_builtin(std::string_view name) {
    for (const auto& b : builtins())
        if (iequals(b.name, name)) return &b;
    return nullptr;
}

// GOTO and SHIFT take effect in BatchEngine::execute before a line gets to this table; reached
// from elsewhere they do nothing, as REM does.
void Shell::cmd_nothing(Invocation&) {}

void Shell::cmd_exit(Invocation&) {
    // Thrown rather than returned, so the handlers and loops in between are left at once; the
    // permanent shell just goes on.
    if (!permanent_) throw ShellExit{};
}

void Shell::cmd_help(Invocation&) {
    for (const auto& b : builtins()) {
        std::string name(b.name);
        name.resize(8, ' ');
        write(name + std::string(b.help) + "\r\n");
    }
}

// With no argument, or a bare drive such as "B:", the directory is shown and nothing changes.
void Shell::cmd_cd(Invocation& inv) {
    const auto args = inv.arguments();
    if (args.empty() || is_drive_only(args[0])) {
        // Drives count from 0 here and from 1 in current_directory: for "B:" `drive` is 1 and the
        // call gets 2.
        const int drive = args.empty() ? dos_.current_drive() : std::toupper(static_cast<unsigned char>(args[0][0])) - 'A';
        const auto dir = dos_.current_directory(drive + 1);
        if (!dir) return say(Msg::invalid_drive);
        return write(std::string{char('A' + drive)} + ":\\" + *dir + "\r\n");
    }
    if (!dos_.change_directory(args[0])) say(Msg::invalid_directory);
}

void Shell::cmd_md(Invocation& inv) {
    const auto args = inv.arguments();
    if (args.empty()) return say(Msg::parameter_missing);
    if (!dos_.make_directory(args[0])) say(Msg::unable_to_create_directory);
}

void Shell::cmd_rd(Invocation& inv) {
    const auto args = inv.arguments();
    if (args.empty()) return say(Msg::parameter_missing);
    if (!dos_.remove_directory(args[0])) say(Msg::invalid_rmdir);
}

void Shell::cmd_cls(Invocation&) {
    blank_before_prompt_ = false;
    // Bit 7 of the word marks a device and bit 1 the console output, so a redirected CLS leaves
    // the screen alone.
    const auto info = dos_.device_info(dos::Process::stdout_handle);
    // Only the console is cleared through the BIOS; a file gets the ANSI sequence.
    if (!info || !(*info & 0x80) || !(*info & 0x02)) return write("\x1B[2J");
    Machine& machine = process_.machine();
    Regs r;
    r.ax = 0x0F00;
    machine.interrupt(0x10, r);
    // Columns and page must be taken before the registers are cleared for the next call. A width
    // of 0 is read as 80, which keeps `columns - 1` from going below zero.
    const std::uint8_t columns = r.ah() ? r.ah() : 80, page = r.bh();
    r = Regs{};
    // A scroll by 0 lines blanks the window from row 0, column 0 to row 24 and the last column; at
    // 80 columns DX is 0x184F. The fill attribute 07h is light grey on black.
    r.ax = 0x0600;
    r.bx = 0x0700;
    r.cx = 0;
    r.dx = std::uint16_t((24 << 8) | (columns - 1));
    machine.interrupt(0x10, r);
    r = Regs{};
    // The scroll leaves the cursor where it was, so it is sent home on the page read above.
    r.ax = 0x0200;
    r.set_bh(page);
    r.dx = 0;
    machine.interrupt(0x10, r);
}

void Shell::cmd_echo(Invocation& inv) {
    std::string_view tail = inv.tail;
    // A lone dot gives an empty line, where a bare ECHO would report the state.
    if (!tail.empty() && tail.front() == '.') return write(std::string(tail.substr(1)) + "\r\n");
    const std::string word = upper(trim(tail));
    if (word.empty()) {
        const bool on = batch_ ? batch_->echo() : echo_;
        return write(on ? "ECHO is on\r\n" : "ECHO is off\r\n");
    }
    if (word == "ON" || word == "OFF") {
        echo_ = word == "ON";
        return;
    }
    // One separator is taken off and the rest kept, so a tail of three blanks and "hi" prints two
    // blanks and "hi".
    if (is_separator(tail.front())) tail.remove_prefix(1);
    write(std::string(tail) + "\r\n");
}

void Shell::cmd_if(Invocation& inv) {
    // The shell is its own BatchHost here. BatchEngine deals with the IF lines of a batch file
    // itself, so this serves those that come by another way.
    const auto outcome = evaluate_if(inv.tail, *this);
    if (!outcome) return say(Msg::syntax_error);
    // A batch file named behind the condition is passed up to the caller in `chain`.
    if (outcome->holds) inv.chain = run(outcome->command);
}

void Shell::cmd_pause(Invocation&) { pause(); }

void Shell::cmd_path(Invocation& inv) {
    // ';' is not skipped, because "PATH ;" is the request for an empty path, while a bare PATH
    // shows the current one.
    const std::string_view value = trim(skip_leading(inv.tail, " \t="));
    if (value.empty()) {
        const auto path = getenv("PATH");
        return write(path ? "PATH=" + *path + "\r\n" : std::string(text(Msg::no_path)) + "\r\n");
    }
    if (!process_.setenv("PATH", value == ";" ? std::string{} : upper(value))) say(Msg::out_of_environment);
}

void Shell::cmd_prompt(Invocation& inv) {
    // Trailing blanks stay, as they are part of the prompt.
    const std::string_view value = skip_leading(inv.tail, " \t=");
    if (!process_.setenv("PROMPT", value)) say(Msg::out_of_environment);
}

void Shell::cmd_set(Invocation& inv) {
    const std::string_view body = trim(inv.tail);
    if (body.empty()) {
        for (const auto& line : process_.environment()) write(line + "\r\n");
        return;
    }
    const auto eq = body.find('=');
    if (eq == std::string_view::npos || trim(body.substr(0, eq)).empty()) return say(Msg::syntax_error);
    // The name is stored in capitals, as BatchEngine::substitute looks it up; the value keeps its
    // case and its leading blanks: "foo = Bar" sets FOO to " Bar".
    if (!process_.setenv(upper(trim(body.substr(0, eq))), body.substr(eq + 1))) say(Msg::out_of_environment);
}

// Tries the command's own argument first and asks when that is empty or refused. The loop ends
// when `accept` agrees or when the user enters nothing, which leaves the setting as it was.
void Shell::ask_until_accepted(std::string_view given, std::string_view question, Msg invalid,
                               const std::function<bool(std::string_view)>& accept) {
    std::string entry(trim(given));
    for (bool typed = false;; typed = true) {
        if (typed || entry.empty()) {
            write(question);
            entry = dos_.read_line(20);
            // DOS echoes Enter as a carriage return alone, so the line feed is added here.
            write("\n");
            if (trim(entry).empty()) return;
        }
        if (accept(entry)) return;
        say(invalid);
    }
}

void Shell::cmd_date(Invocation& inv) {
    if (trim(inv.tail).empty()) write("Current date is " + date_shown(dos_.now()) + "\r\n");
    // The test is false both for text that does not parse and for a date DOS refuses, and either
    // way the question comes again.
    ask_until_accepted(inv.tail, "Enter new date (mm-dd-yy): ", Msg::invalid_date, [&](std::string_view entry) {
        const auto d = parse_date_entry(entry);
        return d && dos_.set_date(d->year, d->month, d->day);
    });
}

void Shell::cmd_time(Invocation& inv) {
    if (trim(inv.tail).empty()) write("Current time is " + time_shown(dos_.now()) + "\r\n");
    ask_until_accepted(inv.tail, "Enter new time: ", Msg::invalid_time, [&](std::string_view entry) {
        const auto t = parse_time_entry(entry);
        return t && dos_.set_time(t->hour, t->minute, t->second, t->hundredths);
    });
}

void Shell::cmd_ver(Invocation&) { write("\r\n" + config_.version_text + "\r\n"); }

void Shell::cmd_vol(Invocation& inv) {
    const auto args = inv.arguments();
    int drive = dos_.current_drive();
    if (!args.empty()) {
        if (!is_drive_only(args[0])) return say(Msg::invalid_drive);
        drive = std::toupper(static_cast<unsigned char>(args[0][0])) - 'A';
        // Asking for the directory is the test that the drive exists.
        if (!dos_.current_directory(drive + 1)) return say(Msg::invalid_drive);
    }
    write("\r\n" + volume_line(drive) + "\r\n");
}

}  // namespace slotdisk::shell
