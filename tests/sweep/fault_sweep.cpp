// Disk faults during DOS operations: every read and every write that a
// command makes to the diskette in drive B fails in turn, with each status
// (04h sector not found, 80h not ready, 03h write-protected) and each answer
// to the critical error (Abort, Retry, Ignore, Fail, and Retry after the same
// diskette was taken out and put back). Afterwards fsck.fat -n must find the
// diskette clean and every file must be its source or absent. Ignore goes
// on past a failed transfer of file data as DOS does, so after it the
// structure must be clean while a written file's bytes may differ.
//
//   slotdisk_fault_sweep [--sample] [--only OP] [--verbose] [--keep DIR]
//
// --sample: a few faults of each operation (the ctest run); --only OP: the
// operations whose name starts with OP; --keep DIR: the images of the failed
// cases are left there, with a line saying how to repeat each.

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace slotdisk;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The answers a user gives at "Abort, Retry, Ignore?" (AL of INT 24h), and
// Retry after the same diskette went out and came back.
enum class Answer { abort, retry, ignore, fail, retry_reinserted };
// The full sweep multiplies by this list: with the three statuses below, one faulty read or write
// makes 3 x 5 = 15 cases.
constexpr Answer answers[] = {Answer::abort, Answer::retry, Answer::ignore, Answer::fail, Answer::retry_reinserted};
std::string_view answer_name(Answer a) {
    switch (a) {
    case Answer::abort: return "Abort";
    case Answer::retry: return "Retry";
    case Answer::ignore: return "Ignore";
    case Answer::fail: return "Fail";
    case Answer::retry_reinserted: return "Retry after re-insert";
    }
    return "?";
}
// The codes INT 24h takes back in AL. Both Retry answers give 1; the re-insertion itself happens
// in run_case's handler before the code is returned.
std::uint8_t answer_code(Answer a) {
    switch (a) {
    case Answer::abort: return 2;
    case Answer::ignore: return 0;
    case Answer::fail: return 3;
    case Answer::retry:
    case Answer::retry_reinserted: return 1;
    }
    return 3;
}

// Read faults and write faults both go through all three, so a read can also fail with
// write-protected. A sample run takes one of them per read or write, in turn.
constexpr disk::DiskStatus statuses[] = {disk::DiskStatus::sector_not_found, disk::DiskStatus::not_ready,
                                         disk::DiskStatus::write_protected};

// --- the files -------------------------------------------------------------

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    // Text without CTRL-Z, so TYPE passes all of it.
    for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t('A' + (i * 7 + seed * 13 + i / 97) % 26);
    // Line ends at 80, 161, 242 and so on: lines of 80 letters and a newline.
    for (std::size_t i = 80; i < size; i += 81) b[i] = '\n';
    return b;
}

// The data diskette's files before any operation.
struct Files {
    Bytes src = pattern(5000, 1);   // several clusters
    Bytes add = pattern(1500, 2);
    Bytes old = pattern(2100, 3);
    Bytes fill = pattern(300, 4);
    // 2 + 29 + 1 = 32 directory entries of 32 bytes are 1024 bytes. The next name created in SUB
    // therefore makes the directory grow by a cluster, which the root directory operations never
    // have to do.
    static constexpr int fillers = 29;  // with . and .. and OLD.TXT they fill SUB's first cluster
};
// make_diskettes writes these bytes and check() compares against them, so a change of size or seed
// reaches both.
const Files files;

// Numbered from 1 to Files::fillers; the loops in make_diskettes and check() must keep to the same
// range.
std::string filler_name(int i) { return "SUB\\F" + std::to_string(i) + ".TXT"; }

// How an operation's outcome is judged, beyond fsck.fat.
enum class Kind { create, extend, copy, del, ren, mkdir, format, sys };

struct Operation {
    // Matched by --only as a case-sensitive prefix: "DEL" also runs "DEL in SUB". It also begins
    // the case's name in reports and image files.
    std::string_view name;
    Kind kind;
    std::string_view command;  // run by COMMAND /C on drive B (FORMAT and SYS: on A)
    std::string_view dir;      // where the operation writes: "" root, "SUB\\"
};

// The paths in a command must agree with its dir, since check() builds the names it looks for from
// dir. FORMAT's redirection finds ANSWERS.TXT because the current drive is then A.
const Operation operations[] = {
    {"create and write", Kind::create, "type src.txt > new.txt", ""},
    {"create and write in SUB", Kind::create, "type src.txt > sub\\new.txt", "SUB\\"},
    {"extend", Kind::extend, "type add.txt >> old.txt", ""},
    {"extend in SUB", Kind::extend, "type add.txt >> sub\\old.txt", "SUB\\"},
    {"COPY", Kind::copy, "copy src.txt new.txt", ""},
    {"COPY into SUB", Kind::copy, "copy src.txt sub\\new.txt", "SUB\\"},
    {"DEL", Kind::del, "del old.txt", ""},
    {"DEL in SUB", Kind::del, "del sub\\old.txt", "SUB\\"},
    {"REN", Kind::ren, "ren old.txt renamed.txt", ""},
    {"REN in SUB", Kind::ren, "ren sub\\old.txt renamed.txt", "SUB\\"},
    {"MKDIR", Kind::mkdir, "md newdir", ""},
    {"MKDIR in SUB", Kind::mkdir, "md sub\\newdir", "SUB\\"},
    {"FORMAT", Kind::format, "format b: <answers.txt", ""},
    {"SYS", Kind::sys, "sys b:", ""},
};

constexpr std::uint32_t data_kb = 360;

// The lookup's result is used without a test, so data_kb must be a size that has a diskette
// format.
disk::Geometry data_geometry() { return disk::diskette_format_for_kilobytes(data_kb)->geometry; }

// Copies just the sectors, sector_count() times sector_size: 720 x 512 = 368640 bytes for 360 KB.
Bytes image_bytes(disk::MemoryImage& image) {
    const auto b = image.bytes();
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(image.sector_count() * disk::sector_size));
}

// Unwraps a result or throws. The exception travels up through run_sweep to main, which prints it
// and exits with 1, because no case means anything without its starting diskettes.
template <class T>
T must(fat::Result<T> r, std::string_view what) {
    if (!r) throw std::runtime_error("cannot make the sweep's diskettes: " + std::string(what));
    return std::move(*r);
}
void must(fat::Result<void> r, std::string_view what) {
    if (!r) throw std::runtime_error("cannot make the sweep's diskettes: " + std::string(what));
}

// The diskettes each case starts from.
struct Diskettes {
    disk::Geometry dos_geometry;
    Bytes dos;        // drive A: the DOS diskette, with FORMAT's answers
    Bytes data;       // drive B for the file operations
    Bytes empty;      // drive B for SYS: formatted, nothing on it
    Bytes system_bios, system_dos;  // what SYS must put there
    std::string bios_name, dos_name;
};

// Builds the images once; run_case then hands copies to its machines, so that one case's damage
// never reaches the next. The order of the steps matters: each image is copied at the moment its
// contents are right.
Diskettes make_diskettes() {
    Diskettes d;
    const dosutil::Flavour& flavour = dosutil::default_flavour();
    d.dos_geometry = disk::diskette_format_for_kilobytes(flavour.diskette_kb)->geometry;
    disk::MemoryImage dos(d.dos_geometry, true);
    dosutil::build_dos_diskette(dos, flavour);
    {
        // The inner scope ends the mount before the finished image is copied below.
        auto v = must(fat::FatVolume::mount(dos), "mount A");
        // What FORMAT reads instead of the keyboard: an Enter, then N with its Enter. Should a
        // program want a real key after all, NoKeys ends the run.
        const std::string answers = "\rN\r";
        must(v.write_file("ANSWERS.TXT", std::span(reinterpret_cast<const std::uint8_t*>(answers.data()), answers.size())),
             "answers");
        d.bios_name = std::string(flavour.names.bios);
        d.dos_name = std::string(flavour.names.dos);
        // Read back from the finished DOS diskette, so check() compares SYS's copies with exactly
        // what drive A offered.
        d.system_bios = must(v.read_file(d.bios_name), "system file");
        d.system_dos = must(v.read_file(d.dos_name), "system file");
    }
    d.dos = image_bytes(dos);

    disk::MemoryImage data(data_geometry(), true);
    // A 360 KB diskette has 40 cylinders by 2 heads; all 80 tracks are formatted before the file
    // system is laid on them.
    for (std::uint32_t c = 0; c < data_geometry().cylinders; ++c)
        for (std::uint32_t h = 0; h < data_geometry().heads; ++h) (void)data.format_track(c, h);
    fat::FormatOptions options;
    // A fixed serial number, so that this field does not vary between runs.
    options.serial = 0x12345678;
    must(fat::make_file_system(data, options), "mkfs");
    // Taken after the file system is made and before any file is written; moved further down, SYS
    // would no longer start from an empty diskette.
    d.empty = image_bytes(data);
    {
        auto v = must(fat::FatVolume::mount(data), "mount B");
        must(v.write_file("SRC.TXT", files.src), "SRC.TXT");
        must(v.write_file("ADD.TXT", files.add), "ADD.TXT");
        must(v.write_file("OLD.TXT", files.old), "OLD.TXT");
        must(v.make_directory("SUB"), "SUB");
        // The fillers go in before SUB\OLD.TXT, which takes the last of the 32 entries.
        for (int i = 1; i <= Files::fillers; ++i) must(v.write_file(filler_name(i), files.fill), "filler");
        must(v.write_file("SUB\\OLD.TXT", files.old), "SUB\\OLD.TXT");
    }
    d.data = image_bytes(data);
    return d;
}

// --- one case --------------------------------------------------------------

struct Fault {
    bool write = false;
    // Starts at 1. run_case adds the number of transfers the image had already seen when the
    // operation began.
    unsigned nth = 0;  // counted from the operation's start
    disk::DiskStatus status = disk::DiskStatus::sector_not_found;
    // The run without a fault is judged with a default Fault; as its answer is not Ignore, check()
    // then accepts no wrong bytes.
    Answer answer = Answer::abort;
};

struct Outcome {
    // The counts of the faultless run tell faults_of how many reads and writes there are to fail.
    unsigned reads = 0, writes = 0;  // the operation's own
    unsigned critical_errors = 0;
    // False when the operation ended before its nth read or write; run_sweep counts such a case as
    // failed, since it tested nothing.
    bool fault_came = false;
    std::string failure;  // why the run itself went wrong ("" when it ran)
    Bytes b_image;
};

// Ends a run that waits for a key nobody can type, or halts.
class NoKeys final : public Frontend {
public:
    // Set before the power goes off, so that run_case can report it when the MachineEvent arrives.
    std::string reason;
    void key_wanted(Machine& machine, bool blocking) override {
        // A program that merely polls the keyboard goes on; one that waits would never return.
        if (!blocking) return;
        reason = "a program waited for a key";
        machine.power_off();
    }
    void halted(Machine& machine, const std::string& why) override {
        reason = "the machine halted (" + why + ")";
        machine.power_off();
    }
};

// Starts a new machine with its own copies of both diskettes, runs the operation as a child of a
// small DOS program, and returns the counts and the final image of drive B. Without a fault it
// measures the operation; with one it plants the fault just before the command starts.
Outcome run_case(const Diskettes& d, const Operation& op, std::optional<Fault> fault) {
    MachineConfig config;
    config.floppy_drives = 2;
    Pc pc(config, std::make_unique<SimulatedClock>());
    auto a = std::make_shared<disk::MemoryImage>(d.dos_geometry, d.dos);
    // As one branch is a temporary, the whole expression yields a temporary copy, which the
    // reference keeps alive to the end of the function. Empty bytes mean FORMAT, which gets an
    // image built without contents.
    const Bytes& b_start = op.kind == Kind::sys ? d.empty : op.kind == Kind::format ? Bytes{} : d.data;
    auto b = b_start.empty() ? std::make_shared<disk::MemoryImage>(data_geometry(), true)
                             : std::make_shared<disk::MemoryImage>(data_geometry(), b_start);
    pc.insert_diskette(0, a);
    // b stays shared with this function: its fault counters and its bytes are read after the run.
    pc.insert_diskette(1, b);
    pc.machine().power_on();

    Outcome out;
    unsigned reads_at_start = 0, writes_at_start = 0;
    const bool on_a = op.kind == Kind::format || op.kind == Kind::sys;
    dos::ProgramRegistry extra;
    // Runs inside DOS, so the handler, the drive and the fault plan are set after start-up and
    // before the command. It captures locals by reference and must not outlive this call.
    auto sweep_op = [&](dos::Process& p) -> int {
        Machine& m = p.machine();
        // Our own critical-error handler answers as the case says; a handler
        // that answers Retry for ever would hang, so the 20th error fails.
        m.set_vector(0x24, m.add_native("sweep INT 24h", [&](Regs& r) {
            // Counted before the answer is chosen: errors 1 to 20 get the case's answer, and from
            // the 21st on the handler returns 3, Fail.
            ++out.critical_errors;
            const Answer answer = fault ? fault->answer : Answer::fail;
            if (answer == Answer::retry_reinserted) {
                // The same image object goes back in, with the same contents, counters and fault
                // plan, before DOS gets its Retry.
                pc.eject_diskette(1);
                pc.insert_diskette(1, b);
            }
            r.set_al(out.critical_errors > 20 ? 3 : answer_code(answer));
        }));
        // 0 is A and 1 is B. FORMAT and SYS work from the DOS diskette and name b: themselves.
        p.select_drive(on_a ? 0 : 1);
        // Start-up may already have touched drive B. Taking the counts here leaves those transfers
        // out of the operation's own.
        reads_at_start = b->faults().reads();
        writes_at_start = b->faults().writes();
        if (fault) {
            auto& plan = b->faults();
            // The plan counts from the image's first transfer: after 3 earlier writes, the
            // operation's 2nd write is number 5.
            if (fault->write) plan.fail_write(writes_at_start + fault->nth, fault->status);
            else plan.fail_read(reads_at_start + fault->nth, fault->status);
        }
        (void)p.exec("A:\\COMMAND.COM", "/C " + std::string(op.command));
        // The command's own result is dropped, since after Abort or Fail it may rightly report an
        // error; the diskette decides the case.
        return 0;
    };
    // Registers the lambda as a program, so that start() below can run it by name.
    const auto dos = dosutil::make_dos(
        pc, {.programs = {[&](dos::ProgramRegistry& r) { r.add("SWEEPOP", sweep_op); }}});
    NoKeys frontend;
    pc.machine().set_frontend(&frontend);
    try {
        dos->start("SWEEPOP");
    } catch (const MachineEvent&) {
        // Without a reason from NoKeys, something else switched the machine off.
        out.failure = frontend.reason.empty() ? "the machine went off" : frontend.reason;
    } catch (const std::exception& e) {
        out.failure = std::string("the machine failed: ") + e.what();
    } catch (...) {
        out.failure = "the machine failed: a program ended outside any running program";
    }
    // frontend is destroyed before pc, so the machine must let go of the pointer first.
    pc.machine().set_frontend(nullptr);
    // Differences from the start counts. Retries can make these larger than in the faultless run.
    out.reads = b->faults().reads() - reads_at_start;
    out.writes = b->faults().writes() - writes_at_start;
    // With nth = 12 and only 11 writes made, the fault never came.
    if (fault) out.fault_came = fault->write ? out.writes >= fault->nth : out.reads >= fault->nth;
    // Copied even after a failed run, so that --keep can still save it.
    out.b_image = image_bytes(*b);
    return out;
}

// --- the checks ------------------------------------------------------------

std::string fsck(const Bytes& image, const fs::path& scratch) {
    // Both files are overwritten for the next case, so cases cannot share a scratch folder at the
    // same time.
    const fs::path file = scratch / "b.img";
    const fs::path report = scratch / "fsck.txt";
    {
        // The inner scope closes the stream, so the whole image is on disk before fsck.fat opens
        // it.
        std::ofstream o(file, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    const std::string command = "fsck.fat -n '" + file.string() + "' >'" + report.string() + "' 2>&1";
    // Exit status 0 alone counts as clean. If fsck.fat is not installed the shell returns another
    // status, and the case fails rather than passing unchecked.
    if (std::system(command.c_str()) == 0) return {};
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    // Its first finding, after the banner line.
    std::string line, said;
    // Joins the lines after the banner with " / ". The length is tested before a line is added, so
    // the last one may run past 160 characters.
    while (std::getline(text, line) && said.size() < 160)
        if (!line.starts_with("fsck.fat ") && !line.empty()) said += (said.empty() ? "" : " / ") + line;
    return "fsck.fat -n: " + said;
}

bool has_file_system(const Bytes& image) {
    // A boot sector with a parameter block: FORMAT got as far as writing it.
    return image.size() >= 512 && image[510] == 0x55 && image[511] == 0xAA && image[11] == 0x00 && image[12] == 0x02;
}

// An empty part is a prefix of anything, so a NEW.TXT of 0 bytes passes where a prefix is allowed.
// The size test must come first, as std::equal would otherwise read past whole.
bool is_prefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Returns "" when the case held, else what is wrong. A run that failed is reported first, then the
// structure is checked, and the contents last, because files can be compared only on a diskette
// that mounts.
std::string check(const Diskettes& d, const Operation& op, const Fault& fault, const Outcome& out,
                  const fs::path& scratch) {
    if (!out.failure.empty()) return out.failure;
    // A FORMAT stopped before its boot sector was written leaves nothing for fsck.fat to judge,
    // and that counts as held.
    if (op.kind == Kind::format && !has_file_system(out.b_image)) return {};
    // Comes before any allowance for Ignore: wrong bytes may be excused, a broken structure is
    // not.
    if (std::string why = fsck(out.b_image, scratch); !why.empty()) return why;
    disk::MemoryImage image(data_geometry(), out.b_image);
    auto mounted = fat::FatVolume::mount(image);
    if (!mounted) return "the diskette does not mount";
    fat::FatVolume& v = *mounted;
    const bool any_bytes = fault.answer == Answer::ignore;  // the written file may hold wrong bytes
    // Gives no value for a missing file and for one that cannot be read; same() asks exists() to
    // tell them apart.
    auto content = [&](const std::string& path) -> std::optional<Bytes> {
        auto r = v.read_file(path);
        if (!r) return std::nullopt;
        return std::move(*r);
    };
    auto exists = [&](const std::string& path) { return bool(v.stat(path)); };
    std::vector<std::string> problems;
    // Takes no account of any_bytes: it serves files whose contents must survive even an Ignore.
    auto same = [&](const std::string& path, const Bytes& want, bool may_be_absent) {
        auto got = content(path);
        if (!got) {
            if (!may_be_absent && exists(path)) problems.push_back(path + " cannot be read");
            else if (!may_be_absent) problems.push_back(path + " is gone");
            return;
        }
        if (*got != want) problems.push_back(path + " has " + std::to_string(got->size()) + " bytes, not its own " +
                                             std::to_string(want.size()));
    };
    const std::string dir(op.dir);
    switch (op.kind) {
    case Kind::format: return {};
    case Kind::sys:
        // The pairs hold pointers to the bytes, so the system files are not copied. A missing
        // system file is accepted; a present one must match its source, except after Ignore.
        for (const auto& [name, bytes] : {std::pair{d.bios_name, &d.system_bios}, std::pair{d.dos_name, &d.system_dos}}) {
            auto got = content(name);
            if (got && *got != *bytes && !any_bytes) problems.push_back(name + " is not its source");
        }
        break;
    default: {
        // Files the operation only reads, or does not touch, stay as they were.
        same("SRC.TXT", files.src, false);
        same("ADD.TXT", files.add, false);
        for (int i = 1; i <= Files::fillers; ++i) same(filler_name(i), files.fill, false);
        // The OLD.TXT in the other directory: for "DEL in SUB" that is the one in the root.
        const std::string untouched_old = dir.empty() ? "SUB\\OLD.TXT" : "OLD.TXT";
        same(untouched_old, files.old, false);
        const std::string old = dir + "OLD.TXT";
        switch (op.kind) {
        case Kind::create:
        case Kind::copy: {
            same(old, files.old, false);
            auto got = content(dir + "NEW.TXT");
            // TYPE's redirected output may stop part way, so for create the first 2048 of 5000
            // bytes are fine. COPY must leave the whole file or none, and the same 2048 bytes are
            // a failure.
            const bool fine = !got || *got == files.src || any_bytes || (op.kind == Kind::create && is_prefix(*got, files.src));
            if (!fine) problems.push_back(dir + "NEW.TXT is neither its source nor absent (" + std::to_string(got->size()) + " bytes)");
            break;
        }
        case Kind::extend: {
            // The longest allowed result, 2100 + 1500 = 3600 bytes. Any prefix from 2100 up
            // passes; 2048 bytes would be a prefix too, but some of the old contents would be
            // lost.
            Bytes whole = files.old;
            whole.insert(whole.end(), files.add.begin(), files.add.end());
            auto got = content(old);
            if (!got) problems.push_back(old + " is gone");
            else if (!any_bytes && !(is_prefix(*got, whole) && got->size() >= files.old.size()))
                problems.push_back(old + " is neither what it was nor extended (" + std::to_string(got->size()) + " bytes)");
            break;
        }
        // Deleted or untouched: if the name is still there, so must all its bytes be.
        case Kind::del: same(old, files.old, true); break;
        case Kind::ren: {
            // Exactly one of the two names must exist, and the file under it must still hold
            // OLD.TXT's bytes.
            const bool before = exists(old), after = exists(dir + "RENAMED.TXT");
            if (before == after) problems.push_back(before ? "both names are there" : "neither name is there");
            same(before ? old : dir + "RENAMED.TXT", files.old, false);
            break;
        }
        case Kind::mkdir: {
            same(old, files.old, false);
            // No NEWDIR at all is accepted, as the command may have been stopped before making it.
            if (auto e = v.stat(dir + "NEWDIR"); e && !e->is_directory()) problems.push_back("NEWDIR is not a directory");
            break;
        }
        default: break;
        }
    }
    }
    std::string out_text;
    for (const auto& p : problems) out_text += (out_text.empty() ? "" : "; ") + p;
    return out_text;
}

// --- the sweep -------------------------------------------------------------

std::string status_name(disk::DiskStatus s) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", unsigned(s));
    return text;
}

// For example "DEL in SUB, write 3, 80h, Retry".
std::string case_name(const Operation& op, const Fault& f) {
    return std::string(op.name) + ", " + (f.write ? "write " : "read ") + std::to_string(f.nth) + ", " +
           status_name(f.status) + ", " + std::string(answer_name(f.answer));
}

struct Options {
    bool sample = false;
    bool verbose = false;
    std::string only;
    fs::path keep;
};

// The faults of one operation: each read and write, each status, each answer.
// The sample takes the middle and the last but one read and the first,
// middle and last write,
// each with one status in turn and every answer.
std::vector<Fault> faults_of(unsigned reads, unsigned writes, bool sample) {
    // 10 reads and 6 writes give 16 x 3 x 5 = 240 faults in full, but 5 picks x 5 answers = 25 in
    // the sample.
    std::vector<Fault> out;
    unsigned turn = 0;
    for (const bool write : {false, true}) {
        const unsigned count = write ? writes : reads;
        std::vector<unsigned> picks;
        if (sample) {
            // 10 reads give picks 5 and 9; 6 writes give 1, 3 and 6. Small counts can name a pick
            // twice, as 2 reads give 1 and 1, and the duplicate is dropped.
            for (unsigned n : write ? std::vector<unsigned>{1u, (count + 1) / 2, count}
                                    : std::vector<unsigned>{(count + 1) / 2, count - 1})
                if (n >= 1 && std::find(picks.begin(), picks.end(), n) == picks.end()) picks.push_back(n);
        } else {
            for (unsigned n = 1; n <= count; ++n) picks.push_back(n);
        }
        for (unsigned n : picks) {
            // turn runs on from the reads into the writes: reads 5 and 9 get 04h and 80h, writes
            // 1, 3 and 6 get 03h, 04h and 80h.
            const disk::DiskStatus chosen = statuses[turn++ % std::size(statuses)];
            for (disk::DiskStatus s : statuses) {
                if (sample && s != chosen) continue;
                for (Answer a : answers) out.push_back({write, n, s, a});
            }
        }
    }
    return out;
}

int usage() {
    std::cerr << "usage: slotdisk_fault_sweep [--sample] [--only OP] [--verbose] [--keep DIR]\n";
    // 2 marks a wrong command line, apart from 1 for failed cases.
    return 2;
}

// Runs each chosen operation once without a fault, which proves it works and counts its transfers,
// then once for each fault from faults_of. The table rows appear as operations finish; the
// failures follow below the table.
int run_sweep(const Options& options) {
    const auto started = std::chrono::steady_clock::now();
    // The process number keeps two sweeps running at once out of each other's files.
    const fs::path scratch = fs::temp_directory_path() / ("slotdisk-fault-sweep-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    if (!options.keep.empty()) fs::create_directories(options.keep);
    const Diskettes d = make_diskettes();

    std::size_t cases = 0, failed = 0;
    std::cout << "| Operation | Reads | Writes | Faults | Held |\n|---|---|---|---|---|\n";
    std::vector<std::string> failures;
    for (const Operation& op : operations) {
        if (!options.only.empty() && !std::string_view(op.name).starts_with(options.only)) continue;
        const Outcome plain = run_case(d, op, std::nullopt);
        std::string plain_problem = plain.failure;
        // No fault was planted, so a critical error here means the operation itself is wrong.
        if (plain_problem.empty() && plain.critical_errors != 0) plain_problem = "a critical error came";
        if (plain_problem.empty()) plain_problem = check(d, op, Fault{}, plain, scratch);
        if (!plain_problem.empty()) {
            std::cout << op.name << ": FAILED without a fault: " << plain_problem << "\n";
            ++failed;
            // Its counts cannot be relied on, so no faults are tried on it.
            continue;
        }
        std::size_t op_cases = 0, op_held = 0;
        std::map<std::string, unsigned> by_answer_failed;
        for (const Fault& f : faults_of(plain.reads, plain.writes, options.sample)) {
            const Outcome out = run_case(d, op, f);
            ++op_cases;
            std::string why = out.fault_came ? check(d, op, f, out, scratch) : "the faulty " + std::string(f.write ? "write" : "read") + " never came";
            if (why.empty()) {
                ++op_held;
                if (options.verbose) std::cout << case_name(op, f) << ": held\n";
                continue;
            }
            ++by_answer_failed[std::string(answer_name(f.answer))];
            const std::string name = case_name(op, f);
            failures.push_back(name + ": " + why);
            if (!options.keep.empty()) {
                std::string file = name;
                // Makes the case name fit for a file: "DEL, write 3, 80h, Retry" becomes
                // DEL__write_3__80h__Retry.
                for (char& c : file)
                    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                std::ofstream o(options.keep / (file + ".img"), std::ios::binary);
                o.write(reinterpret_cast<const char*>(out.b_image.data()), std::streamsize(out.b_image.size()));
            }
        }
        cases += op_cases;
        failed += op_cases - op_held;
        std::cout << "| " << op.name << " | " << plain.reads << " | " << plain.writes << " | " << op_cases << " | "
                  << op_held;
        // Adds the failures by answer to the row's last cell, which shows at once whether they
        // belong to one answer.
        for (const auto& [answer, n] : by_answer_failed) std::cout << "; " << n << " failed with " << answer;
        std::cout << " |\n";
    }
    for (const std::string& f : failures) std::cout << "FAILED: " << f << "\n";
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << cases - failed << " of " << cases
              << " disk faults left a clean diskette with every file its source or absent, in " << seconds << " s\n";
    fs::remove_all(scratch);
    return failed == 0 ? 0 : 1;
}

}  // namespace

// --only and --keep take the next argument as their value; given last, without one, they fall
// through to usage().
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sample") options.sample = true;
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--only" && i + 1 < argc) options.only = argv[++i];
        else if (arg == "--keep" && i + 1 < argc) options.keep = argv[++i];
        else return usage();
    }
    try {
        return run_sweep(options);
    } catch (const std::exception& e) {
        std::cerr << "slotdisk_fault_sweep: " << e.what() << "\n";
        return 1;
    }
}
