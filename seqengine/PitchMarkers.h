// The project pitch in effect at a sample time, for the pattern clips that follow it: the pitch of
// the last marker at or before the time that carries one, else the map's default pitch.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

class CMarkerMap;

inline constexpr IID IID_IPitchMarkers = {0x75944AA0, 0x8569, 0x11D4, {0x91, 0xC4, 0x00, 0x50, 0xDA, 0xC3, 0x0E, 0xF6}};

struct IPitchMarkers : IUnknown {
    // E_POINTER for a null out pointer.
    STDMETHOD(GetPitchAt)(LONGLONG sampleTime, LONG* pitch) PURE;

protected:
    ~IPitchMarkers() = default;
};

class CPitchMarkers final : public IPitchMarkers {
public:
    explicit CPitchMarkers(CMarkerMap* markers) : m_markers(markers) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetPitchAt)(LONGLONG sampleTime, LONG* pitch) override;

private:
    ~CPitchMarkers() = default;
    std::atomic<ULONG> m_refs{1};
    CMarkerMap* m_markers;
};

// The object over the project's marker map, with one reference; E_OUTOFMEMORY when it cannot
// be made, E_POINTER for a null out pointer.
HRESULT CreatePitchMarkers(IUnknown* outer, IPitchMarkers** out, CMarkerMap* markers);
