// The flags both time rulers draw in their top row: a triangle 10 pixels wide from y 2 to 12 with
// a one-pixel line down to the bottom, and the markers' colours and labels.
#pragma once

#include <string>

#include "platform/win/Types.h"

class CFenwirthDoc;
class CSeq;
struct MarkerEntry;

namespace rulerflags {

constexpr int kBackgroundColour = 20, kMarkerColour = 22, kPitchMarkerColour = 23, kLoopColour = 24, kPunchColour = 25,
              kNowMarkerColour = 26;

// The line runs from lineTop to bottom; mirrored flags point left from the end of a range. With
// shadow, a button-shadow edge along the triangle's slope and beside the line. The triangle's top
// is at `top`.
void DrawFlag(HDC dc, LONG x, COLORREF colour, LONG lineTop, LONG bottom, BOOL mirrored, BOOL filled, BOOL shadow,
              LONG top = 2);

// A marker with a pitch of its own takes the second marker colour and its pitch name before the
// name.
COLORREF MarkerColour(const MarkerEntry& marker);
std::u16string MarkerLabel(const MarkerEntry& marker);

// Which flag of the loop (while either of its switches is on) or of the punch range (while it is
// set) lies under t: 1 the start (punch in), 2 the end (punch out), 0 none. A loop start reaches
// from its time to reach on, its end reach / 2 to either side; a punch flag reach to either side.
// Fixed ticks.
int HitLoopFlag(CSeq* seq, LONGLONG t, LONGLONG reach);
int HitPunchFlag(CSeq* seq, LONGLONG t, LONGLONG reach);
// The time a click in the flag row at t selects (fixed ticks): from the last marker at or before
// t to the next (or the project's end), the loop or punch range instead when t lies inside it and
// the span reaches over it. Without markers only a loop or punch range about t counts; FALSE
// when there is nothing to select.
BOOL RegionAt(CSeq* seq, LONGLONG t, LONGLONG* from, LONGLONG* thru);
// The loop (fixed ticks) applied through the transport, the views told.
void ApplyLoop(CFenwirthDoc* doc, LONGLONG start, LONGLONG end);
// The punch range set as one undo step, the views told; not while recording.
void ApplyPunch(CFenwirthDoc* doc, LONGLONG in, LONGLONG out, BOOL outMoved);

// Popup 0 of the resource menu at a screen point, tracked with the right button; its commands go
// to owner's frame when that is a window of its own (floating), else to the main window (else to
// owner).
void TrackMenu(UINT menuId, POINT screen, HWND owner);

}  // namespace rulerflags
