// The texts of a drum map: a row's name, which the row holds in a fixed buffer not always ended,
// and the map's own name (what its port shows after the router's "DMn-").
#pragma once

#include "midiplugins/DrumMap.h"
#include "platform/mfc/String.h"

inline CString DrumMapEntryName(const DrumMapEntry& entry) {
    int n = 0;
    while (n < 32 && entry.name[n]) ++n;
    return CString(entry.name, n);
}

// A row's velocity scale as the whole percent the windows show it in.
inline int DrumMapScalePercent(float scale) { return static_cast<int>(scale * 100.0f + 0.5f); }

// Without the mark of unsaved edits; empty for an object that is no map.
CString DrumMapOwnName(IUnknown* map);
void SetDrumMapOwnName(IUnknown* map, const CString& name);
