// Console services: characters in through INT 16h, out through INT 10h, so a
// program that takes over either vector takes over its children's console too.
// The character functions use standard input and output, so they follow redirection.

#include "kernel.hpp"

namespace slotdisk::dos {
namespace {

constexpr std::uint8_t ctrl_c = 0x03, bs = 0x08, tab = 0x09, lf = 0x0A, cr = 0x0D, ctrl_p = 0x10, ctrl_s = 0x13,
                       ctrl_z = 0x1A, esc = 0x1B;

}  // namespace

void Kernel::con_out(std::uint8_t ch) {
    Regs r;
    r.ax = std::uint16_t(0x0E00 | ch);
    r.bx = std::uint16_t((mem.read8(bda::active_page) << 8) | 0x07);
    machine.interrupt(0x10, r);
}

void Kernel::con_write(std::string_view text) {
    for (char c : text) con_out(std::uint8_t(c));
}

void Kernel::con_write_bytes(std::span<const std::uint8_t> in) {
    // Console output is where DOS notices CTRL-BREAK in code that never asks
    // for a key (a batch loop that echoes): let the front end deliver it.
    machine.frontend().break_check(machine);
    check_break();
    console_control_keys();
    for (std::uint8_t c : in) {
        if (c == tab) {
            // Counted once from where the cursor is: a muted screen never moves it.
            const std::uint8_t column = mem.read8(bda::cursor_positions + 2u * mem.read8(bda::active_page));
            for (int i = column % 8; i < 8; ++i) con_out(' ');
        } else {
            con_out(c);
        }
    }
}

std::uint8_t Kernel::key_in() {
    if (pending_scan) {
        const std::uint8_t scan = *pending_scan;
        pending_scan.reset();
        return scan;
    }
    for (;;) {
        Regs r;
        r.ax = 0x0000;
        machine.interrupt(0x16, r);
        if (r.ax == 0) {  // what CTRL-BREAK leaves in the buffer
            check_break();
            continue;
        }
        if (r.al() == 0) pending_scan = r.ah();
        return r.al();
    }
}

bool Kernel::key_ready() {
    if (pending_scan) return true;
    for (;;) {
        Regs r;
        r.ax = 0x0100;
        machine.interrupt(0x16, r);
        if (r.zero()) return false;
        if (r.ax != 0) return true;
        r.ax = 0x0000;  // drop the break marker
        machine.interrupt(0x16, r);
        check_break();
    }
}

void Kernel::check_break() {
    if (!break_pending) return;
    break_pending = false;
    control_c();
}

void Kernel::control_c() {
    con_write("^C\r\n");
    Regs r;
    r.set_carry(false);
    machine.interrupt(0x23, r);
    // A handler that returns with carry set asks for the program to end.
    if (r.carry()) terminate(0, ExitType::control_c);
}

void Kernel::console_control_keys() {
    // Only what is typed already: asking the front end for more here would
    // take a key meant for the program.
    const auto next = machine.keyboard().peek();
    if (!next || (next->ascii != ctrl_s && next->ascii != ctrl_p)) return;
    machine.keyboard().pop();
    if (next->ascii == ctrl_s)
        pause_output();
    else
        toggle_printer_echo();
}

void Kernel::pause_output() {
    const std::uint8_t c = key_in();
    if (c == 0) {
        key_in();  // an extended key ends the pause too
    } else if (c == ctrl_c) {
        control_c();
    } else if (c == ctrl_p) {
        toggle_printer_echo();
    }
}

void Kernel::toggle_printer_echo() {
    printer_echo = !printer_echo;
    machine.frontend().notice(machine, printer_echo ? "CTRL-P: no printer" : "CTRL-P: echo off");
}

// DOS's line editing. The caller's last line is the template: F1 copies its
// next character, F2 x copies up to the next x, F3 all the rest, F4 x skips
// up to the next x, DEL skips one, INS types without moving along it, F5
// makes the line so far the template, ESC starts over.
std::string Kernel::read_line(std::size_t max, std::string& line_template) {
    constexpr std::uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, ins = 0x52, del = 0x53;
    std::string line;
    std::vector<std::uint8_t> widths;  // control characters show as ^X
    std::size_t at = 0;                // the template's next character
    bool inserting = false;
    const auto put = [&](std::uint8_t c) {
        if (line.size() >= max) {
            con_out(0x07);
            return false;
        }
        line.push_back(char(c));
        if (c < 0x20 && c != tab) {
            con_out('^');
            con_out(std::uint8_t(c + '@'));
            widths.push_back(2);
        } else {
            con_out(c);
            widths.push_back(1);
        }
        return true;
    };
    const auto copy_up_to = [&](std::size_t end) {
        while (at < std::min(end, line_template.size()) && put(std::uint8_t(line_template[at]))) ++at;
    };
    const auto start_over = [&] {
        line.clear();
        widths.clear();
        at = 0;
    };
    for (;;) {
        check_break();
        const std::uint8_t c = key_in();
        switch (c) {
            case 0: {
                const std::uint8_t scan = key_in();
                if (scan == f2 || scan == f4) {
                    const std::uint8_t target = key_in();
                    if (target == 0) {
                        key_in();
                        continue;
                    }
                    const auto found = at < line_template.size() ? line_template.find(char(target), at + 1)
                                                                 : std::string::npos;
                    if (found == std::string::npos) continue;
                    if (scan == f2) copy_up_to(found);
                    else at = found;
                } else if (scan == f1) {
                    copy_up_to(at + 1);
                } else if (scan == f3) {
                    copy_up_to(line_template.size());
                } else if (scan == f5) {
                    con_write("@\r\n");
                    line_template = line;
                    start_over();
                } else if (scan == del) {
                    if (at < line_template.size()) ++at;
                } else if (scan == ins) {
                    inserting = !inserting;
                }
                continue;
            }
            case cr:
                con_out(cr);
                line_template = line;
                return line;
            case bs:
            case 0x7F:
                if (!line.empty()) {
                    for (int i = 0; i < widths.back(); ++i) con_write("\b \b");
                    line.pop_back();
                    widths.pop_back();
                    if (at > 0) --at;
                }
                continue;
            case esc:
                con_write("\\\r\n");
                start_over();
                continue;
            case ctrl_c: control_c(); continue;
            case ctrl_p: toggle_printer_echo(); continue;
            case ctrl_s: pause_output(); continue;
            case lf: continue;
            default: break;
        }
        if (put(c) && !inserting) ++at;
    }
}

std::size_t Kernel::con_read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    if (con_line.empty()) {
        const std::string line = read_line(127, con_template);
        con_out(lf);
        if (!line.empty() && std::uint8_t(line[0]) == ctrl_z) return 0;
        con_line = line + "\r\n";
    }
    const std::size_t n = std::min(out.size(), con_line.size());
    std::copy_n(con_line.begin(), n, out.begin());
    con_line.erase(0, n);
    return n;
}

std::uint8_t Kernel::stdin_byte(bool echo, bool check_ctrl_c) {
    OpenEntry* in = entry(0);
    std::uint8_t c = ctrl_z;
    if (!in || in->device == Device::con) {
        for (;;) {
            if (check_ctrl_c) check_break();
            c = key_in();
            if (check_ctrl_c && c == ctrl_c) {
                control_c();
                continue;
            }
            break;
        }
    } else {
        std::uint8_t byte = 0;
        auto n = read_handle(0, std::span(&byte, 1));
        if (n && *n == 1) c = byte;
    }
    if (echo && c != 0) stdout_byte(c);
    return c;
}

void Kernel::stdout_byte(std::uint8_t ch) {
    OpenEntry* out = entry(1);
    if (!out || out->device == Device::con) return con_write_bytes(std::span(&ch, 1));
    (void)write_handle(1, std::span(&ch, 1));
}

// --- services ------------------------------------------------------------------

void Kernel::svc_read_echo(Regs& r) { r.set_al(stdin_byte(true, true)); }

void Kernel::svc_write_char(Regs& r) {
    stdout_byte(r.dl());
    r.set_al(r.dl());
}

void Kernel::svc_direct_io(Regs& r) {
    if (r.dl() != 0xFF) {
        stdout_byte(r.dl());
        r.set_al(r.dl());
        return;
    }
    OpenEntry* in = entry(0);
    bool ready = false;
    if (!in || in->device == Device::con) {
        ready = key_ready();
    } else if (in->device == Device::none) {
        auto size = in->file->size();
        auto pos = in->file->seek(0, Origin::current);
        ready = size && pos && *pos < *size;
    }
    if (!ready) {
        r.set_al(0);
        r.set_zero(true);
        return;
    }
    r.set_al(stdin_byte(false, false));
    r.set_zero(false);
}

void Kernel::svc_direct_input(Regs& r) { r.set_al(stdin_byte(false, false)); }

void Kernel::svc_input(Regs& r) { r.set_al(stdin_byte(false, true)); }

void Kernel::svc_write_string(Regs& r) {
    for (std::uint16_t i = 0;; ++i) {
        const std::uint8_t c = mem.read8(FarPtr{r.ds, std::uint16_t(r.dx + i)});
        if (c == '$' || i == 0xFFFF) break;
        stdout_byte(c);
    }
    r.set_al('$');
}

void Kernel::svc_buffered_input(Regs& r) {
    const FarPtr buffer{r.ds, r.dx};
    const std::uint8_t max = mem.read8(buffer);
    if (max == 0) return;
    OpenEntry* in = entry(0);
    std::string line;
    if (!in || in->device == Device::con) {
        // As DOS does, the buffer's own last line (its count, then the text
        // ending in CR) is the template, so each caller edits its own.
        std::string line_template;
        const std::uint8_t held = mem.read8(buffer + 1);
        if (held < max && mem.read8(buffer + std::uint16_t(2 + held)) == cr)
            for (std::uint16_t i = 0; i < held; ++i) line_template.push_back(char(mem.read8(buffer + std::uint16_t(2 + i))));
        line = read_line(max - 1u, line_template);
    } else {
        while (line.size() < max - 1u) {
            std::uint8_t c = 0;
            auto n = read_handle(0, std::span(&c, 1));
            if (!n || *n == 0 || c == cr) break;
            if (c != lf) line.push_back(char(c));
        }
    }
    mem.write8(buffer + 1, std::uint8_t(line.size()));
    for (std::size_t i = 0; i < line.size(); ++i) mem.write8(buffer + std::uint16_t(2 + i), std::uint8_t(line[i]));
    mem.write8(buffer + std::uint16_t(2 + line.size()), cr);
}

void Kernel::svc_input_status(Regs& r) {
    check_break();
    OpenEntry* in = entry(0);
    bool ready = false;
    if (!in || in->device == Device::con) {
        ready = key_ready();
    } else if (in->device == Device::none) {
        auto size = in->file->size();
        auto pos = in->file->seek(0, Origin::current);
        ready = size && pos && *pos < *size;
    }
    r.set_al(ready ? 0xFF : 0x00);
}

void Kernel::svc_flush_input(Regs& r) {
    OpenEntry* in = entry(0);
    const bool console = !in || in->device == Device::con;
    if (console) {
        // Only what is already typed goes: polling through INT 16h would ask
        // the front end for more, and a script's next key would be lost.
        con_line.clear();
        pending_scan.reset();
        machine.keyboard().clear();
    }
    switch (r.al()) {
        case 0x06:
            if (console && r.dl() == 0xFF) {
                // The status check after the flush: nothing typed is left,
                // and asking the front end now would take (and lose) the
                // key the program is about to wait for.
                r.set_ah(0x06);
                r.set_al(0);
                r.set_zero(true);
                break;
            }
            [[fallthrough]];
        case 0x01:
        case 0x07:
        case 0x08:
        case 0x0A:
            r.set_ah(r.al());
            (this->*services[r.ah()])(r);
            break;
        default: break;
    }
}

void Kernel::svc_date(Regs& r) {
    const DateTime t = machine.clock().now();
    r.set_al(std::uint8_t(t.day_of_week()));
    r.cx = std::uint16_t(t.year);
    r.set_dh(std::uint8_t(t.month));
    r.set_dl(std::uint8_t(t.day));
}

void Kernel::svc_time(Regs& r) {
    const DateTime t = machine.clock().now();
    r.set_ch(std::uint8_t(t.hour));
    r.set_cl(std::uint8_t(t.minute));
    r.set_dh(std::uint8_t(t.second));
    r.set_dl(std::uint8_t(t.hundredths));
}

void Kernel::svc_set_date(Regs& r) {
    DateTime t = machine.clock().now();
    t.year = r.cx;
    t.month = r.dh();
    t.day = r.dl();
    if (!valid_date(t.year, t.month, t.day)) return r.set_al(0xFF);
    machine.clock().set(t);
    r.set_al(0);
}

void Kernel::svc_set_time(Regs& r) {
    DateTime t = machine.clock().now();
    t.hour = r.ch();
    t.minute = r.cl();
    t.second = r.dh();
    t.hundredths = r.dl();
    if (!valid_time(t.hour, t.minute, t.second, t.hundredths)) return r.set_al(0xFF);
    machine.clock().set(t);
    r.set_al(0);
}

void Kernel::register_console_services() {
    services[0x01] = &Kernel::svc_read_echo;
    services[0x02] = &Kernel::svc_write_char;
    services[0x06] = &Kernel::svc_direct_io;
    services[0x07] = &Kernel::svc_direct_input;
    services[0x08] = &Kernel::svc_input;
    services[0x09] = &Kernel::svc_write_string;
    services[0x0A] = &Kernel::svc_buffered_input;
    services[0x0B] = &Kernel::svc_input_status;
    services[0x0C] = &Kernel::svc_flush_input;
    services[0x2A] = &Kernel::svc_date;
    services[0x2B] = &Kernel::svc_set_date;
    services[0x2C] = &Kernel::svc_time;
    services[0x2D] = &Kernel::svc_set_time;
}

}  // namespace slotdisk::dos
