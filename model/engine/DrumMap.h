// The drum map as the per-project host keeps it: an object that answers IProjectDrumMap (and
// IPersistStreamInit for its state); the host wraps each in a router that publishes it as a
// virtual MIDI output port. The map's own editing and routing faces are the MIDI plug-ins'.
#pragma once

#include "platform/com/Unknown.h"

class IProjectFxContext;
class CSeq;

// {8B8E1B2C-5C1D-4E0A-9F0E-2D7A4B6C1E01}: the host's view of a drum map.
inline constexpr IID IID_IProjectDrumMap = {0x8b8e1b2c, 0x5c1d, 0x4e0a, {0x9f, 0x0e, 0x2d, 0x7a, 0x4b, 0x6c, 0x1e, 0x01}};
// {8B8E1B2C-5C1D-4E0A-9F0E-2D7A4B6C1E02}: the port-list notification face.
inline constexpr IID IID_IDrumMapNotify = {0x8b8e1b2c, 0x5c1d, 0x4e0a, {0x9f, 0x0e, 0x2d, 0x7a, 0x4b, 0x6c, 0x1e, 0x02}};

struct IProjectDrumMap : public IUnknown {
    virtual void SetFxContext(IProjectFxContext* context) = 0;
    virtual HRESULT Detach() = 0;
    // After a load: re-initialise and start.
    virtual HRESULT Reinitialize() = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT AddEntry(LONG note, LONG port, LONG channel, LPCWSTR name) = 0;

protected:
    ~IProjectDrumMap() = default;
};

struct IDrumMapNotify : public IUnknown {
    // Code 6: the port list changed.
    virtual HRESULT Notify(LONG code) = 0;

protected:
    ~IDrumMapNotify() = default;
};

// The project's view of its MIDI-effects host context (reference counted).
class IProjectFxContext {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual void SetProject(CSeq* project) = 0;
    // The number of real MIDI output ports; router ports follow them.
    virtual LONG GetRealPortCount() = 0;

protected:
    virtual ~IProjectFxContext() = default;
};
