/*
 * Looks a sample time up in the marker map and steps back to a pitch, behind a COM object that
 * deletes itself on its last Release.
 */
#include "seqengine/PitchMarkers.h"

#include <new>

#include "model/MarkerMap.h"
#include "model/TimeInterfaces.h"
#include "model/XTime.h"

STDMETHODIMP CPitchMarkers::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IPitchMarkers) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IPitchMarkers*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CPitchMarkers::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CPitchMarkers::Release() {
    // The count is kept in a local because the object may be gone by the return.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CPitchMarkers::GetPitchAt(LONGLONG sampleTime, LONG* pitch) {
    if (!pitch) return E_POINTER;
    *pitch = m_markers ? m_markers->GetDefaultPitch() : -1;
    // The answer is already set here: -1 without a map, the default pitch with an empty one.
    if (!m_markers || m_markers->GetCount() == 0) return S_OK;
    CXTime at(m_markers->GetTimeServer(), 0);
    at.SetSamples(sampleTime);
    // To the nearest tick: a marker's own sample time must find that marker.
    const LONGLONG fixed = at.GetFixedTicks();
    // Adding half a tick before the truncating division turns 2.5 ticks into 3 and 2.4 into 2.
    const LONGLONG ticks = (fixed + xtime::kFixedPerTick / 2) / xtime::kFixedPerTick * xtime::kFixedPerTick;
    if (ticks < m_markers->GetMarkerTicks(m_markers->GetMarker(0))) return S_OK;
    // A marker with pitch -1 sets none, so pitches 5, -1, -1 give 5 at the third marker.
    for (LONG i = m_markers->FindMarkerAtTicks(ticks); i >= 0; --i) {
        const LONG p = m_markers->GetMarker(i).pitch;
        if (p != -1) {
            *pitch = p;
            break;
        }
    }
    return S_OK;
}

// The map is held by plain pointer and must outlive the object.
HRESULT CreatePitchMarkers(IUnknown*, IPitchMarkers** out, CMarkerMap* markers) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CPitchMarkers(markers);
    return *out ? S_OK : E_OUTOFMEMORY;
}
