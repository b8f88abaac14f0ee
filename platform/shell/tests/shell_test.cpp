// COMMAND on the real DOS, on in-memory FAT images.

#include "shell_fixture.hpp"

#include <array>
#include <cctype>
#include <regex>

namespace slotdisk::shell::test {
namespace {

using Shell = ShellFixture;

// --- /C, VER, exit codes ---------------------------------------------------------

TEST_F(Shell, VerPrintsTheVersionBetweenEmptyLines) {
    // Redirected output is compared byte for byte: one empty line, the version text, one line end.
    // Two lines on, the same text is looked for on the screen, the other place a command's output
    // can go.
    EXPECT_EQ(output_of("ver"), "\r\n" + std::string(version_text) + "\r\n");
    EXPECT_EQ(run_c("ver"), 0);
    EXPECT_NE(screen().find(version_text), std::string::npos);
}

TEST_F(Shell, SlashCEndsWithTheProgramsExitCode) {
    // 7 differs from the 0 a plain success gives, so it can only have come from the program. The
    // VER after it must give 0 again, so the 7 does not carry over into the next run.
    install(a(), "SEVEN.COM", "SEVEN", [](dos::Process&) { return 7; });
    EXPECT_EQ(run_c("seven"), 7);
    EXPECT_EQ(run_c("ver"), 0);
}

TEST_F(Shell, ErrorlevelIsReportedToTheObserver) {
    // No program here returns -1, so a callback that was not called can be told from one that was
    // told 0.
    int seen = -1;
    // The registry is emptied first, so the COMMAND put in next, whose callback writes to `seen`,
    // is the only one there.
    config.programs = {};
    register_command_processor(config.programs, ShellConfig{std::string(version_text), [&](int e) { seen = e; }});
    install(a(), "FIVE.COM", "FIVE", [](dos::Process&) { return 5; });
    // VER follows the program on purpose: a built-in that reported its own 0 would overwrite the
    // 5.
    session("five\rver\r");
    EXPECT_EQ(seen, 5);
}

TEST_F(Shell, SwitchInLowerCaseAndNoSpace) {
    dos = std::make_unique<dos::Dos>(pc, config);
    install(a(), "NINE.COM", "NINE", [](dos::Process&) { return 9; });
    dos = std::make_unique<dos::Dos>(pc, config);
    // The tail goes to COMMAND directly. "/cnine" has to be taken apart into the switch "/c" and
    // the line "nine"; a switch matched only in upper case, or only with a blank after it, would
    // not give 9.
    EXPECT_EQ(dos->start("COMMAND", "/cnine"), 9);
}

TEST_F(Shell, ProgramGetsItsTailWithoutRedirections) {
    std::string tail;
    // The program writes the tail it received into the test's own string, so `tail` stays empty
    // for as long as the program has not run.
    install(a(), "SHOW.COM", "SHOW", [&](dos::Process& p) {
        tail = p.command_tail();
        return 0;
    });
    run_c("show a: /x <c:\\nothing");
    EXPECT_EQ(tail, "");  // input file missing: the program does not run
    put(c(), "IN", "y\r\n");
    // Only the redirection itself is cut out of the line. The blank before "<" belongs to the
    // tail, so "show a: /x <c:\in" leaves " a: /x " with a blank at both ends.
    run_c("show a: /x <c:\\in");
    EXPECT_EQ(tail, " a: /x ");
}

TEST_F(Shell, UnknownCommandAndBadDrive) {
    // Said before any redirection is set up, so it reaches the screen.
    EXPECT_EQ(output_of("nosuch"), "<no output>");
    EXPECT_NE(screen().find("Bad command or file name"), std::string::npos);
    session("nosuch.txt\rq:\r");
    // The expected text runs from prompt to prompt, so it also fixes the empty line before each
    // new prompt. "nosuch.txt" is searched for as a program, while "q:" is taken as a drive change
    // and gets a message of its own.
    EXPECT_NE(screen().find("A>nosuch.txt\nBad command or file name\n\nA>q:\nInvalid drive specified\n\nA>"),
              std::string::npos)
        << screen();
}

// --- COPY -----------------------------------------------------------------------

struct CopyCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores only.
    std::string_view name;
    // Brings its own Enter ("c:\r"), because the command is joined directly to it.
    std::string_view setup;  // typed first in the primary shell (a drive change)
    // Has no Enter and no redirection; the test adds both.
    std::string_view command;
    // Compared with the end of the log, so it may span two lines, an error message and then the
    // count, and any names listed before it do not matter.
    std::string_view report;                                   // the last line COPY prints
    std::vector<std::pair<char, std::string_view>> expected;  // files that must now exist, with X.TXT's text
    std::vector<std::pair<char, std::string_view>> absent;
};

class CopyTest : public ShellFixture, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, CopiesWhatDosWould) {
    const CopyCase& t = GetParam();
    put(a(), "X.TXT", "x text");
    put(a(), "Y.TXT", "y text");
    put(a(), "README", "read me");
    put(a(), "HIDDEN.TXT", "hidden", dos::attr::hidden);
    put(a(), "SYSTEM.TXT", "system", dos::attr::system);
    make_dir(c(), "SUB");
    // The log is named by its full path, so a drive change in `setup` does not move it. It lies on
    // C: while the sources are on A:, so no source pattern can pick it up. For the second case the
    // keys are "c:\r", then "copy a:x.txt >c:\sub\log\r".
    session(std::string(t.setup) + std::string(t.command) + " >c:\\sub\\log\r");
    // A log that was not made reads as empty, and the next check then fails on the report instead
    // of on a missing value.
    const std::string log = file(c(), "SUB\\LOG").value_or("");
    EXPECT_TRUE(log.ends_with(std::string(t.report) + "\r\n")) << log;
    // The optional is tested only for being there; contents are compared in
    // CopyKeepsContentsAndListsWildcardNames.
    for (const auto& [drive, path] : t.expected)
        EXPECT_TRUE(file(drive == 'A' ? a() : c(), path)) << drive << ":" << path << "\n" << log;
    for (const auto& [drive, path] : t.absent)
        EXPECT_FALSE(file(drive == 'A' ? a() : c(), path)) << drive << ":" << path;
}

// The counts follow from the files the test puts on A:. "*.*" and the bare "a:" take X.TXT, Y.TXT,
// README and the diskette's COMMAND.COM, which makes 4, and pass over the hidden and the system
// file. "*.txt" makes 2 for the same reason. A join counts the one file written, not the two read.
INSTANTIATE_TEST_SUITE_P(
    Forms, CopyTest,
    ::testing::Values(
        CopyCase{"FileToDrive", "", "copy x.txt c:", "        1 File(s) copied", {{'C', "X.TXT"}}, {}},
        CopyCase{"FromOtherDriveToCurrent", "c:\r", "copy a:x.txt", "        1 File(s) copied", {{'C', "X.TXT"}}, {}},
        CopyCase{"AllButHiddenAndSystem", "c:\r", "copy a:*.*", "        4 File(s) copied",
                 {{'C', "X.TXT"}, {'C', "Y.TXT"}, {'C', "README"}, {'C', "COMMAND.COM"}},
                 {{'C', "HIDDEN.TXT"}, {'C', "SYSTEM.TXT"}}},
        CopyCase{"DriveAsSource", "c:\r", "copy a:", "        4 File(s) copied", {{'C', "README"}}, {{'C', "HIDDEN.TXT"}}},
        CopyCase{"WildcardRename", "", "copy *.txt c:\\sub\\*.bak", "        2 File(s) copied",
                 {{'C', "SUB\\X.BAK"}, {'C', "SUB\\Y.BAK"}}, {}},
        CopyCase{"IntoDirectory", "", "copy readme c:\\sub", "        1 File(s) copied", {{'C', "SUB\\README"}}, {}},
        CopyCase{"NewNameSameDirectory", "", "copy x.txt z.txt", "        1 File(s) copied", {{'A', "Z.TXT"}}, {}},
        CopyCase{"Join", "", "copy x.txt+y.txt c:\\xy.txt", "        1 File(s) copied", {{'C', "XY.TXT"}}, {}},
        CopyCase{"OntoItself", "", "copy x.txt a:x.txt", "File cannot be copied onto itself\r\n        0 File(s) copied", {}, {}},
        CopyCase{"HiddenIsNotFound", "", "copy hidden.txt c:", "File not found\r\n        0 File(s) copied", {},
                 {{'C', "HIDDEN.TXT"}}},
        CopyCase{"Missing", "", "copy nosuch.* c:", "File not found\r\n        0 File(s) copied", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shell, CopyKeepsContentsAndListsWildcardNames) {
    put(a(), "X.TXT", "x text");
    put(a(), "Y.TXT", "y text");
    // With a wildcard each source is listed before the count, with the drive as it was given in
    // front.
    EXPECT_EQ(output_of("copy a:*.txt c:"), "A:X.TXT\r\nA:Y.TXT\r\n        2 File(s) copied\r\n");
    EXPECT_EQ(file(c(), "Y.TXT"), "y text");
    // Joined files follow each other with nothing between them: "x text" and "y text" make "x
    // texty text".
    run_c("copy a:x.txt+a:y.txt c:\\both");
    EXPECT_EQ(file(c(), "BOTH"), "x texty text");
}

TEST_F(Shell, CopyOnAFullDiskSaysSoAndLeavesNoPart) {
    diskette = formatted_diskette(360);
    pc.insert_diskette(0, diskette);
    // The diskette just inserted replaces the earlier one, so it needs a COMMAND.COM of its own.
    put(a(), "COMMAND.COM", dos::make_program_file("COMMAND"));
    // 400 * 1024 is 409600 bytes, more than the 368640 a 360K diskette holds in all, so the copy
    // has to run out of room part of the way.
    put(c(), "BIG", std::string(400 * 1024, 'b'));
    EXPECT_EQ(output_of("copy c:big a:"), "Insufficient disk space\r\n        0 File(s) copied\r\n");
    EXPECT_FALSE(file(a(), "BIG"));
}

// A read of the source that fails, answered Ignore or Abort, is no end of
// file: the copy is made whole or not at all, and only a whole one counts.
// Ignore goes on past the sector that cannot be read: the copy is made, its
// bytes may differ. Abort leaves no part of it.
TEST_F(Shell, CopyWithAFailedReadLeavesNoPartAndCountsNone) {
    const std::string source(20000, 's');
    // Guards against a loop that passes without testing anything: it turns true once the DOS error
    // question has been on the screen.
    bool faulted = false;
    for (const char answer : {'i', 'a'}) {
        // Which read belongs to the copy is not known beforehand, so the fault is moved along one
        // read at a time. Some positions may miss the copy; the checks below hold for those too.
        for (unsigned nth = 1; nth <= 12; ++nth) {
            const std::string context = std::string("answer ") + answer + ", read " + std::to_string(nth);
            // A new diskette for each round, so neither a NEW.TXT nor a planned fault is left from
            // the round before.
            diskette = formatted_diskette(1440);
            pc.insert_diskette(0, diskette);
            put(a(), "COMMAND.COM", dos::make_program_file("COMMAND"));
            put(a(), "BIG.TXT", source);
            session("cls\r");  // the new diskette read, the screen clear
            auto& plan = diskette->faults();
            // Positions count on from the reads already made: after 40 reads, nth = 3 plans the
            // failure for number 43. That is why the session before this one comes first.
            plan.fail_read(plan.reads() + nth, disk::DiskStatus::sector_not_found);
            // The answer is typed ahead. If no fault falls, the letter and Enter are simply one
            // more line at the prompt.
            session(std::string("copy big.txt new.txt\r") + answer + "\r");
            const auto copy = file(a(), "NEW.TXT");
            const bool counted = screen().find("1 File(s) copied") != std::string::npos;
            // The two must agree in both directions: no file without the count, and no count
            // without the file.
            EXPECT_EQ(counted, copy.has_value()) << context << "\n" << screen();
            if (copy && answer == 'a') {
                // After Abort a copy can only exist if it is complete, so every byte has to match.
                EXPECT_EQ(*copy, source) << context;
            } else if (copy) {
                // After Ignore only the length is certain, because the sector that failed may hold
                // other bytes.
                EXPECT_EQ(copy->size(), source.size()) << context;
            }
            faulted = faulted || screen().find("Abort, Retry, Ignore?") != std::string::npos;
        }
    }
    EXPECT_TRUE(faulted) << "no fault fell on the copy";
}

// --- DEL, REN, TYPE --------------------------------------------------------------

TEST_F(Shell, DelWithWildcardsAndMessages) {
    put(c(), "INSTALL.EXE", "i");
    put(c(), "INSTALL.DAT", "d");
    put(c(), "KEEP.DAT", "k");
    put(c(), "RO.DAT", "r", dos::attr::read_only);
    // A delete that works prints nothing, even when the pattern takes several files.
    EXPECT_EQ(output_of("del c:install.*"), "");
    EXPECT_FALSE(file(c(), "INSTALL.EXE"));
    EXPECT_FALSE(file(c(), "INSTALL.DAT"));
    EXPECT_TRUE(file(c(), "KEEP.DAT"));
    // ERASE is the same command under another name. The files went in the DEL before, so this time
    // the pattern finds nothing.
    EXPECT_EQ(output_of("erase c:install.*"), "File not found\r\n");
    EXPECT_EQ(output_of("del c:ro.dat"), "Access denied\r\n");
}

TEST_F(Shell, DelEverythingAsksFirst) {
    put(c(), "ONE", "1");
    put(c(), "TWO", "2");
    // "n" and its Enter answer the question; the file must still be there afterwards.
    session("del c:*.*\rn\r");
    EXPECT_TRUE(file(c(), "ONE"));
    EXPECT_NE(screen().find("Are you sure (Y/N)? n"), std::string::npos) << screen();
    // A bare directory means all the files in it, so "c:\" asks the same question as "c:*.*".
    // Without the question, "y" would be run as a command.
    session("del c:\\\ry\r");
    EXPECT_FALSE(file(c(), "ONE"));
    EXPECT_FALSE(file(c(), "TWO"));
}

TEST_F(Shell, RenWithDriveAndWildcards) {
    put(c(), "IBMBIO.COM", "bio");
    put(c(), "A.TXT", "a");
    put(c(), "B.TXT", "b");
    // The new name has no drive; the file stays on the drive of the old one, C:.
    EXPECT_EQ(output_of("ren c:ibmbio.com io.sys"), "");
    EXPECT_EQ(file(c(), "IO.SYS"), "bio");
    EXPECT_FALSE(file(c(), "IBMBIO.COM"));
    // '*' in the new name keeps the source's own part, so A.TXT with "*.doc" becomes A.DOC.
    run_c("ren c:*.txt *.doc");
    EXPECT_EQ(file(c(), "A.DOC"), "a");
    EXPECT_EQ(file(c(), "B.DOC"), "b");
    // One message serves two causes. Here the source does not exist; below, with KEEP, the target
    // name is taken and A.DOC must keep its name.
    EXPECT_EQ(output_of("ren c:ibmdos.com msdos.sys"), "Duplicate file name or File not found\r\n");
    put(c(), "KEEP", "k");
    EXPECT_EQ(output_of("ren c:a.doc keep"), "Duplicate file name or File not found\r\n");
    EXPECT_EQ(file(c(), "A.DOC"), "a");
}

TEST_F(Shell, TypeStopsAtCtrlZ) {
    // The escape \x1A ends before "garbage" because 'g' is no hex digit. What stands after the
    // Ctrl-Z must not be printed.
    put(a(), "NOTE.TXT", "line one\r\nline two\r\n\x1Agarbage");
    EXPECT_EQ(output_of("type a:note.txt"), "line one\r\nline two\r\n");
    EXPECT_EQ(output_of("type a:none.txt"), "File not found\r\n");
}

// --- DIR ------------------------------------------------------------------------

TEST_F(Shell, DirListsInDosColumns) {
    diskette = formatted_diskette(1440, "SLOTDISK");
    pc.insert_diskette(0, diskette);
    // The contents are filler; the listing shows only the size, 25307.
    put(a(), "COMMAND.COM", std::string(25307, 'c'));
    put(a(), "README", "r");
    put(a(), "SECRET.SYS", "s", dos::attr::hidden);
    make_dir(a(), "SUB");
    const std::string out = output_of("dir a:");
    std::smatch m;
    // Four backslashes in the source are two in the regex, which match the single one in "A:\".
    EXPECT_TRUE(std::regex_search(out, std::regex("^\r\n Volume in drive A is SLOTDISK\r\n Directory of  A:\\\\\r\n\r\n")))
        << out;
    // Date and time change from run to run, so their digits are left open. "[ 1]" allows for a
    // month or hour below 10, which is padded with a blank.
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\nCOMMAND  COM    25307  [ 1]\\d-\\d\\d-\\d\\d  [ 1]\\d:\\d\\d[ap]\r\n")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\nREADME              1  ")));
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\nSUB          <DIR>     [ 1]\\d-")));
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    // Three entries: COMMAND.COM, README and the directory SUB. A directory counts as a file here,
    // and the hidden SECRET.SYS does not.
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\n        3 File\\(s\\) +\\d+ bytes free\r\n$"))) << out;
}

TEST_F(Shell, DirOfSubdirectoryPatternAndNothing) {
    make_dir(c(), "SUB");
    put(c(), "SUB\\ONE.TXT", "1");
    put(c(), "SUB\\TWO.DAT", "2");
    const std::string sub = output_of("dir c:\\sub");
    EXPECT_NE(sub.find(" Volume in drive C has no label\r\n Directory of  C:\\SUB\r\n"), std::string::npos) << sub;
    EXPECT_NE(sub.find("\r\n.            <DIR>"), std::string::npos) << sub;
    // The four are ".", "..", ONE.TXT and TWO.DAT.
    EXPECT_NE(sub.find("        4 File(s)"), std::string::npos) << sub;
    // A name without an extension matches any extension, so "one" finds ONE.TXT.
    const std::string one = output_of("dir c:\\sub\\one");
    EXPECT_NE(one.find("ONE      TXT"), std::string::npos) << one;
    EXPECT_NE(one.find("        1 File(s)"), std::string::npos) << one;
    EXPECT_TRUE(output_of("dir c:\\sub\\*.exe").ends_with("\r\n\r\nFile not found\r\n"));
}

// --- directories ------------------------------------------------------------------

TEST_F(Shell, DirectoryCommandsAndTheirMessages) {
    // The order matters. "md \sub" fails because SUB exists by then; the failed "cd \nowhere" must
    // leave the current directory at SUB, so that the copy lands there; and that copy is what
    // makes the first "rd sub" fail.
    session("c:\rmd sub\rcd sub\rcd\rmd \\sub\rcd \\nowhere\rcopy a:command.com\rcd ..\rrd sub\rrd nowhere\r");
    const std::string s = screen();
    EXPECT_NE(s.find("C>cd\nC:\\SUB\n"), std::string::npos) << s;
    EXPECT_NE(s.find("C>md \\sub\nUnable to create directory\n"), std::string::npos) << s;
    EXPECT_NE(s.find("C>cd \\nowhere\nInvalid directory\n"), std::string::npos) << s;
    EXPECT_NE(s.find("C>rd sub\nInvalid path, not directory,\nor directory not empty\n"), std::string::npos) << s;
    EXPECT_TRUE(file(c(), "SUB\\COMMAND.COM"));
    // With the file gone RD works without a word, so the failing CD after it is the proof that the
    // directory is gone.
    session("c:\rdel sub\\command.com\rrd sub\rcd sub\r");
    EXPECT_NE(screen().find("C>cd sub\nInvalid directory\n"), std::string::npos) << screen();
}

// --- redirection ----------------------------------------------------------------

// Reads standard input to its end through INT 21h 3Fh and writes it back in
// upper case; the exit code is the number of bytes read.
int shout(dos::Process& p) {
    std::string all;
    // Smaller than some inputs could be, so the loop collects as many pieces as it takes.
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
        auto n = p.read(0, buffer);
        // An error and a read of 0 bytes, the end of the input, both end the loop.
        if (!n || *n == 0) break;
        all.append(buffer.begin(), buffer.begin() + std::ptrdiff_t(*n));
    }
    std::string loud;
    // std::toupper is undefined for negative values, and a char above 127 can be negative, hence
    // the cast.
    for (char ch : all) loud.push_back(char(std::toupper(static_cast<unsigned char>(ch))));
    (void)p.write(1, loud);
    return int(all.size());
}

TEST_F(Shell, OutputAndAppendRedirection) {
    // As in DOS, the blank before '>' stays part of ECHO's text.
    run_c("echo first>c:\\log");
    run_c("echo second >>c:\\log");
    // ">>" went on after the first line, and the blank typed before it is still there at the end
    // of "second ".
    EXPECT_EQ(file(c(), "LOG"), "first\r\nsecond \r\n");
    // A single ">" starts the file anew, so neither of the earlier lines may remain.
    run_c("echo new>c:\\log");
    EXPECT_EQ(file(c(), "LOG"), "new\r\n");
    // A closing Ctrl-Z is written over.
    put(c(), "Z", "text\r\n\x1A");
    run_c("ver >>c:\\z");
    EXPECT_EQ(file(c(), "Z"), "text\r\n\r\n" + std::string(version_text) + "\r\n");
    // ">>" to a file that does not exist creates it.
    run_c("echo appended>>c:\\fresh");
    EXPECT_EQ(file(c(), "FRESH"), "appended\r\n");
}

TEST_F(Shell, ProgramsInheritRedirectedHandles) {
    install(a(), "SHOUT.COM", "SHOUT", shout);
    put(a(), "TEMP", "y\r\nn\r\n");
    // 6 is the length of "y\r\nn\r\n", so the program read the whole file, and read it from handle
    // 0.
    EXPECT_EQ(run_c("shout <temp >c:\\out"), 6);
    EXPECT_EQ(file(c(), "OUT"), "Y\r\nN\r\n");
    // The handles are back afterwards: the next command writes to the screen again.
    EXPECT_EQ(run_c("shout <a:temp"), 6);
    EXPECT_NE(screen().find("Y\nN"), std::string::npos) << screen();
}

TEST_F(Shell, PipesPassOutputOnAndLeaveNoFiles) {
    install(a(), "SHOUT.COM", "SHOUT", shout);
    // There is no blank before the first "|", because ECHO would pass it on as part of its text.
    // Two bars make three stages, with the output of one the input of the next.
    run_c("echo hello| shout | shout >c:\\out");
    EXPECT_EQ(file(c(), "OUT"), "HELLO\r\n");
    EXPECT_FALSE(file(a(), "%PIPE1.$$$"));
    EXPECT_FALSE(file(a(), "%PIPE2.$$$"));
}

TEST_F(Shell, RedirectionErrors) {
    install(a(), "SHOUT.COM", "SHOUT", shout);
    // SHOUT would also give 0 for empty input, so the exit code alone proves little; the message
    // on the screen is what shows the failed redirection.
    EXPECT_EQ(run_c("shout <nosuch"), 0);
    EXPECT_NE(screen().find("File not found"), std::string::npos);
    EXPECT_EQ(run_c("echo x >q:\\out"), 0);
    EXPECT_NE(screen().find("File creation error"), std::string::npos);
}

// --- program search ------------------------------------------------------------------

TEST_F(Shell, SearchOrderComExeBatThenPath) {
    std::string ran;
    // The inner lambda runs only when the program is started, after `name` has gone out of scope,
    // so it keeps its own copy. `ran` is taken by reference, so all the programs add to the same
    // list in the order they run.
    auto named = [&ran](std::string name) { return [&ran, name](dos::Process&) { ran += name + " "; return 0; }; };
    install(a(), "PROG.COM", "PCOM", named("com"));
    install(a(), "PROG.EXE", "PEXE", named("exe"));
    // A batch file cannot add to `ran`, so it leaves a file on C: as its trace.
    put(a(), "PROG.BAT", "@echo off\r\necho bat>c:\\bat\r\n");
    make_dir(c(), "BIN");
    install(c(), "BIN\\PROG.COM", "CPROG", named("path"));
    install(c(), "BIN\\TOOL.EXE", "TOOL", named("tool"));

    // Three files called PROG lie in the current directory and .COM wins. The next two lines name
    // the extension and get exactly that file.
    run_c("prog");
    run_c("prog.exe");
    run_c("a:\\prog.bat");
    EXPECT_EQ(ran, "com exe ");
    EXPECT_EQ(file(c(), "BAT"), "bat\r\n");

    ran.clear();
    run_c("tool");  // not on A:\ and not on the PATH
    EXPECT_EQ(ran, "");
    // Z:\NONE does not exist and comes first on purpose: the search has to pass over it and go on
    // to C:\BIN.
    config.environment = {"COMSPEC=A:\\COMMAND.COM", "PATH=Z:\\NONE;C:\\BIN"};
    run_c("tool");
    // A word with a directory in it is looked for there, so A:\PROG.COM does not get in the way.
    run_c("c:\\bin\\prog");
    EXPECT_EQ(ran, "tool path ");
}

TEST_F(Shell, CurrentDirectoryComesBeforePath) {
    std::string ran;
    make_dir(a(), "BIN");
    install(a(), "BIN\\X.COM", "INBIN", [&](dos::Process&) { ran += "bin "; return 0; });
    // Even a .BAT in the current directory goes before a .COM on the PATH; the order of extensions
    // counts only within one directory.
    put(a(), "X.BAT", "echo here>c:\\here\r\n");
    config.environment = {"COMSPEC=A:\\COMMAND.COM", "PATH=A:\\BIN"};
    run_c("x");
    EXPECT_EQ(ran, "");
    EXPECT_TRUE(file(c(), "HERE"));
}

// --- batch files --------------------------------------------------------------------

TEST_F(Shell, BatchParametersChainingAndCtrlZ) {
    // With "first p q", %1 is p, %0 is the name as typed and "x%2y" becomes "xqy", which
    // SECOND.BAT sees as its own %1. Chaining does not come back, so "echo never" is not reached.
    put(a(), "FIRST.BAT", "@echo off\r\necho one %1 %0>c:\\log\r\nsecond x%2y\r\necho never>>c:\\log\r\n");
    // The literal is split after \x1A because 'e' is a hex digit and would be read as part of the
    // escape. Ctrl-Z ends the batch file, so the line after it does not run.
    put(a(), "SECOND.BAT", "echo two %1>>c:\\log\r\n\x1A" "echo after>>c:\\log\r\n");
    EXPECT_EQ(run_c("first p q"), 0);
    EXPECT_EQ(file(c(), "LOG"), "one p first\r\ntwo xqy\r\n");
}

TEST_F(Shell, BatchUsesErrorlevelOfRealPrograms) {
    install(a(), "FAIL.COM", "FAIL", [](dos::Process&) { return 3; });
    install(a(), "PASS.COM", "PASS", [](dos::Process&) { return 0; });
    // %1 is the whole second line, so the argument names the program to run. "check fail" runs
    // FAIL, which leaves 3, and the GOTO skips "echo good".
    put(a(), "CHECK.BAT",
        "@echo off\r\n%1\r\nif errorlevel 3 goto bad\r\necho good>c:\\result\r\ngoto end\r\n:bad\r\n"
        "echo bad>c:\\result\r\n:end\r\n");
    // The built-ins that run after the program leave its ERRORLEVEL alone, and it becomes the exit
    // code of /C.
    EXPECT_EQ(run_c("check fail"), 3);
    EXPECT_EQ(file(c(), "RESULT"), "bad\r\n");
    EXPECT_EQ(run_c("check pass"), 0);
    EXPECT_EQ(file(c(), "RESULT"), "good\r\n");
    put(a(), "EXISTS.BAT", "@if exist a:*.bat echo yes>c:\\e\r\n@if not exist a:none echo no>>c:\\e\r\n");
    run_c("exists");
    EXPECT_EQ(file(c(), "E"), "yes\r\nno\r\n");
}

TEST_F(Shell, BatchEchoShowsThePromptAndTheLine) {
    put(a(), "SHOW.BAT", "rem visible %1\r\necho off\r\nrem hidden\r\necho shown\r\n");
    session("show it\r");
    const std::string s = screen();
    // "echo off" is itself still shown, because it only takes effect once it runs. Lines are shown
    // with their parameters filled in: "%1" appears as "it".
    EXPECT_NE(s.find("A>show it\n\nA>rem visible it\n\nA>echo off\nshown\n\nA>"), std::string::npos) << s;
    EXPECT_EQ(s.find("hidden"), std::string::npos);
}

// A batch started from the current directory goes on after it changes
// directory (the menu shell's SDM1.BAT does "CHDIR\SUB1" and more).
TEST_F(Shell, BatchGoesOnAfterChangingDirectory) {
    put(a(), "GO.BAT", "cd sub\r\necho still running\r\ncd \\\r\n");
    // SUB is made first, so that CD in the batch file really moves away from the directory GO.BAT
    // was found in.
    session("md sub\rgo\r");
    EXPECT_NE(screen().find("still running"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("Batch file missing"), std::string::npos) << screen();
}

TEST_F(Shell, BatchFileDeletedWhileRunning) {
    // The file is gone by the time its third line is due, so that line must not run and the
    // message appears instead.
    put(a(), "SELF.BAT", "@echo off\r\ndel a:self.bat\r\necho not run>c:\\after\r\n");
    session("self\r");
    EXPECT_FALSE(file(c(), "AFTER"));
    EXPECT_NE(screen().find("Batch file missing"), std::string::npos) << screen();
}

// --- the primary shell -----------------------------------------------------------------

TEST_F(Shell, PrimaryShellRunsAutoexecThenPrompts) {
    // The "c:" at the end of AUTOEXEC.BAT must outlast it, so the first prompt is C>.
    put(a(), "AUTOEXEC.BAT", "@echo off\r\necho started\r\nc:\r\n");
    session("ver\r");
    const std::string s = screen();
    EXPECT_NE(s.find("started\n\nC>ver\n\n" + std::string(version_text) + "\n\nC>"), std::string::npos) << s;
}

// A secondary shell (no /P) skips AUTOEXEC.BAT and ends at EXIT with the
// last ERRORLEVEL; the permanent one ignores EXIT.
TEST_F(Shell, ExitEndsOnlyASecondaryShell) {
    put(a(), "AUTOEXEC.BAT", "echo from autoexec\r\n");
    install(a(), "NINE.COM", "NINE", [](dos::Process&) { return 9; });
    // All keys are typed ahead, as start() returns only when the shell has ended. "echo after"
    // must not reach the screen.
    frontend.type("nine\rexit\recho after\r");
    dos = std::make_unique<dos::Dos>(pc, config);
    EXPECT_EQ(dos->start("COMMAND", ""), 9);
    EXPECT_EQ(screen().find("from autoexec"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("after"), std::string::npos) << screen();

    session("exit\recho still here\r");
    EXPECT_NE(screen().find("still here"), std::string::npos) << screen();
}

TEST_F(Shell, PrimaryShellWithoutAutoexecAndEchoOff) {
    session("echo off\recho\recho on\r");
    const std::string s = screen();
    // With ECHO off there is no prompt; what shows is only the user's own typing. ECHO without an
    // argument reports the state and changes nothing, and "echo on" brings the prompt back.
    EXPECT_TRUE(s.starts_with("A>echo off\n\necho\nECHO is off\n\necho on\n\nA>")) << s;
}

TEST_F(Shell, CtrlCAtThePromptComesBackToThePrompt) {
    // Ctrl-C throws away the "di" typed so far. If it stayed, the line would read "diver" and VER
    // would not run.
    session("di\x03" "ver\r");
    EXPECT_NE(screen().find("A>di^C\n"), std::string::npos) << screen();
    EXPECT_NE(screen().find(version_text), std::string::npos) << screen();
}

TEST_F(Shell, PathSetAndPrompt) {
    session("path\rpath c:\\bin;a:\\\rset x=1\rset\rpath ;\rpath\rprompt $p$g\rcd\r");
    const std::string s = screen();
    EXPECT_NE(s.find("A>path\nPATH=A:\\\n"), std::string::npos) << s;
    // The name x and the path were typed in lower case and are kept in upper case.
    EXPECT_NE(s.find("A>set\nCOMSPEC=A:\\COMMAND.COM\nPATH=C:\\BIN;A:\\\nX=1\n"), std::string::npos) << s;
    // "path ;" empties the path, which is then shown as "No Path".
    EXPECT_NE(s.find("A>path\nNo Path\n"), std::string::npos) << s;
    EXPECT_NE(s.find("A:\\>cd\nA:\\\n"), std::string::npos) << s;
}

TEST_F(Shell, PauseWaitsForAKeyFromStandardInput) {
    put(a(), "KEYS", "x");
    // The key comes from the file through standard input, so PAUSE ends without anyone at the
    // keyboard.
    EXPECT_EQ(output_of("pause <a:keys"), "Strike a key when ready . . . \r\n");
    // The blank before "ver" is the key PAUSE takes. It is used up there, so the next line on the
    // screen is "A>ver" without an extra blank.
    session("pause\r ver\r");
    EXPECT_NE(screen().find("A>pause\nStrike a key when ready . . .\n\nA>ver"), std::string::npos) << screen();
}

}  // namespace
}  // namespace slotdisk::shell::test
