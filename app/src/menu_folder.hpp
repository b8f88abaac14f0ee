#pragma once
// The menu shell on a host folder of the user's, without a DOS diskette to
// boot: drive C is the folder (and current), drive A an in-memory DOS
// diskette that also holds the launcher and the menu program, on the PATH.
// Booting runs the launcher loop (the menu, then SDM1.BAT, whose last line
// brings the menu back) until Exit to DOS, then a command processor at C>
// until EXIT, and powers the PC off.
//
//   Pc pc(config);
//   app::MenuFolder menu(pc, folder);   // lives as long as the Pc runs
//   pc.run();

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dos/dos.hpp"

#include <filesystem>
#include <memory>

namespace slotdisk::app {

class MenuFolder {
public:
    // Puts SDM3.DAT as delivered into the folder when it has none, and sets
    // the PC's boot. A folder whose SDM3.DAT, SDM1.BAT or SDM6.SCR the menu
    // could not use (a folder, a link to nothing, read-only), or a read-only
    // folder, is refused with std::runtime_error naming the file.
    MenuFolder(Pc& pc, std::filesystem::path folder);
    ~MenuFolder();
    MenuFolder(const MenuFolder&) = delete;
    MenuFolder& operator=(const MenuFolder&) = delete;

    // COMMAND's ERRORLEVEL after the last program it ran.
    int errorlevel() const { return errorlevel_; }

private:
    void boot(Machine& m);
    Pc& pc_;
    std::filesystem::path folder_;
    int errorlevel_ = 0;
    std::unique_ptr<dos::Dos> dos_;
};

}  // namespace slotdisk::app
