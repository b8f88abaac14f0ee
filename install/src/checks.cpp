// Checks by file sum, and the fix-ups of system file names, COMSPEC and SDM3.DAT.

#include "dos_text_file.hpp"
#include "slotdisk/base/text.hpp"
#include "slotdisk/dos/layout.hpp"
#include "slotdisk/install/installer.hpp"

namespace slotdisk::install {
namespace {

// Lower-case hex digits without leading zeros.
std::string hex(std::uint32_t value) {
    std::string text;
    do {
        text.insert(text.begin(), "0123456789abcdef"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

}  // namespace

bool Installer::same_on_a_and_card(std::string_view name) {
    const std::uint32_t on_a = file_sum("a:" + std::string(name));
    if (!usable(on_a)) return false;
    const std::uint32_t on_card = file_sum(std::string{state_->card_letter, ':'} + std::string(name));
    if (!usable(on_card)) return false;
    return on_a == on_card;
}

bool Installer::system_transferred() {
    return (same_on_a_and_card("ibmbio.com") || same_on_a_and_card("io.sys")) &&
           (same_on_a_and_card("ibmdos.com") || same_on_a_and_card("msdos.sys"));
}

void Installer::match_system_file_names() {
    CommandTemplates& t = state_->command_templates;
    // 0: the IBM names, 1: the Microsoft names, -1: neither pair.
    auto pair_on = [&](char letter) {
        t.fill_system_letter(letter);
        if (file_exists(t.ibmbio) && file_exists(t.ibmdos)) return 0;
        if (file_exists(t.io_sys) && file_exists(t.msdos_sys)) return 1;
        return -1;
    };
    const int on_a = pair_on('a');
    if (on_a < 0) {
        show_box(box_no_system_on_a);
        leave_installer(1);
    }
    const int on_card = pair_on(state_->card_letter);
    if (on_card < 0) {
        show_box(box_no_system_on_card);
        leave_installer(1);
    }
    if (on_a == on_card) return;

    // The result is not examined: the rename that follows shows what worked.
    auto set_archive_only = [&](const std::string& name) { (void)system_.set_attributes(name, dos::attr::archive); };
    set_archive_only(on_card == 0 ? t.ibmbio : t.io_sys);
    t.ren_bios[4] = state_->card_letter;
    run_command(t.ren_bios);
    set_archive_only(on_card == 0 ? t.ibmdos : t.msdos_sys);
    t.ren_dos[4] = state_->card_letter;
    run_command(t.ren_dos);
}

ListCheck Installer::check_listed_files(std::string& bad) {
    bad.clear();
    // The look has its own box for a fault; what follows is this check's.
    if (!file_exists("INSTALL.DAT")) return ListCheck::no_list;
    const std::uint16_t mark = state_->faults.count;
    DosTextFile list(*this, "INSTALL.DAT");
    if (!list.is_open()) return faults_since(mark) ? ListCheck::fault : ListCheck::no_list;
    while (auto line = list.reader().read_line(install_dat_line_limit)) {
        const auto entry = parse_install_dat_line(*line);
        if (!entry) continue;
        if (state_->debug_mode != 0 && entry->sum)
            print("File = " + entry->name + ", sum should be  " + hex(*entry->sum) + "\r\n");
        // An entry without a sum cannot vouch for its file.
        const std::uint32_t sum = entry->sum ? file_sum(entry->name) : sum_no_file;
        if (entry->sum && usable(sum) && sum == *entry->sum) continue;
        bad = entry->name;
        break;
    }
    // A list cut short by a fault is no list checked.
    const bool failed = list.failed();
    list.close();
    if (failed || faults_since(mark)) return ListCheck::fault;
    return bad.empty() ? ListCheck::good : ListCheck::bad;
}

void Installer::verify_install_dat(std::uint16_t flag) {
    // A passing fault goes with the next reading; one that stays gets its box.
    constexpr int readings = 3;
    for (int reading = 1;; ++reading) {
        std::string bad;
        const ListCheck check = check_listed_files(bad);
        if (check == ListCheck::good) return;
        if (check == ListCheck::fault) {
            if (reading < readings) continue;
            reading = 0;
            stop_for_fault();
            continue;
        }
        if (check == ListCheck::no_list) report_bad_file("INSTALL.DAT", 1);
        if (flag == 1) {
            show_box(box_card_write_error);
            leave_installer(1);
        }
        report_bad_file(bad, 1);
    }
}

bool Installer::listed_files_copied(char letter) {
    const std::uint16_t mark = state_->faults.count;
    report_bad_file("INSTALL.DAT", 0);
    DosTextFile list(*this, "INSTALL.DAT");
    if (!list.is_open()) report_bad_file("INSTALL.DAT", 1);
    std::string target = " a:";
    target[1] = letter;
    bool copied = true;
    while (auto line = list.reader().read_line(install_dat_line_limit)) {
        const auto entry = parse_install_dat_line(*line);
        if (!entry) continue;
        run_command("copy " + entry->name + target);
        const std::string copy = std::string{letter, ':'} + entry->name;
        if (state_->debug_mode != 0 && entry->sum)
            print("File = " + entry->name + ", sum should be " + hex(*entry->sum) + "H\r\n");
        const std::uint32_t sum = entry->sum ? file_sum(copy) : sum_no_file;
        if (entry->sum && usable(sum) && sum == *entry->sum) continue;
        copied = false;
        break;
    }
    // A list cut short copies only part of the kit, which then lives
    // nowhere but on the card that is about to be wiped.
    const bool whole_list = !list.failed();
    list.close();
    return copied && whole_list && !faults_since(mark);
}

bool Installer::utilities_copied() {
    constexpr std::uint8_t plain_files = 0;
    const auto on_a = system_.find_all("a:*.*", plain_files);
    if (!on_a) return false;
    for (const dos::FileInfo& file : *on_a) {
        if (file_size(file.name) != file.size) return false;
        // An empty file has no usable sum; its size said all.
        if (file.size != 0 && !same_on_a_and_card(file.name)) return false;
    }
    return true;
}

bool Installer::prepared_directories() {
    for (int n = 1; n <= prepared_directory_count; ++n) {
        const auto found = system_.attributes("\\SUB" + std::to_string(n));
        if (!found || (*found & dos::attr::directory) == 0) return false;
    }
    return true;
}

std::optional<std::uint32_t> Installer::file_size(std::string_view name) {
    const auto found = system_.find_all(name, 0);
    if (!found || found->size() != 1) return std::nullopt;
    return found->front().size;
}

bool Installer::patch_menu_data() {
    const std::uint16_t mark = state_->faults.count;
    DosTextFile list(*this, "sdm3.dif");
    if (!list.is_open()) return !faults_since(mark);
    const std::size_t k = std::size_t(std::clamp(base::upper(state_->card_letter) - 'C', 0, 3));

    run_command("copy sdm3.dat sdm3.tmp");
    // SDM3.DAT goes only for a whole copy: a copy cut short would take the
    // menu's selections with it.
    const std::uint32_t original = file_sum("sdm3.dat");
    const bool whole = usable(original) && file_sum("sdm3.tmp") == original && file_size("sdm3.tmp") &&
                       file_size("sdm3.tmp") == file_size("sdm3.dat");
    std::optional<std::uint16_t> copy;
    if (whole)
        if (const auto opened = system_.open("sdm3.tmp", 2)) copy = *opened;
    auto give_up = [&] {
        if (copy) (void)system_.close(*copy);
        run_command("del sdm3.tmp");
        list.close();
        return !faults_since(mark);
    };
    if (!copy) return give_up();
    const auto size = system_.seek(*copy, 0, dos::Origin::end);
    for (;;) {
        const auto record = read_dif_record(list.reader());
        if (!record) {
            // A list cut short by a fault is not the whole list.
            if (list.failed()) return give_up();
            const bool closed = system_.close(*copy).ok();
            copy.reset();
            if (!closed || faults_since(mark)) return give_up();
            list.close();
            // Through DOS itself rather than DEL and REN: those would load
            // the command processor from the diskette in drive A, and a
            // read fault there would leave the delete done and the rename
            // not.
            echo_command("del sdm3.dat");
            if (!system_.remove("sdm3.dat")) return false;
            echo_command("ren sdm3.tmp sdm3.dat");
            return system_.rename("sdm3.tmp", "sdm3.dat").ok();
        }
        // An offset at or past the end of the data would grow SDM3.DAT:
        // that counts as a seek that failed.
        const bool inside = size && record->offset < *size && record->offset <= 0x7FFFFFFF;
        const bool placed = inside && system_.seek(*copy, std::int32_t(record->offset), dos::Origin::begin);
        const std::uint8_t byte = std::uint8_t(record->values[k]);
        const auto written = placed ? system_.write(*copy, std::span(&byte, 1))
                                    : dos::DosResult<std::size_t>(dos::DosError::invalid_function);
        if (!written || *written != 1) return give_up();
    }
}

int Installer::patch_comspec(char letter) {
    const std::uint16_t segment = system_.peek16({system_.psp(), dos::layout::psp::environment});
    // The first 128 bytes, or the strings of the block when they are fewer.
    constexpr std::size_t most = 128;
    std::vector<std::uint8_t> work;
    for (std::size_t i = 0; i < most; ++i) {
        work.push_back(system_.peek8({segment, std::uint16_t(i)}));
        if (work.back() == 0 && (work.size() == 1 || work[work.size() - 2] == 0)) break;
    }

    // The variable named COMSPEC: at the start of a string and followed by
    // '='. A mere "COMSPEC" inside another variable (PROMPT=COMSPEC$g,
    // XCOMSPEC=x) would leave the real one pointing at the diskette.
    constexpr std::string_view name = "COMSPEC=";
    std::size_t p = 0;
    for (;; ++p) {
        while (p < 110 && p < work.size() && work[p] != 'C') ++p;
        if (p >= 110 || p >= work.size()) return 1;
        const bool starts_string = p == 0 || work[p - 1] == 0;
        if (starts_string && p + name.size() <= work.size() &&
            std::equal(name.begin(), name.end(), work.begin() + std::ptrdiff_t(p)))
            break;
    }
    // The colon must be COMSPEC's own: past the end of its value it would
    // belong to another variable.
    std::size_t colon = p + name.size();
    while (colon < 120 && colon < work.size() && work[colon] != ':' && work[colon] != 0) ++colon;
    if (colon >= 120 || colon >= work.size() || work[colon] != ':' || colon == p + name.size()) return 1;
    work[colon - 1] = std::uint8_t(letter);

    system_.copy_to_far({segment, 0}, work);
    return 0;
}

}  // namespace slotdisk::install
