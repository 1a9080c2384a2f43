// Stand-ins for the engine parts that the settings object calls: the device set's
// reconfiguration, the render engine, the "Aud" section's exchange and the wave profiler. Each
// records its calls in order.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

struct IAudEngineParts;

namespace fakeparts {

extern std::vector<std::string> calls;  // "reconfigure", "aud write", "aud read", "mix on", "mix off", "profile"
extern HRESULT reconfigureResult;
extern bool haveRenderEngine;
extern HRESULT mixThreadsResult;
extern int profilerResult;

// The parts to hand to the settings object under test.
IAudEngineParts* Parts();

// Every answer back to success, no render engine, the device set and "Aud" values to defaults.
void Reset();

}  // namespace fakeparts
