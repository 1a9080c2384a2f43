// The loop construction view's saved block: where its frame stood, the ruler mode, the zoom, the
// snap step and switches, the preview's bus and track, the preview switches and which value lanes
// show. Written as the 132-byte record; read from it, from the five shorter records before it and
// from the wrapped record of the newest form (at any size, its own length inside it). Every value
// is held to its range, and a block larger than any record is not read into memory whole.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

// {D59B39C6-2530-444F-8DCD-88C951F72C2E}: the view type, and the tag of the 132-byte record.
inline constexpr GUID kLoopViewType = {0xD59B39C6, 0x2530, 0x444F, {0x8D, 0xCD, 0x88, 0xC9, 0x51, 0xF7, 0x2C, 0x2E}};
// {EFE8F866-F6D0-419F-B473-453EDB6F91BE}: a word, a length, then the 172-byte record.
inline constexpr GUID kLoopViewWrapped = {0xEFE8F866, 0xF6D0, 0x419F, {0xB4, 0x73, 0x45, 0x3E, 0xDB, 0x6F, 0x91, 0xBE}};

struct LoopViewState {
    static constexpr DWORD kRecordSize = 132, kWrappedRecordSize = 172, kMaxBlock = 65536;
    WINDOWPLACEMENT placement{};
    LONG rulerMode = 0;        // 0 beats, 2 samples
    float zoom = 400.0f;       // samples a pixel
    LONG snapTicks = 3840;     // at 960 a quarter
    BOOL snapOn = FALSE;
    BOOL zeroCrossing = TRUE;
    LONG display = 0;
    float spare = 1000.0f;
    LONG busIndex = -1;
    LONG previewTrack = -1;
    BOOL previewOnClick = FALSE;
    BOOL previewLoop = FALSE;
    BOOL showGain = FALSE;
    BOOL showPan = FALSE;
    BOOL showPitch = FALSE;
};

// The tags and sizes a loop construction view reads.
BOOL IsLoopViewStateBlock(const GUID& type, ULONGLONG size);
// The 132-byte record under kLoopViewType.
std::vector<BYTE> WriteLoopViewState(const LoopViewState& state);
BOOL WriteLoopViewState(CFile* file, const LoopViewState& state);
// A block of `size` bytes tagged `type` from the file. FALSE, with out as it was, for a tag or size
// of no record, or a block shorter than it claims.
BOOL ReadLoopViewState(CFile* file, const GUID& type, ULONGLONG size, LoopViewState* out);
