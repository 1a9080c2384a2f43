// Moved to the library that calls it (the engine's ASIO core); kept so that includes by the old
// path still work.
#pragma once

#include "audio/engine/drivers/AsioDriverHelpers.h"
