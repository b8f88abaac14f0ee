/*
 * Exercises the System call by call and gathers the outcomes as text in a Report, which is written
 * to disk only at the end. The run function first tells parent from child by the command tail; the
 * parent then goes through files, directories, memory, handlers and programs, and the last of
 * these starts the program again as the child. Within a group the steps build on each other, so
 * their order is part of the expected text. Values that differ between PCs, such as the drive
 * letter, are reduced to words before they are reported.
 */
#include "probe.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace slotdisk::system::probe {
namespace {

// Fills the text from its last digit, four bits at a time, so short values get leading zeros and
// bits beyond `digits` are dropped: hex(0x42, 4) gives "0042".
std::string hex(std::uint32_t value, int digits) {
    std::string text(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[std::size_t(i)] = "0123456789ABCDEF"[value & 15];
    return text;
}

class Report {
public:
    explicit Report(System& s) : s_(s) {}
    void line(std::string_view what, std::string_view result) { text_ += std::string(what) + ": " + std::string(result) + "\r\n"; }
    // The caller's `value` is built before `r` is looked at here, so callers guard it with their
    // own test and pass "" on failure. An error is shown as its decimal DOS code.
    template <class T>
    void result(std::string_view what, const DosResult<T>& r, std::string value = "ok") {
        line(what, r ? value : "error " + std::to_string(int(dos::code(r.error()))));
    }
    bool save() {
        const auto handle = s_.create("PROBE.TXT");
        if (!handle) return false;
        const auto written = s_.write(*handle, text_);
        // The close comes first in the condition, so the handle is closed even after a failed
        // write. A short write counts as failure too.
        return s_.close(*handle) && written && *written == text_.size();
    }

private:
    System& s_;
    std::string text_;
};

// The steps share one file: written, measured, read back, renamed from A.TXT to B.TXT, found and
// removed. Without the first handle the rest is skipped.
void files(System& s, Report& report) {
    const auto created = s.create("A.TXT");
    report.result("create A.TXT", created);
    if (!created) return;
    const auto written = s.write(*created, "hello, world");
    report.result("write", written, written ? std::to_string(*written) : "");
    const auto end = s.seek(*created, 0, Origin::end);
    report.result("seek to the end", end, end ? std::to_string(*end) : "");
    // From the end at 12, five back is 7. The read below asks for 8 bytes but only 5 are left, so
    // it shows a short read: "world".
    const auto back = s.seek(*created, -5, Origin::current);
    report.result("seek back 5", back, back ? std::to_string(*back) : "");
    std::array<std::uint8_t, 8> buffer{};
    const auto got = s.read(*created, buffer);
    report.result("read", got, got ? std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(*got)) : "");
    report.result("close", s.close(*created));
    report.result("open NONE.TXT", s.open("NONE.TXT"));
    const auto attributes = s.attributes("A.TXT");
    // Only the directory bit is reported; other attribute bits of a new file stay out of the
    // comparison.
    report.result("attributes", attributes, attributes ? hex(*attributes & dos::attr::directory, 2) : "");
    report.result("rename A.TXT B.TXT", s.rename("A.TXT", "B.TXT"));
    report.result("open A.TXT", s.open("A.TXT"));
    const auto other = s.create("C.TXT");
    report.result("create C.TXT", other);
    if (other) (void)s.close(*other);
    auto found = s.find_all("?.TXT", 0);
    std::string names;
    if (found) {
        // The order of a directory search is not fixed, so the names are sorted. With the steps
        // above done this gives "B.TXT=12 C.TXT=0 ".
        std::sort(found->begin(), found->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& f : *found) names += f.name + "=" + std::to_string(f.size) + " ";
    }
    report.result("find ?.TXT", found, names);
    // Nothing found: our DOS says 02h (file not found), DOSBox 12h (no more files).
    report.line("find *.XYZ", s.find_all("*.XYZ", 0) ? "found" : "error");
    report.result("remove B.TXT", s.remove("B.TXT"));
    report.result("remove B.TXT again", s.remove("B.TXT"));
    report.result("remove C.TXT", s.remove("C.TXT"));
}

// Making SUB twice and changing to it after its removal bring out the error results. The change to
// ".." must come before the removal, as SUB is the current directory until then.
void directories(System& s, Report& report) {
    report.result("make SUB", s.make_directory("SUB"));
    report.result("make SUB again", s.make_directory("SUB"));
    const auto attributes = s.attributes("SUB");
    report.result("attributes of SUB", attributes, attributes ? hex(*attributes & dos::attr::directory, 2) : "");
    report.result("change to SUB", s.change_directory("SUB"));
    const auto here = s.current_directory(0);
    report.result("current directory", here, here ? "\\" + *here : "");
    report.result("change to ..", s.change_directory(".."));
    report.result("remove SUB", s.remove_directory("SUB"));
    report.result("change to SUB", s.change_directory("SUB"));
    // Two ways of counting drives: disk_space() takes 1 for A, so Y is 25; select_drive() takes 0
    // for A, so Y is 24.
    report.line("disk space of drive Y", s.disk_space(25) ? "given" : "none");
    report.line("select drive Y", s.select_drive(24) ? "yes" : "no");
}

void memory(System& s, Report& report) {
    // Vectors 67h and 68h belong to no one here; each is put back.
    const Far old = s.vector(0x67);
    s.set_vector(0x67, {0x1234, 0x5678});
    const Far set = s.vector(0x67);
    report.line("vector 67h", hex(set.segment, 4) + ":" + hex(set.offset, 4));
    // A vector takes four bytes, offset first, each word low byte first: 67h * 4 = 19Ch. The word
    // there is 5678h, and byte 3 is the segment's high byte, 12h.
    report.line("word at 0000:019C", hex(s.peek16({0, 0x67 * 4}), 4) + " " + hex(s.peek8({0, 0x67 * 4 + 3}), 2));
    s.set_vector(0x67, old);
    const Far saved = s.vector(0x68);
    // Stored low byte first, BEEFh becomes EF BE; with 42h after it the copied bytes read
    // "EFBE42".
    s.poke16({0, 0x68 * 4}, 0xBEEF);
    s.poke8({0, 0x68 * 4 + 2}, 0x42);
    std::array<std::uint8_t, 3> bytes{};
    s.copy_from_far(bytes, {0, 0x68 * 4});
    report.line("poked", hex(bytes[0], 2) + hex(bytes[1], 2) + hex(bytes[2], 2));
    constexpr std::array<std::uint8_t, 4> pattern = {1, 2, 3, 4};
    // Bytes 1, 2, 3, 4 read back as a vector with offset 0201h and segment 0403h, so the line says
    // 0403:0201.
    s.copy_to_far({0, 0x68 * 4}, pattern);
    const Far copied = s.vector(0x68);
    report.line("copied", hex(copied.segment, 4) + ":" + hex(copied.offset, 4));
    s.set_vector(0x68, saved);
    // The drive letters differ between PCs (the folder is C: in DOSBox, D: on ours).
    Regs r;
    // Function 19h returns the current drive in AL, 0 for A, which is how current_drive() counts
    // as well.
    r.ax = 0x1900;
    s.interrupt(0x21, r);
    report.line("INT 21h 19h", r.al() == s.current_drive() ? "the current drive" : "another drive");
}

// The program's own handlers, reached by INT through vectors 67h and 68h
// (put back after).
void handlers(System& s, Report& report) {
    const Far old67 = s.vector(0x67), old68 = s.vector(0x68);
    s.set_vector(0x67, s.silent_handler("PROBE silent"));
    Regs r;
    r.ax = 0x1234;
    r.bx = 0x5678;
    r.cx = 0x9ABC;
    r.dx = 0xDEF0;
    const Regs before = r;
    s.interrupt(0x67, r);
    const bool kept = r.ax == before.ax && r.bx == before.bx && r.cx == before.cx && r.dx == before.dx;
    report.line("silent handler", kept ? "registers kept" : "registers changed");

    std::uint16_t flag = 0;
    const Far flag_handler = s.flag_handler("PROBE flag", flag);
    s.set_vector(0x67, flag_handler);
    Regs f;
    s.interrupt(0x67, f);
    report.line("flag handler", std::to_string(flag));

    auto logged = [](const FaultLog& log) {
        return std::to_string(log.count) + " drive " + std::to_string(log.drive) + (log.writing ? " writing" : " reading");
    };
    FaultLog log;
    s.set_vector(0x68, s.critical_error_handler("PROBE critical error", log, false, {}));
    Regs e;
    // The handler answers by itself here, and the log should read "1 drive 2 writing".
    e.ax = 0x3902;  // writing, drive C
    s.interrupt(0x68, e);
    report.line("critical error", "answer " + hex(e.al(), 2) + ", logged " + logged(log));
    // Asking: the flag handler answers, leaving AL (01h: retry, not logged).
    flag = 0;
    FaultLog asked;
    // The handler made above serves as `previous`, so flag becomes 1. The retry returns before the
    // log is written, and the line shows `asked` as it was created.
    s.set_vector(0x68, s.critical_error_handler("PROBE asking", asked, true, flag_handler));
    Regs a;
    a.ax = 0x3801;
    s.interrupt(0x68, a);
    report.line("asking critical error", "flag " + std::to_string(flag) + ", answer " + hex(a.al(), 2) + ", logged " +
                                             logged(asked));
    // Both vectors still lead to the handlers, so the interrupts below do reach them; flag and
    // count must stay 0 all the same.
    s.drop_handlers();
    flag = 0;
    Regs g;
    s.interrupt(0x67, g);
    Regs h;
    // AL is 0 this time, not a retry, so only the switch keeps this fault from being counted.
    h.ax = 0x3900;
    s.interrupt(0x68, h);
    report.line("dropped", "flag " + std::to_string(flag) + ", logged " + std::to_string(asked.count));
    s.set_vector(0x67, old67);
    s.set_vector(0x68, old68);
}

// The child's side of the EXEC: the two FCBs its parent's EXEC made, drive
// and name, in CHILD.TXT.
int child(System& s) {
    std::string text;
    // Offsets 5Ch and 6Ch in the PSP hold the two FCBs: a drive byte, then 8 characters of name
    // and 3 of extension.
    for (const std::uint16_t at : {0x5C, 0x6C}) {
        const std::uint8_t drive = s.peek8({s.psp(), at});
        // An FCB counts drives from 1 and current_drive() from 0: with C current, 3 matches 2 + 1.
        // The word "current" keeps the letter out of the file.
        text += (drive == s.current_drive() + 1 ? std::string("current") : hex(drive, 2)) + " [";
        for (std::uint16_t i = 1; i <= 11; ++i) text.push_back(char(s.peek8({s.psp(), std::uint16_t(at + i)})));
        text += "]\r\n";
    }
    const auto handle = s.create("CHILD.TXT");
    if (!handle) return 1;
    const auto written = s.write(*handle, text);
    return s.close(*handle) && written ? 3 : 1;
}

void programs(System& s, Report& report) {
    // With C current the tail is " c:x.txt  *.c CHILD": a name with a drive for the first FCB, a
    // wildcard for the second, and the ending that run() looks for.
    const auto ran = s.exec("PROBE.COM", std::string(" ") + char('a' + s.current_drive()) + ":x.txt  *.c CHILD");
    report.result("exec PROBE.COM CHILD", ran, ran ? hex(*ran, 4) : "");
    report.result("exec NOSUCH.COM", s.exec("NOSUCH.COM", ""));
}

}  // namespace

int run(System& s) {
    // Must come before anything else: a child that went on as a parent would EXEC itself again
    // without end.
    if (s.command_tail().ends_with(" CHILD")) return child(s);
    Report report(s);
    // DOSBox drops the blank a redirection leaves at the end of the tail; DOS keeps it.
    std::string tail = s.command_tail();
    // For an empty or blank tail the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    tail.erase(tail.find_last_not_of(' ') + 1);
    report.line("tail", "[" + tail + "]");
    report.line("COMSPEC", s.getenv("COMSPEC") ? "set" : "unset");
    report.line("NO_SUCH", s.getenv("NO_SUCH") ? "set" : "unset");
    report.line("switch", std::string(1, s.switch_char()));
    files(s, report);
    directories(s, report);
    memory(s, report);
    handlers(s, report);
    programs(s, report);
    return report.save() ? 7 : 1;
}

}  // namespace slotdisk::system::probe
