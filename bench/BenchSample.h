// A media sample over memory the benchmark owns, as the graph hands the device set one.
#pragma once

#include "platform/dshow/MemoryMediaSample.h"

namespace benchsupport {
using BenchSample = CMemoryMediaSample;
}  // namespace benchsupport
