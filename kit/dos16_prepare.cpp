// PREPARE.COM: the same program as on our PC, over a real DOS.
#include "slotdisk/kit/prepare.hpp"

int main(int, char**) {
    slotdisk::system::System system;
    return slotdisk::kit::prepare_main(system);
}
