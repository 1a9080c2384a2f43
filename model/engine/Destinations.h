// The output-destinations object of a per-project host: persisted beside each drum map and bound
// to it for the call.
#pragma once

#include "platform/com/Persist.h"

class CDestinations {
public:
    virtual ~CDestinations() = default;
    // Binds to a drum map (null: to none); returns the binding's result.
    virtual HRESULT BindToDrumMap(IUnknown* drumMap) = 0;
    // The drum map leaves the project: nothing of it is kept or saved any more.
    virtual HRESULT ForgetDrumMap(IUnknown* drumMap) = 0;
    virtual HRESULT Refresh() = 0;
    virtual IPersistStreamInit* GetPersistFace() = 0;
};
