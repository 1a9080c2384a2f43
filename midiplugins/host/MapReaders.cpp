/*
 * Turns entries of the tempo, meter and marker maps into the plain numbers and strings plug-ins
 * take. The readers check the map and index first, then the output pointers, and write the outputs
 * last.
 */
#include "midiplugins/host/MapReaders.h"

#include <cstring>

#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "platform/com/Unknown.h"

WCHAR* TaskCopyText(const WCHAR* text, size_t n) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    if (n) std::memcpy(copy, text, n * sizeof(WCHAR));
    copy[n] = 0;
    return copy;
}

HRESULT ReadTempoAt(const CTempoMap* map, LONG index, LONG* tick, LONG* tempo) {
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!tick || !tempo) return E_POINTER;
    const TempoEntry& e = map->GetEntry(index);
    *tick = e.tick;
    *tempo = e.tempo;
    return S_OK;
}

HRESULT ReadMeterAt(const CMeterMap* map, LONG index, LONG* tick, LONG* beats, LONG* beatUnit) {
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!tick || !beats || !beatUnit) return E_POINTER;
    const MeterEntry* e = map->GetEntry(index);
    if (!e) return E_INVALIDARG;
    *tick = e->tick;
    *beats = e->beats;
    *beatUnit = e->beatUnit;
    return S_OK;
}

HRESULT ReadMarkerAt(const CMarkerMap* map, LONG index, LONG* time, LONG* kind, WCHAR** name) {
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!time || !name || !kind) return E_POINTER;
    const MarkerEntry& m = map->GetMarker(index);
    LONG at = 0;
    switch (m.timeKind) {
    // Musical times carry 16 fraction bits; bit 15 is the half tick that rounds up. 31490048 is
    // 480.5 ticks: the shift gives 480, the bit adds 1, so 481 is returned.
    case MARKER_MUSICAL: at = static_cast<LONG>((m.time >> 16) + ((m.time >> 15) & 1)); break;
    case MARKER_SMPTE:
    case MARKER_SAMPLES: at = static_cast<LONG>(static_cast<DWORD>(m.time)); break;
    default: return E_FAIL;
    }
    // The name is copied before any output is written, so running out of memory leaves all three
    // outputs as they were.
    WCHAR* copy = TaskCopyText(m.name.GetString(), static_cast<size_t>(m.name.GetLength()));
    if (!copy) return E_OUTOFMEMORY;
    *time = at;
    *kind = static_cast<LONG>(m.timeKind);
    *name = copy;
    return S_OK;
}

LONG MarkerIndexAtTicks(const CMarkerMap* map, LONG ticks) {
    // Moves the tick to the map's scale with 16 fraction bits, widened first so that large ticks
    // do not overflow.
    return map ? map->FindMarkerAtTicks(static_cast<LONGLONG>(ticks) << 16) : 0;
}
