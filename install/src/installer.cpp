// Start-up: the words, the interrupt hooks, the drive checks, and the ways out.

#include "dos_text_file.hpp"
#include "slotdisk/base/text.hpp"
#include "slotdisk/install/installer.hpp"

namespace slotdisk::install {
namespace {

constexpr std::uint8_t video_interrupt = 0x10;
constexpr std::uint8_t break_interrupt = 0x1B;
constexpr std::uint8_t ctrl_c_interrupt = 0x23;
constexpr std::uint8_t critical_error_interrupt = 0x24;
system::Far far(FarPtr p) { return {p.segment, p.offset}; }
FarPtr far_ptr(system::Far p) { return {p.segment, p.offset}; }

// Straight into the table, as the kit always set its vectors.
void write_vector(system::System& system, std::uint8_t n, FarPtr p) {
    // Each vector takes four bytes, offset before segment: vector 10h lies at 0:0040h.
    const system::Far entry{0, std::uint16_t(n * 4)};
    system.poke16(entry, p.offset);
    system.poke16({0, std::uint16_t(entry.offset + 2)}, p.segment);
}

bool is_word_break(char c) { return c == ' ' || c == '\t'; }
// Takes an int because the text reader returns a negative value at the end, which must not pass
// for a space. The range covers tab, line feed, vertical tab, form feed and carriage return.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// --- small helpers ---------------------------------------------------------------------

void lower_in_place(std::string& text) {
    for (char& c : text) c = base::lower(c);
}

void squeeze_spaces(std::string& text) { std::erase(text, ' '); }

// --- command templates ---------------------------------------------------------------

void CommandTemplates::fill_card_letter(char letter) {
    // The letters go to fixed positions, so a change to a template's text must keep them in step.
    // This has to run before use_plain_format: dropping the leading "s" shifts the rest of
    // sformat, and position 8 would then hit another character.
    sys[4] = letter;
    install[8] = letter;
    prepare[8] = letter;
    sformat[8] = letter;
}

void CommandTemplates::fill_system_letter(char letter) {
    // The four names share one letter at a time and keep the last one filled in until the next
    // call.
    ibmbio[0] = io_sys[0] = ibmdos[0] = msdos_sys[0] = letter;
}

void CommandTemplates::use_plain_format() {
    // Overwrites the character with a space instead of erasing it, so the rest of the command
    // stays in position.
    copy_sformat[5] = ' ';
    use_plain_format_without_copy();
}

void CommandTemplates::use_plain_format_without_copy() {
    // Once is enough: a second switch would eat into "format".
    if (sformat.starts_with('s')) sformat.erase(0, 1);
    // The file name is tested for a capital letter, the command above for a small one.
    if (sformat_file.starts_with('S')) sformat_file.erase(0, 1);
}

// --- DosBuffer ----------------------------------------------------------------------------

DosBuffer& DosBuffer::operator=(DosBuffer&& other) noexcept {
    // Without this test, assigning a buffer to itself would free the block it is meant to keep.
    if (this != &other) {
        release();
        // The source is left without a system or segment, so its destructor frees nothing and each
        // block has one owner. Assigning an empty DosBuffer is therefore the way to free a block
        // early.
        system_ = std::exchange(other.system_, nullptr);
        segment_ = std::exchange(other.segment_, 0);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DosBuffer::~DosBuffer() { release(); }

void DosBuffer::fill(std::uint8_t value) {
    if (!system_) return;
    std::array<std::uint8_t, 64> piece;
    piece.fill(value);
    // DOS memory is filled in pieces of 64 bytes, the last one cut to fit: 96 bytes go as 64 and
    // 32.
    for (std::size_t at = 0; at < bytes_; at += piece.size())
        system_->copy_to_far({segment_, std::uint16_t(at)}, std::span(piece).first(std::min(piece.size(), bytes_ - at)));
}

void DosBuffer::release() {
    // Clearing the fields afterwards makes a second release do nothing, so an explicit release and
    // the destructor do not free the block twice.
    if (system_ && segment_) system_->free_memory(segment_);
    system_ = nullptr;
    segment_ = 0;
}

// --- DosTextFile ---------------------------------------------------------------------------

DosTextFile::DosTextFile(Installer& installer, std::string_view name)
    : installer_(installer), reader_([this](std::span<std::uint8_t> out) { return fill(out); }) {
    // Taken before the open, so that a fault while opening shows up in failed() too.
    faults_at_open_ = installer_.state().faults.count;
    const auto handle = installer_.system().open(name, 0);
    if (!handle) return;
    handle_ = *handle;
    // Does not come back when memory is short: allocate_buffer ends the program itself.
    buffer_ = installer_.allocate_buffer(buffer_bytes);
}

DosTextFile::~DosTextFile() { close(); }

// Can be called again, as the destructor does after an explicit close: the handle is gone by then.
void DosTextFile::close() {
    if (handle_) (void)installer_.system().close(*handle_);
    handle_.reset();
    buffer_ = DosBuffer();
}

// The fault count belongs to the whole installer, so any fault logged since the file was opened
// counts, even one met on another file. Ask before starting unrelated work.
bool DosTextFile::failed() const { return reader_.failed() || installer_.state().faults.count != faults_at_open_; }

std::optional<std::size_t> DosTextFile::fill(std::span<std::uint8_t> out) {
    // A closed file reads as the end of the text, zero bytes; only a failed read returns nullopt.
    if (!handle_) return 0;
    // Straight into the reader's buffer, a piece the DOS block's size at a time.
    const auto got = installer_.system().read(*handle_, out.first(std::min(out.size(), buffer_.size())));
    if (!got) return std::nullopt;
    return *got;
}

// --- Installer: start-up --------------------------------------------------------------------

Installer::Installer(system::System& system) : system_(system), state_(std::make_unique<InstallerState>()) {}

void Installer::run() {
    start_up();
    dispatch();
}

// The order matters. The words decide which hooks are set, and the hooks come before anything that
// may show a box or leave. find_card supplies the letter, drive count and geometry that the later
// checks use, though it runs before the letter is validated.
void Installer::start_up() {
    read_words(system_.command_tail());
    // Both ways hook the critical error, since hook_video does so itself. Debug mode leaves the
    // video vector alone.
    if (state_->debug_mode == 0) hook_video();
    else hook_critical_error();
    hook_break();
    check_dos_version();
    find_card();
    check_command_line();
    check_fixed_disk();
    check_booted_from_a();
    check_compaq();
    // The templates get the small letter; after the next line the state holds the capital, "c"
    // becoming "C". The checks above compare with small letters and must stay before this point.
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
        // Blanks at the end of the line add no word. find_card takes the first character of the
        // first word unchecked, so an empty word must not get in.
        if (at > start) s.words.emplace_back(tail.substr(start, at - start));
    }
    // The switches count wherever they stand, even in first place: "r" alone selects reinstall
    // mode, and then fails as a card letter with the reinstall usage box.
    for (std::string& word : s.words) {
        lower_in_place(word);
        if (word == "r") s.reinstall_mode = 1;
        if (word == "debug") ++s.debug_mode;
        if (word == "+") s.second_phase = 1;
    }
}

void Installer::hook_video() {
    InstallerState& s = *state_;
    // Must be read before muting, or unmute_video would put the silent handler back.
    s.saved_video_vector = far_ptr(system_.vector(video_interrupt));
    // Returns at once with every register as it came: the call is lost.
    s.silent_video_vector = far_ptr(system_.silent_handler("INSTALL silent video"));
    // Must be set before the call below, as mute_video does nothing without it.
    s.video_vectors_kept = true;
    mute_video();

    hook_critical_error();
}

void Installer::hook_critical_error() {
    InstallerState& s = *state_;
    s.saved_critical_error_vector = far_ptr(system_.vector(critical_error_interrupt));
    // Muted, DOS's "Abort, Retry, Ignore?" would wait for an answer on a
    // screen the user cannot see: the call fails instead (DOS 2 has only
    // Ignore). In debug mode the user answers as usual. Either way each
    // fault not retried is logged, so that no check takes what it left
    // behind for an answer.
    const system::Far handler = system_.critical_error_handler("INSTALL critical error", s.faults, s.debug_mode != 0,
                                                               far(s.saved_critical_error_vector));
    s.critical_error_vector_kept = true;
    write_vector(system_, critical_error_interrupt, far_ptr(handler));
}

void Installer::hook_break() {
    InstallerState& s = *state_;
    s.saved_break_vector = far_ptr(system_.vector(break_interrupt));
    s.saved_ctrl_c_vector = far_ptr(system_.vector(ctrl_c_interrupt));
    // One handler serves Ctrl-Break and Ctrl-C, and both end up in break_flag. The two old vectors
    // are saved above, before either is replaced.
    const FarPtr handler = far_ptr(system_.flag_handler("INSTALL break", s.break_flag));
    s.break_vectors_kept = true;
    write_vector(system_, break_interrupt, handler);
    write_vector(system_, ctrl_c_interrupt, handler);
}

// May be called while already muted: it writes the same vector again and leaves the saved one
// untouched. In debug mode the screen stays live.
void Installer::mute_video() {
    if (state_->debug_mode != 0 || !state_->video_vectors_kept) return;
    write_vector(system_, video_interrupt, state_->silent_video_vector);
}

void Installer::unmute_video() {
    if (state_->debug_mode != 0 || !state_->video_vectors_kept) return;
    write_vector(system_, video_interrupt, state_->saved_video_vector);
}

void Installer::check_dos_version() {
    Regs r;
    r.ax = 0x3000;
    r = system_.int21(r);
    state_->major_dos_version = r.al();
    // DOS 1 does not know this call and leaves 0 in AL, so it fails the test as well.
    if (state_->major_dos_version >= 2) return;
    show_box(state_->reinstall_mode ? box_needs_dos2_reinstall : box_needs_dos2);
    leave_installer(1);
}

void Installer::find_card() {
    InstallerState& s = *state_;
    Regs equipment;
    system_.interrupt(0x11, equipment);
    // Bits 6 and 7 hold the number of diskette drives less one. DOS keeps A and B even for a
    // single drive, so 0 and 1 both give two letters; 2 gives three and 3 gives four.
    const int n = (equipment.ax & 0x00C0) >> 6;
    s.floppy_letters = 2;
    if (n > 1) s.floppy_letters = std::uint16_t(n + 1);

    if (s.words.empty()) return;
    s.card_letter = s.words[0][0];
    // With two floppy letters, "d" gives index 1 and BIOS drive 81h. A letter that belongs to a
    // floppy gives a negative index, which check_fixed_disk turns away.
    s.card_index = std::int16_t(s.card_letter - ('a' + s.floppy_letters));
    s.card_bios_drive = std::uint16_t(0x80 + s.card_index);

    Regs r;
    r.ax = 0x0800;
    r.set_dl(std::uint8_t(s.card_bios_drive));
    system_.interrupt(0x13, r);
    s.hard_drive_count = r.dl();
    // These are the highest head, cylinder and sector numbers, not counts; whoever needs counts of
    // heads or cylinders adds one.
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
    // The cast turns a negative index into a large number, -1 into 65535, so one comparison
    // refuses both ends.
    if (std::uint16_t(s.card_index) < s.hard_drive_count) return;
    write_into(s.box(box_not_hard_disk), 2, 18, std::string(1, char(s.card_letter - 'a' + 'A')));
    show_box(box_not_hard_disk);
    leave_installer(1);
}

void Installer::check_booted_from_a() {
    bool on_a = false;
    if (const auto comspec = system_.getenv("COMSPEC")) {
        // Looks for the drive at the front of the value: in "A:\COMMAND.COM" the colon is at 1 and
        // the letter at 0. A colon in first place has no letter before it, and a missing COMSPEC
        // counts as not started from A.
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

// Finds the DOS maker by sending the output of VER to a file and looking for the word "compaq". It
// acts only with three or more floppy letters, two or more hard drives and DOS 3 or later.
void Installer::check_compaq() {
    const InstallerState& s = *state_;
    if (s.floppy_letters < 3 || s.hard_drive_count < 2 || s.major_dos_version < 3) return;
    std::string file = "a:ver", make = "ver >a:ver", remove = "del a:ver";
    // The three positions are the drive letters in the strings and must move with them. A
    // reinstall keeps the file on A; otherwise it goes to the card.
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
            // Reached at each space and at the end of the text, so a last word with nothing after
            // it is compared before the loop ends.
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
    // The file is closed by now, and it is deleted before a warning ends the program.
    run_command(remove);
    if (warned) leave_installer(1);
}

// --- the ways out ----------------------------------------------------------------------------

void Installer::restore_break_vectors() {
    // Puts back the critical error vector too, and only those vectors whose old values were saved,
    // so it also works when start-up stops early.
    const InstallerState& s = *state_;
    if (s.critical_error_vector_kept) write_vector(system_, critical_error_interrupt, s.saved_critical_error_vector);
    if (!s.break_vectors_kept) return;
    write_vector(system_, break_interrupt, s.saved_break_vector);
    write_vector(system_, ctrl_c_interrupt, s.saved_ctrl_c_vector);
}

void Installer::leave_installer(std::uint8_t code) {
    // Once only, whatever it meets: a fault box here could only lead back.
    echo_command("A:");
    mute_video();
    // Called directly, not through run_command_processor, whose fault handling can end in this
    // method again.
    if (system::run_command(system_, "A:") != 0) {
        // The command processor could not be loaded (drive A unreadable):
        // DOS itself makes A current all the same.
        Regs r;
        r.ax = 0x0E00;
        r.dx = 0;
        system_.int21(r);
    }
    // DOS does not restore vectors 10h and 1Bh when a program ends; left alone, they would point
    // at handlers of a program that is gone.
    unmute_video();
    restore_break_vectors();
    system_.exit(code);
}

DosBuffer Installer::allocate_buffer(std::size_t bytes) {
    Regs r;
    r.ax = 0x4800;
    // DOS hands out paragraphs of 16 bytes, so the size is rounded up: 512 bytes take 32
    // paragraphs, 100 bytes take 7.
    r.bx = std::uint16_t((bytes + 15) / 16);
    r = system_.int21(r);
    // out_of_memory ends the program, so callers get a valid block and need no test of their own.
    if (r.carry()) out_of_memory();
    return DosBuffer(system_, r.ax, bytes);
}

void Installer::out_of_memory() {
    // The vectors first, so that the message reaches the screen.
    unmute_video();
    restore_break_vectors();
    print("ALLOC\r\n");
    // Leaves without making A current through the command processor, as leave_installer does:
    // loading it would need memory too.
    system_.exit(7);
}

void Installer::print(std::string_view text) { (void)system_.write(system::System::stdout_handle, text); }

// --- the program -------------------------------------------------------------------------------

int install_main(system::System& system) {
    Installer installer(system);
    installer.run();
}

}  // namespace slotdisk::install
