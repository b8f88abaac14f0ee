// INSTALL.COM: the same program as on our PC, over a real DOS.
#include "slotdisk/install/installer.hpp"

int main(int, char**) {
    slotdisk::system::System system;
    return slotdisk::install::install_main(system);
}
