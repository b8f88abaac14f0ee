/*
 * Runs a machine folder's PC behind a web server until it powers off, then saves its drives to the
 * ini file. The folder and listen address are checked first, and a server that cannot listen ends
 * the command before the PC runs, with nothing saved.
 */
#include "serve_command.hpp"

#include "commands.hpp"
#include "machine_boot.hpp"

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/controls/controls.hpp"
#include "slotdisk/machine/config.hpp"
#include "slotdisk/machine/folder_lock.hpp"
#include "slotdisk/machine/printable.hpp"
#include "slotdisk/web/server.hpp"

#include <filesystem>
#include <optional>
#include <ostream>

namespace slotdisk::app {

namespace fs = std::filesystem;

int serve_command(const Arguments& a, Context& c) {
    const fs::path folder = machine_folder_argument(a.positional[0]);
    web::ServerOptions options;
    if (const auto listen = a.option("listen")) {
        try {
            options = web::parse_listen(*listen);
        } catch (const std::invalid_argument& e) {
            throw UsageError("--listen " + *listen + ": " + e.what());
        }
    }
    // Taken before the ini file is read and held until the function returns, so loading, running
    // and saving all happen under one lock.
    const FolderLock lock(folder);
    MachineConfig config = load_machine_ini(folder);
    // Remembered before --mono overrides it, so the save at the end can put the file's own value
    // back.
    const bool ini_mono = config.mono;
    if (a.has("mono")) config.mono = true;
    Pc pc(config);
    const auto dos_boot = boot_dos_with_kit(pc);
    controls::Controls controls(pc, folder);

    // Optional so that the server can be built inside the try block and ended by hand before the
    // configuration is read back.
    std::optional<web::Server> server;
    try {
        server.emplace(pc, controls, options, c.err);
    } catch (const web::ListenError& e) {
        c.err << "slotdisk serve: " << printable(e.what()) << "\n";
        return exit_check_failed;
    }
    if (!web::is_loopback(options.address))
        c.err << "slotdisk serve: warning: listening on " << options.address
              << ", not only this machine's loopback: other machines can reach the server, and whoever learns "
                 "the address with its token can type into the PC and change its diskettes\n";
    c.out << "Serving " << printable(folder.string()) << ". Open in a browser:\n  " << server->url()
          << "\nPower off on the page, or CTRL-C here, ends the run.\n"
          << std::flush;
    pc.run();
    server.reset();
    // As an interactive session: machine.ini keeps the drives as they are
    // now; --mono was for this run only.
    MachineConfig after = pc.config_now();
    after.mono = ini_mono;
    save_machine_ini(after);
    c.out << "The PC is off.\n";
    return exit_ok;
}

}  // namespace slotdisk::app
