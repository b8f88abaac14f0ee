// Start-up: the words, the interrupt hooks, the drive checks, and the ways out.

#include "dos_text_file.hpp"
#include "slotdisk/dos/command_line.hpp"
#include "slotdisk/base/text.hpp"
#include "slotdisk/install/installer.hpp"

#include <exception>

namespace slotdisk::install {
namespace {

constexpr std::uint8_t video_interrupt = 0x10;
constexpr std::uint8_t break_interrupt = 0x1B;
constexpr std::uint8_t ctrl_c_interrupt = 0x23;
constexpr std::uint8_t critical_error_interrupt = 0x24;
// INT 24h answers: fail the call (DOS 3 and later), or ignore (DOS 2).
constexpr std::uint8_t answer_fail = 3, answer_ignore = 0, answer_retry = 1;

void write_vector(Memory& memory, std::uint8_t n, FarPtr p) { memory.write_far(std::uint32_t{n} * 4, p); }

bool is_word_break(char c) { return c == ' ' || c == '\t'; }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// --- small helpers ---------------------------------------------------------------------

void lower_in_place(std::string& text) {
    for (char& c : text) c = base::lower(c);
}

void squeeze_spaces(std::string& text) { std::erase(text, ' '); }

// --- command templates ---------------------------------------------------------------

void CommandTemplates::fill_card_letter(char letter) {
    sys[4] = letter;
    install[8] = letter;
    prepare[8] = letter;
    sformat[8] = letter;
}

void CommandTemplates::fill_system_letter(char letter) {
    ibmbio[0] = io_sys[0] = ibmdos[0] = msdos_sys[0] = letter;
}

void CommandTemplates::use_plain_format() {
    copy_sformat[5] = ' ';
    use_plain_format_without_copy();
}

void CommandTemplates::use_plain_format_without_copy() {
    // Once is enough: a second switch would eat into "format".
    if (sformat.starts_with('s')) sformat.erase(0, 1);
    if (sformat_file.starts_with('S')) sformat_file.erase(0, 1);
}

// --- DosBuffer ----------------------------------------------------------------------------

DosBuffer& DosBuffer::operator=(DosBuffer&& other) noexcept {
    if (this != &other) {
        release();
        process_ = std::exchange(other.process_, nullptr);
        segment_ = std::exchange(other.segment_, 0);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DosBuffer::~DosBuffer() { release(); }

std::span<std::uint8_t> DosBuffer::bytes() {
    if (!process_) return {};
    return process_->machine().memory().span(address(), bytes_);
}

void DosBuffer::release() {
    // While the program is being unwound DOS takes its memory back itself;
    // calling DOS from a destructor then could only get in the way.
    if (process_ && segment_ && std::uncaught_exceptions() == 0) {
        Regs r;
        r.ax = 0x4900;
        r.es = segment_;
        process_->int21(r);
    }
    process_ = nullptr;
    segment_ = 0;
}

// --- DosTextFile ---------------------------------------------------------------------------

DosTextFile::DosTextFile(Installer& installer, std::string_view name)
    : installer_(installer), reader_([this](std::span<std::uint8_t> out) { return fill(out); }) {
    faults_at_open_ = installer_.state().faults.count;
    const auto handle = installer_.process().open(name, 0);
    if (!handle) return;
    handle_ = *handle;
    buffer_ = installer_.allocate_buffer(buffer_bytes);
}

DosTextFile::~DosTextFile() {
    if (std::uncaught_exceptions() == 0) close();
}

void DosTextFile::close() {
    if (handle_) (void)installer_.process().close(*handle_);
    handle_.reset();
    buffer_ = DosBuffer();
}

bool DosTextFile::failed() const { return reader_.failed() || installer_.state().faults.count != faults_at_open_; }

std::optional<std::size_t> DosTextFile::fill(std::span<std::uint8_t> out) {
    if (!handle_) return 0;
    const auto block = buffer_.bytes().first(std::min(out.size(), buffer_.size()));
    const auto got = installer_.process().read(*handle_, block);
    if (!got) return std::nullopt;
    std::copy_n(block.begin(), *got, out.begin());
    return *got;
}

// --- Installer: start-up --------------------------------------------------------------------

Installer::Installer(dos::Process& process) : process_(process), state_(std::make_shared<InstallerState>()) {}

void Installer::run() {
    start_up();
    dispatch();
}

void Installer::start_up() {
    read_words(process_.command_tail());
    if (state_->debug_mode == 0) hook_video();
    else hook_critical_error();
    hook_break();
    check_dos_version();
    find_card();
    check_command_line();
    check_fixed_disk();
    check_booted_from_a();
    check_compaq();
    state_->command_templates.fill_card_letter(state_->card_letter);
    state_->card_letter = char(state_->card_letter - 'a' + 'A');
}

void Installer::read_words(std::string_view tail) {
    InstallerState& s = *state_;
    s.words.clear();
    for (std::size_t at = 0; at < tail.size();) {
        while (at < tail.size() && is_word_break(tail[at])) ++at;
        const std::size_t start = at;
        while (at < tail.size() && !is_word_break(tail[at])) ++at;
        if (at > start) s.words.emplace_back(tail.substr(start, at - start));
    }
    for (std::string& word : s.words) {
        lower_in_place(word);
        if (word == "r") s.reinstall_mode = 1;
        if (word == "debug") ++s.debug_mode;
        if (word == "+") s.second_phase = 1;
    }
}

void Installer::hook_video() {
    InstallerState& s = *state_;
    Machine& machine = process_.machine();
    s.saved_video_vector = machine.vector(video_interrupt);
    // Returns at once with every register as it came: the call is lost.
    s.silent_video_vector = machine.add_native("INSTALL silent video", [](Regs&) {});
    s.video_vectors_kept = true;
    mute_video();

    hook_critical_error();
}

void Installer::hook_critical_error() {
    InstallerState& s = *state_;
    Machine& machine = process_.machine();
    s.saved_critical_error_vector = machine.vector(critical_error_interrupt);
    const FarPtr saved = s.saved_critical_error_vector;
    const bool ask = s.debug_mode != 0;
    // Muted, DOS's "Abort, Retry, Ignore?" would wait for an answer on a
    // screen the user cannot see: the call fails instead (DOS 2 has only
    // Ignore). In debug mode the user answers as usual. Either way each
    // fault not retried is logged, so that no check takes what it left
    // behind for an answer.
    const FarPtr handler =
        machine.add_native("INSTALL critical error", [weak = std::weak_ptr(state_), &machine, saved, ask](Regs& r) {
            const auto state = weak.lock();
            const std::uint8_t drive = r.al(), ah = r.ah();
            if (ask) machine.call_handler(saved, r);
            else r.set_al(state && state->major_dos_version < 3 ? answer_ignore : answer_fail);
            if (!state || r.al() == answer_retry) return;
            ++state->faults.count;
            state->faults.drive = drive;
            state->faults.writing = (ah & 0x01) != 0;
        });
    s.critical_error_vector_kept = true;
    write_vector(machine.memory(), critical_error_interrupt, handler);
}

void Installer::hook_break() {
    InstallerState& s = *state_;
    Machine& machine = process_.machine();
    s.saved_break_vector = machine.vector(break_interrupt);
    s.saved_ctrl_c_vector = machine.vector(ctrl_c_interrupt);
    const FarPtr handler = machine.add_native("INSTALL break", [weak = std::weak_ptr(state_)](Regs&) {
        if (auto state = weak.lock()) state->break_flag = 1;
    });
    s.break_vectors_kept = true;
    write_vector(machine.memory(), break_interrupt, handler);
    write_vector(machine.memory(), ctrl_c_interrupt, handler);
}

void Installer::mute_video() {
    if (state_->debug_mode != 0 || !state_->video_vectors_kept) return;
    write_vector(process_.machine().memory(), video_interrupt, state_->silent_video_vector);
}

void Installer::unmute_video() {
    if (state_->debug_mode != 0 || !state_->video_vectors_kept) return;
    write_vector(process_.machine().memory(), video_interrupt, state_->saved_video_vector);
}

void Installer::check_dos_version() {
    Regs r;
    r.ax = 0x3000;
    r = process_.int21(r);
    state_->major_dos_version = r.al();
    if (state_->major_dos_version >= 2) return;
    show_box(state_->reinstall_mode ? box_needs_dos2_reinstall : box_needs_dos2);
    leave_installer(1);
}

void Installer::find_card() {
    InstallerState& s = *state_;
    Regs equipment;
    process_.machine().interrupt(0x11, equipment);
    const int n = (equipment.ax & 0x00C0) >> 6;
    s.floppy_letters = 2;
    if (n > 1) s.floppy_letters = std::uint16_t(n + 1);

    if (s.words.empty()) return;
    s.card_letter = s.words[0][0];
    s.card_index = std::int16_t(s.card_letter - ('a' + s.floppy_letters));
    s.card_bios_drive = std::uint16_t(0x80 + s.card_index);

    Regs r;
    r.ax = 0x0800;
    r.set_dl(std::uint8_t(s.card_bios_drive));
    process_.machine().interrupt(0x13, r);
    s.hard_drive_count = r.dl();
    s.card_geometry = {r.dh(), r.cx};
}

void Installer::check_command_line() {
    const InstallerState& s = *state_;
    if (!s.words.empty() && s.words[0].size() == 1 && s.card_letter >= 'c' && s.card_letter <= 'f') return;
    show_box(s.reinstall_mode ? box_usage_reinstall : box_usage_install);
    leave_installer(1);
}

void Installer::check_fixed_disk() {
    InstallerState& s = *state_;
    if (std::uint16_t(s.card_index) < s.hard_drive_count) return;
    write_into(s.box(box_not_hard_disk), 2, 18, std::string(1, char(s.card_letter - 'a' + 'A')));
    show_box(box_not_hard_disk);
    leave_installer(1);
}

void Installer::check_booted_from_a() {
    bool on_a = false;
    if (const auto comspec = process_.getenv("COMSPEC")) {
        const auto colon = std::string_view(*comspec).substr(0, 5).find(':');
        if (colon != std::string_view::npos && colon > 0) {
            const char drive = (*comspec)[colon - 1];
            on_a = drive == 'a' || drive == 'A';
        }
    }
    if (on_a) return;
    show_box(state_->reinstall_mode ? box_boot_from_reinstal_disk : box_boot_from_a);
    leave_installer(1);
}

void Installer::check_compaq() {
    const InstallerState& s = *state_;
    if (s.floppy_letters < 3 || s.hard_drive_count < 2 || s.major_dos_version < 3) return;
    std::string file = "a:ver", make = "ver >a:ver", remove = "del a:ver";
    if (!s.reinstall_mode) file[0] = make[5] = remove[4] = s.card_letter;

    run_command(make);
    bool warned = false;
    {
        DosTextFile output(*this, file);
        if (!output.is_open()) return;
        // Word by word; no word longer than "compaq" needs keeping whole.
        constexpr std::size_t longest = 16;
        std::string word;
        bool too_long = false;
        for (int c = output.reader().get();; c = output.reader().get()) {
            if (c >= 0 && !is_space(c)) {
                if (word.size() < longest) word.push_back(char(c));
                else too_long = true;
                continue;
            }
            lower_in_place(word);
            if (!too_long && word == "compaq") {
                show_box(box_compaq_warning);
                warned = true;
                break;
            }
            word.clear();
            too_long = false;
            if (c < 0) break;
        }
        output.close();
    }
    run_command(remove);
    if (warned) leave_installer(1);
}

// --- the ways out ----------------------------------------------------------------------------

void Installer::restore_break_vectors() {
    const InstallerState& s = *state_;
    Memory& memory = process_.machine().memory();
    if (s.critical_error_vector_kept) write_vector(memory, critical_error_interrupt, s.saved_critical_error_vector);
    if (!s.break_vectors_kept) return;
    write_vector(memory, break_interrupt, s.saved_break_vector);
    write_vector(memory, ctrl_c_interrupt, s.saved_ctrl_c_vector);
}

void Installer::leave_installer(std::uint8_t code) {
    // Once only, whatever it meets: a fault box here could only lead back.
    echo_command("A:");
    mute_video();
    if (dos::run_command(process_, "A:") != 0) {
        // The command processor could not be loaded (drive A unreadable):
        // DOS itself makes A current all the same.
        Regs r;
        r.ax = 0x0E00;
        r.dx = 0;
        process_.int21(r);
    }
    unmute_video();
    restore_break_vectors();
    process_.exit(code);
}

DosBuffer Installer::allocate_buffer(std::size_t bytes) {
    Regs r;
    r.ax = 0x4800;
    r.bx = std::uint16_t((bytes + 15) / 16);
    r = process_.int21(r);
    if (r.carry()) out_of_memory();
    return DosBuffer(process_, r.ax, bytes);
}

void Installer::out_of_memory() {
    // The vectors first, so that the message reaches the screen.
    unmute_video();
    restore_break_vectors();
    print("ALLOC\r\n");
    process_.exit(7);
}

void Installer::print(std::string_view text) { (void)process_.write(1, text); }

// --- the program -------------------------------------------------------------------------------

int install_main(dos::Process& process) {
    Installer installer(process);
    installer.run();
}

void register_install(dos::ProgramRegistry& registry) { registry.add("INSTALL", install_main); }

}  // namespace slotdisk::install
