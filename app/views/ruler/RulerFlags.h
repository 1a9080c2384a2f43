// The flags both time rulers draw in their top row: a triangle 10 pixels wide from y 2 to 12 with
// a one-pixel line down to the bottom, and the markers' colours and labels.
#pragma once

#include <string>

#include "platform/win/Types.h"

struct MarkerEntry;

namespace rulerflags {

constexpr int kBackgroundColour = 20, kMarkerColour = 22, kPitchMarkerColour = 23, kLoopColour = 24, kPunchColour = 25,
              kNowMarkerColour = 26;

// The line runs from lineTop to bottom; mirrored flags point left from the end of a range. With
// shadow, a button-shadow edge along the triangle's slope and beside the line.
void DrawFlag(HDC dc, LONG x, COLORREF colour, LONG lineTop, LONG bottom, BOOL mirrored, BOOL filled, BOOL shadow);

// A marker with a pitch of its own takes the second marker colour and its pitch name before the
// name.
COLORREF MarkerColour(const MarkerEntry& marker);
std::u16string MarkerLabel(const MarkerEntry& marker);

// Popup 0 of the resource menu at a screen point, tracked with the right button; its commands go
// to the main window (else to owner).
void TrackMenu(UINT menuId, POINT screen, HWND owner);

}  // namespace rulerflags
