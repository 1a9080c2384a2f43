// The device table behind the MCI string commands, as the stand-in's other parts see it.
#pragma once

#include <cstddef>

namespace talvo::mm {

// Devices opened through the string commands and not closed yet.
size_t MciOpenDeviceCount();

}  // namespace talvo::mm
