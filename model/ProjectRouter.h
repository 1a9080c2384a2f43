// A router as the project's per-project host holds it: a virtual MIDI output port that publishes
// an object (a drum map) under a display name. The sequencer engine's output router implements
// it; the host makes routers through its installed factory and deletes them through this face.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

struct IUnknown;

struct IProjectRouter {
    virtual ~IProjectRouter() = default;
    // The display name: the router's own name, followed by the object's suffix when it gives one.
    virtual LPCWSTR GetName() = 0;
    // Sets the router's own name.
    virtual void SetName(LPCWSTR name) = 0;
    // The published object; no reference is added (the router holds one).
    virtual IUnknown* GetObject() const = 0;
    virtual const CLSID& GetClassId() const = 0;
    // The ports the object sends to: 8-byte entries whose first word is a MIDI output port, in
    // port order, freed by the caller (CoTaskMemFree); S_FALSE and none when it routes nowhere.
    virtual HRESULT GetUsedPorts(int* count, DWORD** entries) = 0;
};
