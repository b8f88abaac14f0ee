#pragma once
// One program over the system layer, built natively and as PROBE.COM: each
// call with its result, one line each, in PROBE.TXT. Both builds, on our PC
// and in DOSBox, must write the same file (probe_expected.txt).

#include "slotdisk/system/system.hpp"

namespace slotdisk::system::probe {

// Exit code 7 when every call could be made. It EXECs PROBE.COM, itself,
// which with a tail that ends in " CHILD" writes CHILD.TXT and ends with 3.
int run(System& system);

}  // namespace slotdisk::system::probe
