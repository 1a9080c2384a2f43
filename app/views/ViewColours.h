// Colours the views draw with that the screen colour table does not hold, each named once: a
// change made here reaches every view that shows it.
#pragma once

#include "platform/win/Types.h"

namespace viewcolours {

inline constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);
// The see-through pixels of the strips' and views' bitmaps, as their sources fill them.
inline constexpr COLORREF kBitmapKey = RGB(255, 0, 255);
// The face grey a strip's pictures are drawn on, taken out as see-through.
inline constexpr COLORREF kPictureFace = RGB(192, 192, 192);
// The now line across the rulers and the overview, where the clips' own colour does not draw it.
inline constexpr COLORREF kNowLine = RGB(192, 192, 192);
// A control punched in for automation, and the place an effect dragged in would go.
inline constexpr COLORREF kPunchMark = RGB(255, 0, 0);

// The wash over a silent row or clip (muted, or kept quiet by a solo elsewhere), and the darker
// one over an archived track's row.
inline constexpr COLORREF kSilentWash = RGB(100, 100, 100), kArchivedWash = RGB(50, 50, 50);
// What a view draws for a track it has no colour of (none there, or left out of the view).
inline constexpr COLORREF kNoTrackColour = RGB(0xC0, 0xC0, 0xC0);
// The level a zoomed fader shows on its dark track.
inline constexpr COLORREF kZoomedFaderLevel = RGB(0, 200, 0);

// The loop construction view's slice markers' handles and the place a dragged marker would go.
inline constexpr COLORREF kLoopMark = RGB(164, 128, 255);

// The console's row and width buttons: off, shown, and enlarged or marked.
inline constexpr COLORREF kConsoleButtonFaces[3] = {RGB(60, 66, 74), RGB(96, 118, 140), RGB(130, 160, 190)};
inline constexpr COLORREF kConsoleButtonText = RGB(220, 228, 236);
inline constexpr COLORREF kConsoleRowRule = RGB(130, 150, 160);
// The band under a column whose scroll bar is hidden: the labels' column, the strips' part of a
// strip column and the rest of it.
inline constexpr COLORREF kConsoleLabelsBand = RGB(103, 118, 147), kConsoleEmptyBand = RGB(48, 64, 92);
// The inspector's edge beside the track panes.
inline constexpr COLORREF kInspectorEdge = RGB(30, 34, 38);
// A strip the drop of a dragged strip would go before.
inline constexpr COLORREF kStripDropHighlight = RGB(200, 100, 100);

// The note and controller panes' ground and the lines across them.
inline constexpr COLORREF kNotesGround = RGB(0xF4, 0xF4, 0xEC), kNoteRowLine = RGB(0xDC, 0xDC, 0xD4);
inline constexpr COLORREF kBeatLine = RGB(0xB8, 0xB8, 0xB0), kMeasureLine = RGB(0x70, 0x70, 0x70);

// The piano roll's keyboard: the lines between white keys, the names on them, the black keys and
// the key sounding now on either.
inline constexpr COLORREF kKeyLine = RGB(0xA0, 0xA0, 0xA0), kKeyName = RGB(0x30, 0x30, 0x30);
inline constexpr COLORREF kBlackKey = RGB(0x20, 0x20, 0x20);
inline constexpr COLORREF kSoundingWhiteKey = RGB(0x90, 0xC0, 0xF0), kSoundingBlackKey = RGB(0x30, 0x60, 0xA0);
// The drum grid's mute and solo boxes when on.
inline constexpr COLORREF kDrumMuteOn = RGB(255, 255, 192), kDrumSoloOn = RGB(192, 255, 192);

}  // namespace viewcolours
