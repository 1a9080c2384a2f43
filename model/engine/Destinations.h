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
    // While a drum map is the context, saving and loading cover its destinations only (null ends
    // it). A table without records per drum map has nothing to narrow.
    virtual HRESULT SetContext(IUnknown*) { return S_OK; }
    // Every destination's bank and patch sent to its output.
    virtual HRESULT SendPatches() { return S_OK; }
};
