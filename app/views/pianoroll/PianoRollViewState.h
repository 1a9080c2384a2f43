// The stored form of a piano roll window (its view state block): a format word, the 224-byte
// record of the window's values, a length-framed section with the shown tracks, the current
// controller kind and the lanes, then the pattern brush settings. Words are 32-bit little-endian.
// The reader trusts nothing: every size and count is checked against the bytes that remain, an
// unknown format or a lane of no known kind makes the block damaged (nothing of it is taken), and
// the row zoom levels are snapped into their set. No windows: the frame applies what it reads.
#pragma once

#include <cstddef>
#include <vector>

#include "app/views/pianoroll/PatternRecords.h"
#include "platform/win/Types.h"

// Byte offsets of the record's fields.
namespace viewstate {
enum : size_t {
    kRecordBytes = 224,
    kSize = 4,
    kUndockedPlacement = 8,
    kNoteTopPitch = 52,
    kDrumTopRow = 56,
    kHorizontalZoom = 60,
    kNoteLevel = 64,
    kDrumLevel = 68,
    kSnapOn = 72,
    kSnapInterval = 76,
    kSnapMode = 84,
    kSnapValue = 88,
    kToolCode = 100,
    kToolReset = 104,
    kShowDurations = 108,
    kShowVelocity = 112,
    kLaneFlagsA = 116,
    kNoteNames = 124,
    kLabelWidth = 128,
    kDrumRowHeight = 132,
    kNoteRowHeight = 136,
    kTrackListWidth = 140,
    kGridsWidth = 144,
    kGridAtResolution = 148,
    kGridFollowsSnap = 152,
    kGridResolution = 156,
    kLaneFlagsB = 160,
    kControllerShown = 164,
    kPopupWord = 168,
    kStepLength = 172,
    kDocked = 176,
    kDockedPlacement = 180,
    kPlacementBytes = 44,
};
}  // namespace viewstate

struct ViewStateLane {
    LONG kind = 0;  // 0 velocity .. 5 NRPN
    LONG number = 0;
    LONG channel = -1;
    LONG shown = 1;
};

struct PianoRollViewState {
    BYTE record[viewstate::kRecordBytes] = {};
    std::vector<DWORD> tracks;
    ViewStateLane current;
    std::vector<ViewStateLane> lanes;
    BrushSettingsRecord brush;

    // A new record: the defaults of every field (labelWidth is 16 W of the UI font).
    explicit PianoRollViewState(LONG labelWidth = 0);
    DWORD Get(size_t offset) const;
    void Set(size_t offset, DWORD value);
    LONG GetLong(size_t offset) const { return static_cast<LONG>(Get(offset)); }
};

void WritePianoRollViewState(const PianoRollViewState& state, std::vector<BYTE>* out);
// TRUE with the state read; FALSE, out untouched, for a damaged block. A record shorter than 224
// bytes leaves the later fields at their defaults, a longer one is cut to 224.
BOOL ReadPianoRollViewState(const BYTE* data, size_t size, PianoRollViewState* out);
