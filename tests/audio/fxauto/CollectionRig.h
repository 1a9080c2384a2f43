// Shared by the collection tests: the scripted groups their parameters joined are left again.
#pragma once

#include "audio/fx/automation/AudParamCollection.h"
#include "tests/audio/fxauto/AutoFakes.h"

namespace fxauto_test {

inline void LeaveAllGroups(CAudParamCollection* c) {
    for (LONG i = 0; i < c->ParamCount(); ++i) {
        IUnknown* conn = nullptr;
        c->GetConnection(i, &conn);
        LeaveFakeGroup(conn);
        conn->Release();
    }
}

}  // namespace fxauto_test
