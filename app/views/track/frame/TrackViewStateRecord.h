// The track window's saved-state record: a fixed little-endian record of 248 bytes (older forms
// are shorter and start with a version number 1..10), followed in the current kind by the panes'
// blocks. Written and read field by field; the reader takes no length on trust.
#pragma once

#include <cstddef>

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

// What a block of a given GUID holds.
enum class TrackViewStateKind { Current, Older, LegacyA, LegacyB, Unknown };
TrackViewStateKind TrackViewStateKindOf(const GUID& kind);
extern const GUID kTrackViewStateCurrent, kTrackViewStateOlderA, kTrackViewStateOlderB, kTrackViewStateLegacyA,
    kTrackViewStateLegacyB;

struct TrackViewStateRecord {
    static constexpr DWORD kSize = 248, kLegacyASize = 68, kLegacyBSize = 60;

    LONG version = LONG(kSize);
    WINDOWPLACEMENT placement{};
    LONG stripColumnWidth = 0;
    LONG zoomWhole = 0;
    LONG verticalZoom = 17;
    LONG snapOn = 0, snapValueA = 0, snapGrid = 960;
    LONGLONG snapInterval = 1;
    LONG snapMode = 0;
    LONG trackTab = 0;
    LONG snapOptionB = 1;
    LONG docValueA = 1;
    LONG trackRowHeight = 1000, busRowHeight = 0;
    LONG rulerValueC = 0;
    LONG scalesShown = 1, scaleOption = 1;
    LONG clipDrag[4] = {2, -2, 2, -2};
    LONG navigatorShown = 0, navigatorHeight = 0, navigatorD = 0, navigatorE = 0;  // D and E stored + 1
    LONG videoRowHeight = 50, videoRowShown = 0;
    BYTE videoFlagA = 1, videoFlagB = 0;
    LONG clipDisplayA = 0, clipDisplayB = 1, stripDisplayF = 0, clipDisplayC = 0, clipDisplayAll = 0;
    LONG stripDisplayG = 0;
    float zoom = 10.0f;
    LONG clipPeakLabels = 0, busPeakLabels = 0;
    LONG envDrawShape = 0, envSelectMode = 0, envToolActive = 0;
    LONG docValueB = 1;
    LONG rulerValueH = 960;
    LONG dockTab = -1;

    // The 248 bytes of the current form.
    void Write(BYTE (&out)[kSize]) const;
    // How many bytes a record whose first four bytes hold `lead` takes in all, the four included;
    // 0 when the value cannot start a record (below 4 and not a version number 1..10).
    static DWORD LengthFor(DWORD lead);
    // Fills the fields the bytes carry (the record's start, `size` of them in the block) and keeps
    // the others. Current and older kinds: the length the leading value gives must fit in `size`;
    // legacy kinds: their fixed length. The bytes it took, or 0 when the record is refused (then
    // nothing is changed).
    size_t Read(const BYTE* data, size_t size, TrackViewStateKind kind);
};
