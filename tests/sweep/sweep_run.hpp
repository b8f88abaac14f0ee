#pragma once
// One installation played on a machine folder, with the power cut at a chosen
// write of the card or of the reinstallation diskette, and what a user does
// after it to get a working card again.

#include "install_play.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace slotdisk::sweep {

enum class Disk { card, blank };
std::string_view disk_name(Disk disk);  // its image file

struct Cut {
    Disk disk = Disk::card;
    unsigned nth = 1;  // counted from the run's start (blank.img: from its insertion)
};

// What was running when a write came: the boot it came in (1 = the first
// phase's), the program with its command tail ("SYS.COM c:") and the
// installer's progress line on the screen ("" when none shows).
struct WriteSite {
    unsigned boot = 0;
    std::string program;
    std::string progress;
};

struct RunOutcome {
    bool finished = false;       // the play reached its end
    bool cut = false;            // the planned write came
    bool wrote_after_cut = false;
    std::string failure;         // why the run stopped, when it did
    std::string path;            // a recovery: how it went ("REINSTAL C")
};

// A first installation (C:INSTALL C) on `folder`, cut at `cut` if given;
// `each_write` hears every write of both images.
RunOutcome install_with_cut(const std::filesystem::path& folder, std::optional<Cut> cut,
                            const std::function<void(Disk, unsigned nth, const WriteSite&)>& each_write = {});

enum class Recovery { reinstal, install };
std::string_view recovery_name(Recovery recovery);

// REINSTAL C when the reinstallation diskette was finished, else C:INSTALL C.
Recovery recovery_for(const std::filesystem::path& folder);

// Powers the machine on again and recovers as a user would, up to the menu
// after the closing restart.
RunOutcome recover(const std::filesystem::path& folder, Recovery recovery);

// fsck.fat -n on the card's partition; empty when clean, else what it said.
std::string check_card_partition(const std::filesystem::path& folder, const std::filesystem::path& scratch);

}  // namespace slotdisk::sweep
