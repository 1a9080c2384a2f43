// The swap slot lives with the base services, where the rack can read it too.
#pragma once

#include "foundation/SwapSlot.h"
