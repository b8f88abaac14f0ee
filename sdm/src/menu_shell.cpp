// Start-up, the main cycle and its points, Exit to DOS and the end.

#include "slotdisk/sdm/menu_shell.hpp"

#include "shell.hpp"

#include <utility>

namespace slotdisk::sdm {
namespace {

constexpr std::uint8_t critical_error_interrupt = 0x24;
constexpr std::uint8_t answer_ignore = 0, answer_fail = 3;

}  // namespace

MenuShell::MenuShell(dos::Process& process) : process_(process) {}

int MenuShell::run() {
    start_up();
    Flow flow = Point::open;
    while (flow.point() != Point::end) {
        if (const auto number = flow.error_number())
            flow = error_trap(*number);
        else if (const auto point = flow.point())
            flow = go(*point);
        else  // only an input takes up a resume, and every point names the next
            flow = Point::header;
    }
    end_program();
    return 0;
}

Flow MenuShell::go(Point point) {
    switch (point) {
    case Point::open: return open_point();
    case Point::header: return header_point();
    case Point::menu_reload: return menu_reload_point();
    case Point::menu_redraw: return menu_redraw_point();
    case Point::after_menu: return after_menu_point();
    case Point::exit_dialogue: return exit_dialogue();
    case Point::batch: return batch_point();
    case Point::exit_batch: return exit_batch_point();
    case Point::main_help: return main_help();
    case Point::dos_commands: return dos_commands();
    case Point::modify_menu: return modify_menu();
    case Point::end: break;
    }
    return Point::end;
}

void MenuShell::start_up() {
    // There is no soft-key line on this PC: row 25 is the program's already.
    set_colour(normal_colour);
    clear_screen();
    hide_cursor();
    detect_display();
    install_error_trap();
    disable_function_keys();
}

// A mono adapter refuses the 320 x 200 graphics mode; a colour one takes it,
// and the 2 x 2 box drawn there goes with the return to text mode.
void MenuShell::detect_display() {
    Regs r;
    r.ax = 0x0F00;
    video(r);
    bool colour = false;
    if (r.al() != 7) {
        r = {};
        r.ax = 0x0004;
        video(r);
        r = {};
        r.ax = 0x0F00;
        video(r);
        colour = r.al() == 4;
    }
    if (colour) {
        for (std::uint16_t y = 0; y < 2; ++y)
            for (std::uint16_t x = 0; x < 2; ++x) {
                Regs p;
                p.ax = 0x0C02;
                p.cx = x;
                p.dx = y;
                video(p);
            }
    }
    state_.colour_display = colour;
    r = {};
    r.ax = colour ? 0x0003 : 0x0007;
    video(r);
    clear_screen();
    hide_cursor();
}

// DOS's "Abort, Retry, Ignore?" would appear over the menu: the trap's own
// handler keeps the error code and fails the call (DOS 3 and later) or
// answers Ignore (DOS 2 has no Fail), and the file steps look at that code,
// so the fault reaches the error trap with its number. DOS puts the old
// vector back when the program ends.
void MenuShell::install_error_trap() {
    Machine& m = process_.machine();
    Regs v;
    v.ax = 0x3000;
    v = process_.int21(v);
    const std::uint8_t answer = v.al() >= 3 ? answer_fail : answer_ignore;
    const FarPtr handler = m.add_native("SDM critical error", [this, answer](Regs& r) {
        state_.critical_code = std::uint8_t(r.di & 0xFF);
        r.set_al(answer);
    });
    m.set_vector(critical_error_interrupt, handler);
}

Flow MenuShell::open_point() {
    state_.retry_point = 1;
    if (state_.menu_file) return Flow::runtime_error(error_file_already_open);
    state_.critical_code.reset();
    auto opened = [&]() -> dos::DosResult<MenuFile> {
        auto found = MenuFile::open(process_, menu_file_name, MenuFile::IfMissing::fail);
        // A directory DOS could not read is not one without the file. Once
        // this run has had the file open, a look that misses it is at
        // another diskette, which must not be given an empty menu; until
        // then the file is made, however often a fault stopped the last try.
        if (found || found.error() != dos::DosError::file_not_found || state_.critical_code ||
            state_.menu_file_was_open)
            return found;
        return MenuFile::open(process_, menu_file_name, MenuFile::IfMissing::create);
    }();
    if (!opened) return fail_open(opened.error(), menu_file_name);
    state_.menu_file.emplace(std::move(*opened));
    state_.menu_file_was_open = true;
    state_.menu_file_lost = false;
    if (const Flow flow = read_header(); flow.leaves()) return flow;
    bind_keys_to_nothing();
    enable_function_keys();
    return Point::menu_reload;
}

Flow MenuShell::header_point() {
    // A working file left open by a fault would refuse every later batch
    // or help screen.
    close_working_files();
    if (!state_.menu_file) return Point::open;
    if (const Flow flow = read_header(); flow.leaves()) return flow;
    bind_keys_to_nothing();
    enable_function_keys();
    return Point::menu_reload;
}

Flow MenuShell::menu_reload_point() {
    disable_function_keys();
    if (!state_.menu_file) return fail(dos::DosError::invalid_handle);
    state_.critical_code.reset();
    auto table = state_.menu_file->load_selections();
    if (!table || fault_ignored()) return fail_menu_file(error_of(table));
    state_.selection_table = std::move(*table);
    enable_function_keys();
    if (const Flow flow = read_header(); flow.leaves()) return flow;
    set_colour_settings();
    return Point::menu_redraw;
}

void MenuShell::set_colour_settings() {
    state_.cursor_top_line = state_.colour_display ? 7 : 12;
    state_.cursor_bottom_line = state_.colour_display ? 7 : 13;
    set_colour(normal_colour);
    set_border(0);
}

Flow MenuShell::after_menu_point() {
    if (state_.exit_key.empty() || state_.exit_key[0] != esc) return Point::end;
    if (const Flow flow = read_header(); flow.leaves()) return flow;
    set_colour_settings();
    return Point::menu_redraw;
}

Flow MenuShell::exit_dialogue() {
    set_colour(normal_colour);
    state_.clock_shown = false;
    disable_function_keys();
    clear_screen();
    locate(12, 32);
    show_cursor();
    print("Exit to DOS (Y/N) ?");
    set_colour(normal_colour);
    const Step<std::string> key = wait_key();
    if (!key) return key.flow();
    if (*key != "y" && *key != "Y") {
        state_.exit_key = std::string(1, esc);
        return Point::after_menu;
    }
    clear_screen();
    state_.batch_requested = true;
    return Point::exit_batch;
}

Flow MenuShell::exit_batch_point() {
    state_.retry_point = 3;
    // The work disk still in the drive, as for any batch.
    if (const Flow flow = read_header(); flow.leaves()) return flow;
    if (const Flow flow = write_batch(exit_batch_text); flow.leaves()) return flow;
    if (!state_.menu_file) return fail(dos::DosError::invalid_handle);
    state_.critical_code.reset();
    // A menu file the user marked read-only keeps its flag: the way out to
    // DOS must not hang on it.
    if (!state_.menu_file->read_only()) {
        if (auto cleared = state_.menu_file->clear_notice_flag(); !cleared || fault_ignored())
            return fail_menu_file(error_of(cleared));
    }
    // Asked for until the notice flag is cleared too: a retry redoes both.
    state_.batch_requested = false;
    state_.exit_key.clear();
    return Point::after_menu;
}

void MenuShell::end_program() {
    close_all_files();
    set_colour(normal_colour);
    clear_screen();
    // The DOS prompt that follows wants its cursor back.
    show_cursor();
}

int sdm_main(dos::Process& process) { return MenuShell(process).run(); }

void register_sdm(dos::ProgramRegistry& registry) { registry.add("SDM", sdm_main); }

}  // namespace slotdisk::sdm
