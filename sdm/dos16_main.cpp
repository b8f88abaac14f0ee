// SDM2.COM: the same menu shell as on our PC, over a real DOS.
#include "slotdisk/sdm/menu_program.hpp"

int main(int, char**) {
    slotdisk::system::System system;
    return slotdisk::sdm::run_menu_shell(system);
}
