// PROBE.COM: the probe over a real DOS.
#include "probe.hpp"

int main(int, char**) {
    slotdisk::system::System system;
    return slotdisk::system::probe::run(system);
}
