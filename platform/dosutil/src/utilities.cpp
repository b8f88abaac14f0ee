/*
 * Registers the DOS utility programs, each with a function that returns its exit code, and a last
 * entry that prints the name it was started under and refuses with exit code 1.
 */
#include "slotdisk/dosutil/utilities.hpp"

#include "slotdisk/dosutil/program_files.hpp"

#include <string>

namespace slotdisk::dosutil {
namespace detail {
int format_main(dos::Process& p, const Flavour& booted);
int sys_main(dos::Process& p);
int chkdsk_main(dos::Process& p);

namespace {
// The name a program file was started as: "A:\SUB\DISKCOPY.COM" gives DISKCOPY.
std::string started_as(const dos::Process& p) {
    std::string name = p.program_path();
    if (const auto cut = name.find_last_of("\\:"); cut != std::string::npos) name.erase(0, cut + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    // A path that ends in a separator, or whose last part begins with a dot, leaves no name to
    // show.
    return name.empty() ? "This program" : name;
}
}  // namespace
}  // namespace detail

void register_utilities(dos::ProgramRegistry& programs, const Flavour& booted) {
    // The stored function keeps this address, so the caller's flavour must outlive the registry.
    const Flavour* flavour = &booted;
    programs.add(format_program, [flavour](dos::Process& p) { return detail::format_main(p, *flavour); });
    programs.add(sys_program, [](dos::Process& p) { return detail::sys_main(p); });
    programs.add(chkdsk_program, [](dos::Process& p) { return detail::chkdsk_main(p); });
    programs.add(not_available_program, [](dos::Process& p) {
        p.print(detail::started_as(p) + " is not available on the Slotdisk simulated PC\r\n");
        return 1;
    });
}

}  // namespace slotdisk::dosutil
