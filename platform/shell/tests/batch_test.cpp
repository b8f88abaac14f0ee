// The batch engine on its own: files are in-memory lines, and the host
// records what it is asked to run.

#include "slotdisk/shell/batch.hpp"

#include "slotdisk/shell/command_line.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace slotdisk::shell {
namespace {

// Lines are held without line ends. Past the last one next_line keeps giving nullopt until rewind.
class MemoryBatchFile final : public BatchFile {
public:
    explicit MemoryBatchFile(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    std::optional<std::string> next_line() override {
        if (next_ >= lines_.size()) return std::nullopt;
        return lines_[next_++];
    }
    void rewind() override { next_ = 0; }

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// Tests fill the public fields before a run and read ran and output afterwards. Nothing here
// resets them, so they add up over several runs on one host.
class FakeHost final : public BatchHost {
public:
    std::map<std::string, std::vector<std::string>> files;  // batch files by path
    std::set<std::string> unreadable;                       // batch files that exist but cannot be opened
    // Names must be stored in upper case, since exists() raises only the name it is asked for.
    std::set<std::string> existing;
    std::map<std::string, std::string> environment;
    std::vector<std::string> ran;  // what run() was given
    std::string output;
    int level = 0;
    std::unique_ptr<BatchFile> open_batch(const BatchCall& call) override {
        const auto f = files.find(call.path);
        if (f == files.end()) return nullptr;
        // The lines are copied out of the map, so a file opened again, as when NEXT.BAT chains to
        // itself, starts at its first line.
        return std::make_unique<MemoryBatchFile>(f->second);
    }
    std::optional<BatchCall> run(std::string_view line) override {
        // Recorded before the line is looked at, so lines that set the exit code or name a batch
        // file show up too.
        ran.emplace_back(line);
        // "setlevel N" stands for a program that ends with exit code N.
        auto words = split_words(line);
        if (words.empty()) return std::nullopt;
        const std::string name = upper(words[0]);
        if (name == "SETLEVEL") level = std::stoi(words.at(1));
        // The words become the new parameters: "next again" gives NEXT.BAT with "next" as %0 and
        // "again" as %1. An unreadable name yields a call too, and open_batch then returns null
        // because files lacks it.
        if (files.contains(name + ".BAT") || unreadable.contains(name + ".BAT")) {
            BatchCall call{name + ".BAT", words};
            return call;
        }
        return std::nullopt;
    }
    int errorlevel() override { return level; }
    bool exists(std::string_view file) override { return existing.contains(upper(file)); }
    std::optional<std::string> getenv(std::string_view name) override {
        const auto v = environment.find(std::string(name));
        if (v == environment.end()) return std::nullopt;
        return v->second;
    }
    std::string prompt() override { return "A>"; }
    void write(std::string_view text) override { output += text; }
};

struct BatchFixture : ::testing::Test {
    // Must stay ahead of engine: members are initialised in order, and engine is built from host.
    FakeHost host;
    BatchEngine engine{host};
    void run(std::vector<std::string> lines, std::vector<std::string> args = {"TEST"}) {
        host.files["TEST.BAT"] = std::move(lines);
        engine.run(BatchCall{"TEST.BAT", std::move(args)});
    }
};

// %9 has no argument and leaves nothing between two spaces, %% becomes one percent sign, and the
// lone one in "50% off" is dropped. ECHO OFF does not reach the host, but ECHO with text does.
TEST_F(BatchFixture, SubstitutesParametersAndEnvironment) {
    host.environment["PATH"] = "A:\\";
    run({"@echo off", "copy %1 %2", "echo %0 %9 100%% %PATH% %path% %NOSUCH%.", "echo 50% off"},
        {"TEST", "a:x", "b:"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"copy a:x b:", "echo TEST  100% A:\\ A:\\ .", "echo 50 off"}));
}

// The shift includes %0: after one, %0 is "one" and %1 is "two". After three no argument is left
// and %1 is empty.
TEST_F(BatchFixture, ShiftMovesParameters) {
    run({"@echo off", "echo %1", "shift", "echo %0 %1", "shift", "shift", "echo [%1]"}, {"TEST", "one", "two"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"echo one", "echo one two", "echo []"}));
}

// Labels and empty lines are neither shown nor run. "echo off" is still shown because echo is on
// when it is read, while "echo on" is not. The @ hides its own line and is removed before the host
// gets it.
TEST_F(BatchFixture, EchoesLinesWithThePromptUntilEchoOff) {
    run({"rem first", ":label", "", "echo off", "rem second", "echo on", "@rem quiet", "rem third"});
    EXPECT_EQ(host.output, "\r\nA>rem first\r\n\r\nA>echo off\r\n\r\nA>rem third\r\n");
    EXPECT_EQ(host.ran, (std::vector<std::string>{"rem first", "rem second", "rem quiet", "rem third"}));
    EXPECT_TRUE(engine.echo());
}

TEST_F(BatchFixture, CtrlZEndsTheFile) {
    run({"@echo off", "one", "two\x1Athree", "four"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"one", "two"}));
}

// The path is forward to :SECOND, back to :first, then forward to :end. Case does not matter,
// words after the label are ignored, and GOTO accepts a leading colon.
TEST_F(BatchFixture, GotoJumpsToLabelsInEitherDirection) {
    run({"@echo off", "goto second", "skipped", ":first", "after first", "goto :end", ":SECOND extra words",
         "after second", "goto FIRST", ":end"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"after second", "after first"}));
}

// Both names shorten to LABELNUM, so the differing last digit does not count.
TEST_F(BatchFixture, GotoComparesEightCharactersOfTheLabel) {
    run({"@echo off", "goto labelnumber2", "skipped", ":LABELNUMBER1", "found"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"found"}));
}

TEST_F(BatchFixture, GotoMissingLabelEndsTheBatch) {
    run({"@echo off", "goto nowhere", "not run"});
    EXPECT_TRUE(host.ran.empty());
    EXPECT_EQ(host.output, "Label not found\r\n");
}

// The label search stops at CTRL-Z just as running does, so :late is out of reach.
TEST_F(BatchFixture, LabelsAfterCtrlZAreNotFound) {
    run({"@echo off", "goto late", "\x1A", ":late", "not run"});
    EXPECT_TRUE(host.ran.empty());
    EXPECT_EQ(host.output, "Label not found\r\n");
}

struct IfCase {
    std::string line;
    bool runs;
};

class IfTest : public BatchFixture, public ::testing::WithParamInterface<IfCase> {};

TEST_P(IfTest, DecidesTheCondition) {
    // ERRORLEVEL N holds when the exit code is N or more: with 2 here, the cases for 1 and 2 hold
    // and the one for 3 does not.
    host.level = 2;
    host.existing = {"A:FOUND.TXT"};
    run({"@echo off", GetParam().line}, {"TEST", "yes"});
    if (GetParam().runs)
        EXPECT_EQ(host.ran, (std::vector<std::string>{"hit now"}));
    else
        EXPECT_TRUE(host.ran.empty()) << host.ran.front();
}

// The == comparison respects case, unlike the IF keywords, and allows spaces around it. In the
// last case the command of one IF is another IF, so both conditions must hold.
INSTANTIATE_TEST_SUITE_P(Conditions, IfTest,
                         ::testing::Values(IfCase{"if errorlevel 2 hit now", true},
                                           IfCase{"if errorlevel 1 hit now", true},
                                           IfCase{"IF ERRORLEVEL 3 hit now", false},
                                           IfCase{"if not errorlevel 3 hit now", true},
                                           IfCase{"if not errorlevel 2 hit now", false},
                                           IfCase{"if exist a:found.txt hit now", true},
                                           IfCase{"if exist a:lost.txt hit now", false},
                                           IfCase{"if not exist a:lost.txt hit now", true},
                                           IfCase{"if %1==yes hit now", true},
                                           IfCase{"if %1 == yes hit now", true},
                                           IfCase{"if %1==YES hit now", false},
                                           IfCase{"if not %1==no hit now", true},
                                           IfCase{"if errorlevel 1 if exist a:found.txt hit now", true}));

// A bad line costs one message and the batch goes on. The exit code is 0 here, so "if errorlevel
// 1" is false, yet its missing command is still reported.
TEST_F(BatchFixture, IfSyntaxErrors) {
    run({"@echo off", "if ==yes x", "if errorlevel x y", "if exist", "if errorlevel 1", "after"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"after"}));
    EXPECT_EQ(host.output, "Syntax error\r\nSyntax error\r\nSyntax error\r\nSyntax error\r\n");
}

TEST_F(BatchFixture, IfGotoAndErrorLevelFromARunCommand) {
    run({"@echo off", "setlevel 1", "if errorlevel 1 goto failed", "not run", ":failed", "cleanup"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"setlevel 1", "cleanup"}));
}

// NEXT.BAT first runs with %1 "again" and chains to itself with "more". The second time its IF is
// false, so it ends, and control does not come back to "never run".
TEST_F(BatchFixture, ChainingGoesOnInTheOtherFileAndNeverReturns) {
    host.files["NEXT.BAT"] = {"in next %1", "if %1==again next more"};
    run({"@echo off", "first", "next again", "never run"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"first", "next again", "in next again", "next more", "in next more"}));
}

TEST_F(BatchFixture, ChainingKeepsEchoOffAndMissingFileEnds) {
    host.files["NEXT.BAT"] = {"rem quiet"};
    run({"@echo off", "next"});
    EXPECT_EQ(host.output, "");
    // A chain to a file that cannot be opened ends the batch: the host has
    // said why, the engine adds nothing and runs no further line.
    host.unreadable.insert("GONE.BAT");
    // Drops what the first run recorded; output needs no clearing because it was just found empty.
    host.ran.clear();
    run({"@echo off", "gone", "after"});
    EXPECT_EQ(host.ran, (std::vector<std::string>{"gone"}));
    EXPECT_EQ(host.output, "");
}

TEST_F(BatchFixture, NewRunStartsWithEchoOn) {
    run({"echo off"});
    EXPECT_FALSE(engine.echo());
    // The first run showed its own "echo off" line, which would otherwise precede the text
    // expected below.
    host.output.clear();
    run({"rem x"});
    EXPECT_EQ(host.output, "\r\nA>rem x\r\n");
}

}  // namespace
}  // namespace slotdisk::shell
