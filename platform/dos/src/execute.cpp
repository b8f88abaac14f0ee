// Processes: PSP, environment, EXEC, program end and exit codes; the
// remaining system services (version, vectors, break flag, switch character).

#include "kernel.hpp"
#include "slotdisk/dos/layout.hpp"
#include "slotdisk/dos/program_file.hpp"

#include "slotdisk/base/text.hpp"

#include <array>
#include <algorithm>
#include <stdexcept>

namespace slotdisk::dos {

namespace psp_field = layout::psp;
namespace {

// What COMMAND sees of a program that ran away.
constexpr std::uint8_t ran_away_exit_code = 0xFF;
// Memory is handed out in paragraphs of 16 bytes, so the scratch room is counted in them too.
constexpr std::uint16_t scratch_paragraphs = Process::scratch_bytes / 16;
// 512 KB. load_image() tests it after each chunk, so a file of exactly this size still loads.
constexpr std::size_t max_program_bytes = 0x80000;
// How far environment_strings() looks for the end of a block, 32 KB, before it calls the block
// damaged.
constexpr std::size_t max_environment = 0x8000;
// The tail area of a PSP is 128 bytes: the count, up to 126 characters and the closing carriage
// return.
constexpr std::uint8_t max_tail = 126;

using base::upper;

// Rounds up: 16 bytes take 1 paragraph, 17 take 2, none take 0. The result fits its 16 bits up to
// FFFF0h bytes.
std::uint16_t paragraphs_for(std::size_t bytes) { return std::uint16_t((bytes + 15) / 16); }

// "FOO.COM" of "A:\\DIR\\FOO.COM".
std::string program_file_name(const std::string& path) {
    // The colon counts as a separator too, so "A:FOO.COM" also gives "FOO.COM".
    const auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// --- registry ----------------------------------------------------------------------

void ProgramRegistry::add(std::string_view name, NativeProgram program) { programs_[upper(name)] = std::move(program); }

// Upper-cases the name as add() does, so case does not matter. The program stays the registry's;
// null means there is none of that name.
const NativeProgram* ProgramRegistry::find(std::string_view name) const {
    auto it = programs_.find(upper(name));
    return it == programs_.end() ? nullptr : &it->second;
}

// --- environment blocks ---------------------------------------------------------------

std::vector<std::uint8_t> Kernel::environment_from(const std::vector<std::string>& vars) {
    // Builds the DOS layout: each string with its zero, then one more zero. {"A=1"} becomes 41 3D
    // 31 00 00, and an empty list a single zero, which environment_strings() reads back the same
    // way.
    std::vector<std::uint8_t> out;
    for (const auto& v : vars) {
        // An empty string would put down a lone zero, which reads as the end of the block and
        // hides every variable after it.
        if (v.empty()) continue;
        out.insert(out.end(), v.begin(), v.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// The strings of a block, each with its zero, and the closing zero; empty when damaged.
std::vector<std::uint8_t> Kernel::environment_strings(std::uint16_t segment) const {
    // A process without an environment segment has an empty environment, not a damaged one.
    if (segment == 0) return {0};
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < max_environment; ++i) {
        const std::uint8_t c = mem.read8(FarPtr{segment, 0} .linear() + std::uint32_t(i));
        out.push_back(c);
        // The block ends at a zero that follows another zero, or at a zero in the very first byte,
        // which is a block without strings.
        if (c == 0 && (out.size() == 1 || out[out.size() - 2] == 0)) return out;
    }
    return {};
}

// --- loading and running --------------------------------------------------------------

DosResult<Kernel::Image> Kernel::load_image(std::string_view path) {
    auto p = resolve(path);
    if (!p) return p.error();
    // A device name resolves like a path but has no program to load.
    if (p->device != Device::none) return DosError::file_not_found;
    Drive* d = drive_at(p->drive);
    auto file = disk_call(p->drive, false, [&] { return d->open(p->path, Access::read); });
    if (!file) return file.error();
    Image image;
    // The full path, drive letter included: run() puts it after the program's environment and
    // takes the file name for messages from it.
    image.path = std::string(1, char('A' + p->drive)) + ":" + p->path;
    std::vector<std::uint8_t> chunk(0x4000);
    for (;;) {
        // Zero bytes read is the end of the file; a disk error gives up the whole load, whatever
        // has been read so far.
        auto n = disk_call(p->drive, false, [&] { return (*file)->read(chunk); });
        if (!n) return n.error();
        if (*n == 0) break;
        image.bytes.insert(image.bytes.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(*n));
        if (image.bytes.size() > max_program_bytes) return DosError::insufficient_memory;
    }
    image.file_size = image.bytes.size();
    // Contents that name a registered native program win over the signature test below. A name
    // that is not registered is ignored, and the file is loaded as an .EXE or .COM.
    if (auto name = program_name(image.bytes); name && config.programs.find(*name)) {
        image.name = *name;
        return image;
    }
    // DOS goes by the signature, not by the name's extension.
    if (has_exe_signature(image.bytes)) {
        auto header = parse_exe_header(image.bytes);
        if (!header) return header.error();
        image.kind = Image::Kind::exe;
        image.exe = std::move(*header);
    } else {
        image.kind = Image::Kind::com;
    }
    return image;
}

// Sets up the process that stands above the first program. It is its own parent, and its five open
// handles are what run() passes down to that program.
std::uint16_t Kernel::make_root_process() {
    auto env = environment_from(config.environment);
    // Allocated under owner 0, since the PSP that is to own it has no segment yet; both blocks get
    // their owner just below.
    const std::uint16_t env_segment =
        arena.allocate(std::max<std::uint16_t>(paragraphs_for(env.size()), 1), 0).value_or(0);
    const std::uint16_t psp = arena.allocate(psp_paragraphs, 0).value_or(0);
    arena.set_owner(env_segment, psp);
    arena.set_owner(psp, psp);
    mem.store(FarPtr{psp, 0}, std::array<std::uint8_t, 0x100>{});
    // Stored low byte first, this is CD 20, the INT 20h instruction at the start of a PSP.
    mem.write16(FarPtr{psp, 0}, 0x20CD);
    mem.write16(FarPtr{psp, psp_field::parent}, psp);
    mem.write16(FarPtr{psp, psp_field::environment}, env_segment);
    for (std::size_t i = 0; i < env.size(); ++i) mem.write8(FarPtr{env_segment, std::uint16_t(i)}, env[i]);
    // FFh marks a closed handle, so all begin closed before the standard five are opened.
    for (std::uint16_t h = 0; h < jft_size; ++h) set_jft(psp, h, 0xFF);
    const std::uint8_t standard[] = {0, 0, 0, 1, 2};  // CON in, out, err; AUX; PRN
    for (std::uint16_t h = 0; h < std::size(standard); ++h) {
        set_jft(psp, h, standard[h]);
        // Each handle counts as one reference to its system file: entry 0 ends up with three more,
        // entries 1 and 2 with one more each.
        ++sft[standard[h]].refs;
    }
    return psp;
}

// Scratch segment of a running process, from the frame run() pushed for it. 0 means that no frame
// has this PSP, or that the program is not native.
std::uint16_t Kernel::scratch_of(std::uint16_t psp) const {
    for (const Frame& f : frames)
        if (f.psp == psp) return f.scratch;
    return 0;
}

// AL and AH as a program starts: FFh for an FCB whose drive does not exist.
std::uint16_t Kernel::fcb_drives(FarPtr fcb1, FarPtr fcb2) const {
    std::uint16_t ax = 0;
    for (const auto& [fcb, shift] : {std::pair{fcb1, 0}, std::pair{fcb2, 8}}) {
        // Byte 0 of an FCB is the drive, 1 for A: and 0 for the default one, which passes without
        // a check. With a good first FCB and a second one that says 5 where there is no E:, AX
        // becomes FF00h.
        const std::uint8_t drive = fcb == FarPtr{} ? 0 : mem.read8(fcb);
        if (drive != 0 && !drive_at(drive - 1)) ax = std::uint16_t(ax | (0xFF << shift));
    }
    return ax;
}

// Runs a loaded image as a child of current_psp and returns once it has ended or stayed resident,
// so nested EXECs are nested calls. The result has the exit type in its high byte and the exit
// code in its low byte. Errors are returned only before the frame is pushed, with the blocks taken
// so far given back; after that each way out goes through end_program().
DosResult<std::uint16_t> Kernel::run(const Image& image, std::vector<std::uint8_t> env, std::uint16_t env_room,
                                     std::span<const std::uint8_t> tail, FarPtr fcb1, FarPtr fcb2) {
    const bool native = image.kind == Image::Kind::native;
    const NativeProgram* program = native ? config.programs.find(image.name) : nullptr;
    if (native && !program) return DosError::invalid_format;

    // The environment gets the program's own path after it, as DOS 3 does.
    env.insert(env.end(), {1, 0});
    env.insert(env.end(), image.path.begin(), image.path.end());
    env.push_back(0);
    // env_room can only enlarge the block: it leaves a program space to add variables, and a
    // larger environment still gets all it needs.
    const auto env_paragraphs = paragraphs_for(std::max<std::size_t>(env.size(), env_room));
    const auto env_segment = arena.allocate(env_paragraphs, current_psp);
    if (!env_segment) return DosError::insufficient_memory;
    const auto file_paragraphs = paragraphs_for(image.file_size);
    // A native program's block holds its file and its scratch room; a real
    // one gets what its header asks for, a .COM all there is.
    std::optional<std::uint16_t> block_paragraphs;
    if (native) {
        block_paragraphs = std::uint16_t(psp_paragraphs + file_paragraphs + scratch_paragraphs);
    } else {
        auto need = image.kind == Image::Kind::exe ? DosResult<BlockNeed>(exe_need(image.exe)) : com_need(image.file_size);
        if (!need) {
            arena.free(*env_segment);
            return need.error();
        }
        // Asked only now, with the environment already allocated, so the largest free block is
        // what is really left for the program.
        block_paragraphs = block_for(*need, arena.largest());
    }
    const auto psp_block = block_paragraphs ? arena.allocate(*block_paragraphs, current_psp) : std::nullopt;
    if (!psp_block) {
        arena.free(*env_segment);
        return DosError::insufficient_memory;
    }
    const std::uint16_t psp = *psp_block;
    const std::uint16_t parent = current_psp;
    // Both blocks were taken in the parent's name, because the new PSP's segment was not known.
    // Owned by the child, they are released together by free_owned_by() when it ends.
    arena.set_owner(psp, psp);
    arena.set_owner(*env_segment, psp);
    auto env_memory = mem.span(FarPtr{*env_segment, 0}, std::size_t(env_paragraphs) * 16);
    std::fill(env_memory.begin(), env_memory.end(), 0);
    std::copy(env.begin(), env.end(), env_memory.begin());

    // The program segment prefix.
    mem.store(FarPtr{psp, 0}, std::array<std::uint8_t, 0x100>{});
    mem.write16(FarPtr{psp, psp_field::int20}, 0x20CD);
    // The first segment past the program's block: its PSP segment plus the size in paragraphs that
    // the arena really gave.
    mem.write16(FarPtr{psp, psp_field::memory_top}, std::uint16_t(psp + *arena.size_of(psp)));
    mem.write8(FarPtr{psp, psp_field::far_call}, 0x9A);  // far call to DOS
    mem.write_far(FarPtr{psp, psp_field::dos_entry}.linear(), int21_);
    // The vectors as the parent has them. They must be saved before INT 22h is redirected further
    // down, since end_program() restores all three from these fields.
    mem.write_far(FarPtr{psp, psp_field::terminate_vector}.linear(), machine.vector(0x22));
    mem.write_far(FarPtr{psp, psp_field::break_vector}.linear(), machine.vector(0x23));
    mem.write_far(FarPtr{psp, psp_field::critical_error_vector}.linear(), machine.vector(0x24));
    mem.write16(FarPtr{psp, psp_field::parent}, parent);
    // The child inherits the parent's open handles at the same numbers. Each copy adds a
    // reference, so closing it in the child leaves the parent's handle valid. An entry that points
    // past the table or to an unused file becomes closed.
    for (std::uint16_t h = 0; h < jft_size; ++h) {
        const std::uint8_t s = jft(parent, h);
        const bool open = s < sft.size() && sft[s].refs > 0;
        set_jft(psp, h, open ? s : 0xFF);
        if (open) ++sft[s].refs;
    }
    mem.write16(FarPtr{psp, psp_field::environment}, *env_segment);
    mem.write16(FarPtr{psp, psp_field::handle_count}, jft_size);
    mem.write_far(FarPtr{psp, psp_field::handle_table}.linear(), FarPtr{psp, psp_field::handles});
    mem.write32(FarPtr{psp, psp_field::previous_psp}.linear(), 0xFFFFFFFF);
    mem.write8(FarPtr{psp, psp_field::dos_call}, 0xCD);  // INT 21h, RETF
    mem.write8(FarPtr{psp, psp_field::dos_call + 1}, 0x21);
    mem.write8(FarPtr{psp, psp_field::dos_call + 2}, 0xCB);
    // Only the first 16 bytes of each FCB are copied. A null pointer gives a blank one instead:
    // drive 0, eleven spaces for name and extension, then zeros.
    for (auto [at, fcb] : {std::pair<std::uint16_t, FarPtr>{psp_field::fcb1, fcb1}, {psp_field::fcb2, fcb2}}) {
        for (std::uint16_t i = 0; i < 16; ++i)
            mem.write8(FarPtr{psp, std::uint16_t(at + i)},
                       fcb == FarPtr{} ? (i >= 1 && i <= 11 ? ' ' : 0) : mem.read8(fcb + i));
    }
    // tail[0] is the count. It is cut to 126 so that the carriage return still falls inside the
    // PSP: count at 80h, text at 81h to FEh, return at FFh.
    const std::uint8_t length = tail.empty() ? 0 : std::min<std::uint8_t>(tail[0], max_tail);
    mem.write8(FarPtr{psp, psp_field::tail}, length);
    // If the count promises more characters than the buffer holds, spaces make up the difference.
    for (std::uint8_t i = 0; i < length; ++i)
        mem.write8(FarPtr{psp, std::uint16_t(psp_field::tail + 1 + i)}, std::size_t(i) + 1 < tail.size() ? tail[i + 1u] : ' ');
    mem.write8(FarPtr{psp, std::uint16_t(psp_field::tail + 1 + length)}, 0x0D);
    // Taken from the copies in the PSP, where an absent FCB has already become drive 0 and so
    // counts as valid.
    const std::uint16_t drives = fcb_drives(FarPtr{psp, psp_field::fcb1}, FarPtr{psp, psp_field::fcb2});
    Regs start;
    if (image.kind == Image::Kind::exe) {
        // The module normally sits right after the PSP. One that loads high is moved up until it
        // ends at the top of the block, which leaves the free memory between PSP and module.
        const std::uint16_t module_paragraphs = paragraphs_for(image.exe.module_size);
        const auto load_segment = std::uint16_t(image.exe.load_high() ? psp + *block_paragraphs - module_paragraphs
                                                                      : psp + psp_paragraphs);
        // Segment and relocation factor are the same here, as the module runs where it is loaded;
        // load_overlay() lets the caller choose them separately.
        load_exe_module(mem, image.bytes, image.exe, load_segment, load_segment);
        start = exe_start(image.exe, psp, load_segment, drives);
    } else {
        // A .COM's bytes where it runs; a native program's too, for its code to look at.
        mem.store(FarPtr{psp, psp_field::bytes}, std::span(image.bytes).first(image.file_size));
        if (!native) start = com_start(mem, psp, *block_paragraphs, drives);
    }

    std::optional<Process> process;
    // Only native code gets a Process. It lives in this call, and the frame holds a bare pointer
    // to it, so the frame must be popped before run() returns.
    if (native) process.emplace(owner, psp, image.path, image.name);
    // The scratch room follows PSP and file, the same order in which the block's size was added
    // up.
    frames.push_back(Frame{psp, native ? std::uint16_t(psp + psp_paragraphs + file_paragraphs) : std::uint16_t(0),
                           process ? &*process : nullptr});
    const FarPtr parent_dta = dta;
    current_psp = psp;
    // The default transfer area lies over the command tail, as in DOS: a program that does file
    // searches or FCB reads without setting its own overwrites its arguments.
    dta = FarPtr{psp, psp_field::tail};
    machine.set_vector(0x22, int22_);

    // Whatever way the program leaves, its handles, memory and vectors go
    // back; the disks get what they are owed unless the machine is going down.
    // One that stays resident keeps its memory (its block cut to what it
    // asked for) and its files, as DOS leaves them.
    auto end_program = [&](bool running, std::optional<std::uint16_t> resident = std::nullopt) {
        // Read back from the PSP and not from local copies, so a program that changes these fields
        // decides what is restored.
        machine.set_vector(0x22, mem.read_far(FarPtr{psp, psp_field::terminate_vector}.linear()));
        machine.set_vector(0x23, mem.read_far(FarPtr{psp, psp_field::break_vector}.linear()));
        machine.set_vector(0x24, mem.read_far(FarPtr{psp, psp_field::critical_error_vector}.linear()));
        if (resident) {
            // However little the program asked to keep, its PSP stays whole.
            arena.resize(psp, std::max<std::uint16_t>(*resident, psp_paragraphs));
        } else {
            // Handles go first, while the PSP with their table is still the program's; then
            // everything it owns is freed, including its environment and blocks it allocated
            // itself.
            close_all(psp);
            arena.free_owned_by(psp);
        }
        frames.pop_back();
        // Puts back the parent even if the program switched the current PSP with function 50h.
        current_psp = parent;
        dta = parent_dta;
        con_line.clear();
        if (running) write_back_drives();
        reset_drives();
    };
    const auto say_stopped = [&](const std::string& why) {
        con_write("\r\n" + program_file_name(image.path) + " stopped: " + why + "\r\n");
    };
    std::uint8_t exit_code = 0;
    ExitType type = ExitType::normal;
    try {
        if (native) {
            exit_code = std::uint8_t((*program)(*process));
        } else {
            // It ends through DOS (4Ch, INT 20h...), whose exit comes out as
            // an exception; coming back means it ran away.
            say_stopped(machine.run_program(start));
            exit_code = ran_away_exit_code;
        }
    } catch (const ProgramExit& e) {
        // The exit is meant for another process. This one is cleaned up and the exception passed
        // on, until it reaches the run() whose PSP matches, or start() and start_file(), which
        // take the root's.
        if (e.psp != psp) {
            end_program(true);
            throw;
        }
        exit_code = e.code;
        type = e.type;
        if (type == ExitType::resident) {
            // The result still goes to the parent as usual; only the cleanup differs, with the
            // paragraphs to keep handed on.
            end_program(true, e.keep_paragraphs);
            last_exit = std::uint16_t((std::uint16_t(type) << 8) | exit_code);
            return last_exit;
        }
    } catch (const CodeRanAway& e) {
        // x86 code of this program (a handler of its own that DOS called) or of one it started.
        end_program(true);
        // A native program cannot be resumed after this, so the exception goes on outward; the
        // nearest real program around it ends here with FFh and a message.
        if (native) throw;
        say_stopped(e.why);
        last_exit = ran_away_exit_code;
        return last_exit;
    } catch (...) {
        end_program(false);  // a power failure, the machine switched off
        throw;
    }
    end_program(true);
    last_exit = std::uint16_t((std::uint16_t(type) << 8) | exit_code);
    return last_exit;
}

// --- services ---------------------------------------------------------------------------

void Kernel::svc_exec(Regs& r) {
    // Only 0, load and run, and 3, load an overlay, are supported.
    if (r.al() != 0x00 && r.al() != 0x03) return fail(r, DosError::invalid_function);
    auto image = load_image(read_asciiz({r.ds, r.dx}));
    if (!image) return fail(r, image.error());
    if (r.al() == 0x03) return load_overlay(r, *image);
    const FarPtr block{r.es, r.bx};
    // The parameter block at ES:BX: environment segment at 0, then far pointers to the tail at 2,
    // the first FCB at 6 and the second at 10.
    const std::uint16_t env_segment = mem.read16(block);
    // Segment 0 asks for the caller's own environment, found at 2Ch of its PSP. Just the strings
    // are copied, without the caller's program path, since run() adds the child's.
    auto env = environment_strings(env_segment ? env_segment : mem.read16(FarPtr{current_psp, 0x2C}));
    if (env.empty()) return fail(r, DosError::bad_environment);
    const FarPtr tail_at = mem.read_far(block.linear() + 2);
    std::vector<std::uint8_t> tail(std::size_t(std::min<std::uint8_t>(mem.read8(tail_at), max_tail)) + 1);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = mem.read8(tail_at + std::uint16_t(i));
    // The count is rewritten to match what was copied: a caller's count of 200 gives 126
    // characters and must not claim more.
    tail[0] = std::uint8_t(tail.size() - 1);
    auto done = run(*image, std::move(env), 0, tail, mem.read_far(block.linear() + 6), mem.read_far(block.linear() + 10));
    if (!done) return fail(r, done.error());
    succeed(r);
}

// The file's code (an .EXE's load module, relocated) at the segment the
// block names, into memory the caller owns: no PSP, nothing runs.
void Kernel::load_overlay(Regs& r, const Image& image) {
    const FarPtr block{r.es, r.bx};
    // For an overlay the block is two words: where to load, and the factor to relocate by.
    const std::uint16_t segment = mem.read16(block), factor = mem.read16(block + 2);
    const std::size_t bytes = image.kind == Image::Kind::exe ? image.exe.module_size : image.file_size;
    // Tested before anything is written, so an overlay that would run past the end of memory
    // leaves it untouched.
    if (FarPtr{segment, 0}.linear() + bytes > Memory::size) return fail(r, DosError::insufficient_memory);
    if (image.kind == Image::Kind::exe) {
        load_exe_module(mem, image.bytes, image.exe, segment, factor);
    } else {
        // Anything but an .EXE goes in byte for byte, and the relocation factor plays no part.
        mem.store(FarPtr{segment, 0}, image.bytes);
    }
    succeed(r);
}

void Kernel::svc_terminate(Regs&) { terminate(0, ExitType::normal); }

void Kernel::svc_exit(Regs& r) { terminate(r.al(), ExitType::normal); }

void Kernel::svc_keep_resident(Regs& r) {
    // The exception unwinds to the run() of this PSP. DX is the size to keep in paragraphs,
    // counted from the PSP.
    throw ProgramExit{current_psp, r.al(), ExitType::resident, r.dx};
}

void Kernel::svc_verify(Regs& r) {
    // Serves both functions: 2Eh sets the flag from the low bit of AL, 54h returns it.
    if (r.ah() == 0x2E) verify = (r.al() & 1) != 0;
    else r.set_al(verify ? 1 : 0);
}

// First fit is what this DOS does, whatever a program asks for.
void Kernel::svc_allocation_strategy(Regs& r) {
    // Setting a strategy (AL=1) succeeds but stores nothing, so a query (AL=0) still answers 0,
    // first fit.
    if (r.al() > 1) return fail(r, DosError::invalid_function);
    if (r.al() == 0) r.ax = 0;
    succeed(r);
}

namespace {

// 59h's class (BH), suggested action (BL) and locus (CH) of an error.
struct ErrorClass {
    // Both ends belong to the range, compared by error number. Ranges should not overlap: the
    // search does not stop at a match, so the later row would win.
    DosError first, last;
    std::uint8_t error_class, action, locus;
};
constexpr ErrorClass error_classes[] = {
    {DosError::invalid_function, DosError::invalid_function, 0x07, 0x04, 0x01},      // application, abort
    {DosError::file_not_found, DosError::path_not_found, 0x08, 0x03, 0x02},         // not found, ask the user
    {DosError::too_many_open_files, DosError::too_many_open_files, 0x01, 0x04, 0x01},  // out of a resource
    {DosError::access_denied, DosError::access_denied, 0x03, 0x03, 0x02},           // authorization
    {DosError::invalid_handle, DosError::invalid_handle, 0x07, 0x04, 0x01},
    {DosError::arena_trashed, DosError::arena_trashed, 0x0A, 0x05, 0x05},           // system failure, memory
    {DosError::insufficient_memory, DosError::insufficient_memory, 0x01, 0x04, 0x05},
    {DosError::invalid_block, DosError::invalid_format, 0x07, 0x04, 0x05},
    {DosError::invalid_access, DosError::invalid_data, 0x07, 0x04, 0x01},
    {DosError::invalid_drive, DosError::invalid_drive, 0x08, 0x03, 0x02},
    {DosError::current_directory, DosError::not_same_device, 0x07, 0x03, 0x02},
    {DosError::no_more_files, DosError::no_more_files, 0x08, 0x03, 0x02},
    {DosError::write_protect, DosError::write_protect, 0x0B, 0x03, 0x02},           // media, ask the user
    {DosError::unknown_unit, DosError::general_failure, 0x0B, 0x01, 0x02},          // media, retry
    {DosError::file_exists, DosError::cannot_make, 0x0C, 0x03, 0x02},               // already exists
};

}  // namespace

void Kernel::svc_extended_error(Regs& r) {
    // Without a recorded error only AX changes, to 0; the other registers keep the caller's
    // values.
    r.ax = last_error ? code(*last_error) : 0;
    if (!last_error) return;
    // The defaults for an error that no row covers; a matching row replaces BH, BL and CH.
    r.bx = 0x0D04;  // unknown, abort
    r.cx = 0x0100;
    for (const ErrorClass& c : error_classes) {
        if (*last_error < c.first || *last_error > c.last) continue;
        r.set_bh(c.error_class);
        r.set_bl(c.action);
        r.set_ch(c.locus);
    }
}

void Kernel::svc_exit_code(Regs& r) {
    r.ax = last_exit;
    last_exit = 0;  // DOS gives it once
    succeed(r);
}

void Kernel::svc_version(Regs& r) {
    const DosVersion v = config.version;
    // An AL of 0 is how programs recognize DOS 1, so the other registers are left alone.
    if (v.major < 2) {  // DOS 1 has no function 30h
        r.ax = 0;
        return;
    }
    // Major 3 with minor 30 comes out as AL=03h, AH=1Eh. BL and CX, the serial number, are zero.
    r.set_al(v.major);
    r.set_ah(v.minor);
    r.set_bh(v.oem);
    r.set_bl(0);
    r.cx = 0;
}

void Kernel::svc_break_flag(Regs& r) {
    switch (r.al()) {
        case 0x00: r.set_dl(break_flag ? 1 : 0); break;
        case 0x01: break_flag = (r.dl() & 1) != 0; break;
        // Drives are counted from 0 in the configuration but from 1 here, so A: is 1.
        case 0x05: r.set_dl(std::uint8_t(config.boot_drive + 1)); break;
        default: r.set_al(0xFF); break;
    }
}

void Kernel::svc_switch_char(Regs& r) {
    switch (r.al()) {
        case 0x00: r.set_dl(switch_char); r.set_al(0); break;
        case 0x01: switch_char = r.dl(); r.set_al(0); break;
        case 0x02: r.set_dl(0xFF); r.set_al(0); break;  // devices need no \DEV\ prefix
        default: r.set_al(0xFF); break;
    }
}

void Kernel::svc_set_vector(Regs& r) { machine.set_vector(r.al(), FarPtr{r.ds, r.dx}); }

void Kernel::svc_get_vector(Regs& r) {
    const FarPtr v = machine.vector(r.al());
    r.es = v.segment;
    r.bx = v.offset;
}

// Only the current PSP changes; no frame is pushed or popped. Handles inherited, memory allocated
// and programs kept resident after this go by the new PSP.
void Kernel::svc_set_psp(Regs& r) { current_psp = r.bx; }

void Kernel::svc_get_psp(Regs& r) { r.bx = current_psp; }

// The index is the function number in AH. Functions 51h and 62h share one handler, as do 2Eh and
// 54h.
void Kernel::register_execute_services() {
    services[0x00] = &Kernel::svc_terminate;
    services[0x25] = &Kernel::svc_set_vector;
    services[0x30] = &Kernel::svc_version;
    services[0x33] = &Kernel::svc_break_flag;
    services[0x35] = &Kernel::svc_get_vector;
    services[0x37] = &Kernel::svc_switch_char;
    services[0x2E] = &Kernel::svc_verify;
    services[0x31] = &Kernel::svc_keep_resident;
    services[0x4B] = &Kernel::svc_exec;
    services[0x4C] = &Kernel::svc_exit;
    services[0x4D] = &Kernel::svc_exit_code;
    services[0x50] = &Kernel::svc_set_psp;
    services[0x51] = &Kernel::svc_get_psp;
    services[0x54] = &Kernel::svc_verify;
    services[0x58] = &Kernel::svc_allocation_strategy;
    services[0x59] = &Kernel::svc_extended_error;
    services[0x62] = &Kernel::svc_get_psp;
}

// --- Dos: starting the first program ---------------------------------------------------------

namespace {

// The form run() expects: a count, then the characters, cut at 126. "A B" becomes 3, 'A', ' ',
// 'B'; the carriage return is added by run().
std::vector<std::uint8_t> tail_bytes(std::string_view tail) {
    const std::size_t length = std::min<std::size_t>(tail.size(), max_tail);
    std::vector<std::uint8_t> out(length + 1);
    out[0] = std::uint8_t(length);
    std::copy_n(tail.begin(), length, out.begin() + 1);
    return out;
}

}  // namespace

// Returns the exit code, 0 to 255, without the exit type, or -1 if the program could not be
// started. An unknown name throws before anything boots.
int Dos::start(std::string_view native_name, std::string_view tail) {
    Kernel& k = *kernel_;
    if (!k.config.programs.find(native_name))
        throw std::invalid_argument("no native program named " + std::string(native_name));
    k.boot();
    // A program started by name has no file: its path is empty and its size 0, so its block holds
    // just PSP and scratch room.
    Kernel::Image image{std::string(native_name), "", 0, {}, Kernel::Image::Kind::native, {}};
    try {
        auto done = k.run(image, Kernel::environment_from(k.config.environment), k.config.environment_bytes,
                          tail_bytes(tail), {}, {});
        return done ? (*done & 0xFF) : -1;
    } catch (const ProgramExit& e) {
        // An exit addressed to the root process has no run() to catch it and ends here.
        if (e.psp != k.root_psp) throw;
        return e.code;
    }
}

// Like start(), but for a file on a disk, and a failure to load or start comes back as its DOS
// error instead of -1.
DosResult<int> Dos::start_file(std::string_view path, std::string_view tail) {
    Kernel& k = *kernel_;
    k.boot();
    // No program runs yet to take an Abort (or CTRL-BREAK) during the load:
    // the first program then fails to load, as DOS reports it.
    try {
        auto image = k.load_image(path);
        if (!image) return image.error();
        auto done = k.run(*image, Kernel::environment_from(k.config.environment), k.config.environment_bytes,
                          tail_bytes(tail), {}, {});
        if (!done) return done.error();
        return int(*done & 0xFF);
    } catch (const ProgramExit& e) {
        if (e.psp != k.root_psp) throw;
        return DosError::general_failure;
    }
}

// --- Process -------------------------------------------------------------------------------

Process::Process(Dos& dos, std::uint16_t psp, std::string program_path, std::string native_name)
    : dos_(dos), psp_(psp), program_path_(std::move(program_path)), native_name_(std::move(native_name)) {}

Machine& Process::machine() { return dos_.machine(); }

std::string Process::command_tail() const {
    const Memory& mem = dos_.kernel_->mem;
    // Read from the PSP on each call, so it shows whatever is there now. 127 is all that fits
    // between the count at 80h and the end of the PSP.
    const std::uint8_t length = std::min<std::uint8_t>(mem.read8(FarPtr{psp_, psp_field::tail}), 127);
    std::string tail;
    for (std::uint8_t i = 0; i < length; ++i) tail.push_back(char(mem.read8(FarPtr{psp_, std::uint16_t(psp_field::tail + 1 + i)})));
    return tail;
}

// Looked up each time instead of remembered, because setenv() may move the block.
std::uint16_t Process::environment_segment() const { return dos_.kernel_->mem.read16(FarPtr{psp_, psp_field::environment}); }

std::vector<std::string> Process::environment() const {
    const auto bytes = dos_.kernel_->environment_strings(environment_segment());
    std::vector<std::string> vars;
    std::string current;
    // Stops before the closing zero, which would otherwise add an empty string: "A=1", "B=2" and
    // the final zero are 9 bytes, of which 8 are read. Written as i + 1, the test also holds for a
    // damaged block, which has no bytes at all.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            vars.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(char(bytes[i]));
        }
    }
    return vars;
}

std::optional<std::string> Process::getenv(std::string_view name) const {
    for (const auto& v : environment())
        if (v.size() > name.size() && v[name.size()] == '=' && v.compare(0, name.size(), name) == 0)
            return v.substr(name.size() + 1);
    return std::nullopt;
}

// Replaces a variable, or removes it if the value is empty. The whole block is rebuilt in a buffer
// before any of it is written back, since longer strings would overwrite the program path that
// still has to be copied.
bool Process::setenv(std::string_view name, std::string_view value) {
    Kernel& k = *dos_.kernel_;
    const std::uint16_t segment = environment_segment();
    const auto old_bytes = k.environment_strings(segment);
    auto vars = environment();
    // Removes every string of this name, duplicates too; the new one goes to the end of the list.
    std::erase_if(vars, [&](const std::string& v) {
        return v.size() > name.size() && v[name.size()] == '=' && v.compare(0, name.size(), name) == 0;
    });
    if (!value.empty()) vars.push_back(std::string(name) + "=" + std::string(value));
    auto bytes = Kernel::environment_from(vars);
    // Keep what follows the strings (the count word and the program's path).
    const std::size_t tail_length = 2 + k.read_asciiz(FarPtr{segment, std::uint16_t(old_bytes.size() + 2)}).size() + 1;
    for (std::size_t i = 0; i < tail_length; ++i)
        bytes.push_back(k.mem.read8(FarPtr{segment, std::uint16_t(old_bytes.size() + i)}));
    const auto size = k.arena.size_of(segment);
    if (!size) return false;
    const auto needed = paragraphs_for(bytes.size());
    std::uint16_t target = segment;
    // resize() yields a true value when it fails. A block that is large enough is written in place
    // and not shrunk.
    if (needed > *size && k.arena.resize(segment, needed)) {
        // No room after the block: move it, as a program would with 48h and 49h.
        const auto moved = k.arena.allocate(needed, psp_);
        // The old block is freed only after the new one is found, so a failure here leaves the old
        // strings and the PSP's pointer to them in place.
        if (!moved) return false;
        target = *moved;
        k.arena.free(segment);
        // Without this the program, and children that inherit its environment, would go on reading
        // the freed block.
        k.mem.write16(FarPtr{psp_, psp_field::environment}, target);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) k.mem.write8(FarPtr{target, std::uint16_t(i)}, bytes[i]);
    return true;
}

}  // namespace slotdisk::dos
