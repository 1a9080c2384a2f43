// Reading a project's tempo, meter and marker entries the way plug-ins are handed them, shared by
// the host context's faces and the plug-in document's map views.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

class CMarkerMap;
class CMeterMap;
class CTempoMap;

// A task-allocator copy of n characters and a terminator; null when memory runs out.
WCHAR* TaskCopyText(const WCHAR* text, size_t n);

// E_INVALIDARG outside the map (or without one) before E_POINTER for a missing output.
HRESULT ReadTempoAt(const CTempoMap* map, LONG index, LONG* tick, LONG* tempo);
HRESULT ReadMeterAt(const CMeterMap* map, LONG index, LONG* tick, LONG* beats, LONG* beatUnit);
// Musical markers at whole ticks (half a tick rounds up), frame and sample markers as the low 32
// bits of their count; E_FAIL for a kind this host does not know. The name is a task-allocator copy.
HRESULT ReadMarkerAt(const CMarkerMap* map, LONG index, LONG* time, LONG* kind, WCHAR** name);
// The last marker at or before the whole tick; 0 while every marker is later.
LONG MarkerIndexAtTicks(const CMarkerMap* map, LONG ticks);
