// What the rack's sources share: the creation of a plug-in filter by class id.
#pragma once

#include <cfenv>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/Filter.h"

namespace synthrack {

// Creation runs with every floating-point exception masked, as the plug-ins expect, and leaves
// the mask as it found it.
inline ComPtr<IUnknown> CreatePlugIn(const GUID& classId) {
    fenv_t saved;
    feholdexcept(&saved);
    ComPtr<IUnknown> plugIn;
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter))) &&
        filter)
        plugIn.Attach(filter);
    fesetenv(&saved);
    return plugIn;
}

}  // namespace synthrack
