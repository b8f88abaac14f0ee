// RETOOL.COM: the same program as on our PC, over a real DOS.
#include "slotdisk/retool/retool.hpp"

int main(int, char**) {
    slotdisk::system::System system;
    return slotdisk::retool::retool_main(system);
}
