// The window-layout stream: GUID-tagged records read and written field by field (little-endian
// integers, GUIDs in their in-memory field order), and the frame records that follow view blocks.
#pragma once

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

namespace layout {

extern const GUID kHeader;         // stream header, no size
extern const GUID kTerminator;     // record, size 0
extern const GUID kCurrentTrack;   // record, size 4
extern const GUID kInstance;       // record, size 20: u32 0, host GUID
extern const GUID kMdiHost;
extern const GUID kFloatingHost;
extern const GUID kMdiFrame;       // frame record: GUID, version 1, lock (24 bytes)
extern const GUID kDockingFrame;   // frame record: GUID, version 2, floating, placement, lock (72)
extern const GUID kOldFrame;       // frame record: GUID and 72 skipped bytes (88)

constexpr UINT kRecordHeaderSize = 20;
constexpr UINT kInstancePayload = 20;
constexpr UINT kPlacementSize = 44;
constexpr UINT kMdiFrameSize = 24;
constexpr UINT kDockingFrameSize = 72;
constexpr UINT kOldFrameSize = 88;

struct RecordHeader {
    GUID tag{};
    DWORD size = 0;
};

// Field-by-field transfers; FALSE when the file gave or took fewer bytes.
BOOL WriteU32(CFile* file, DWORD value);
BOOL ReadU32(CFile* file, DWORD* value);
BOOL WriteGuid(CFile* file, const GUID& guid);
BOOL ReadGuid(CFile* file, GUID* guid);
BOOL WriteHeader(CFile* file, const RecordHeader& header);
BOOL ReadHeader(CFile* file, RecordHeader* header);
BOOL WritePlacement(CFile* file, const WINDOWPLACEMENT& wp);
BOOL ReadPlacement(CFile* file, WINDOWPLACEMENT* wp);
// The same 44 bytes in memory, for records read whole: the length word is written and read as
// kPlacementSize whatever the placement or the bytes hold.
void PutPlacementBytes(BYTE* at, const WINDOWPLACEMENT& wp);
WINDOWPLACEMENT GetPlacementBytes(const BYTE* at);

BOOL IsHostGuid(const GUID& guid);
// The whole length of a frame record starting with `tag`; 0 when `tag` starts none.
UINT FrameRecordSize(const GUID& tag);
// Bytes between the position and the end (0 when the position is past it).
ULONGLONG BytesLeft(CFile* file);

}  // namespace layout
