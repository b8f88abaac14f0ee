#pragma once
// PREPARE, on our PC and as PREPARE.COM.

#include "slotdisk/system/system.hpp"

namespace slotdisk::kit {

// "prepare x": the directories SUB1 to SUB16 on drive x.
int prepare_main(system::System& system);

}  // namespace slotdisk::kit
