// A staff view's saved block: the current layout (a reserved word, the record's size, a record of
// 132 bytes and a version word after it, then one word per shown track) and the two older
// layouts it reads. Saves made before the version word always wrote the snap as off and the tool
// as select whatever they were: a record without it keeps neither. Every size is
// checked against the block's in 64 bits before anything is read or kept, so a damaged block
// allocates nothing and is refused whole.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

inline constexpr GUID kStaffViewType = {0x29AE432B, 0x3109, 0x439C, {0xBE, 0x51, 0x1E, 0x17, 0x68, 0x7E, 0x46, 0xDF}};
inline constexpr GUID kStaffViewTypeV2 = {0x1365EEE0, 0x934C, 0x11D1, {0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xB6, 0x2E, 0x51}};
inline constexpr GUID kStaffViewTypeV1 = {0x474F3600, 0x58DB, 0x11D0, {0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE}};

struct StaffViewState {
    static constexpr DWORD kRecordSize = 132, kV2Size = 76, kV1Size = 68;
    // The version word after the record: 1 from the first save whose snap and tool words hold.
    static constexpr DWORD kVersion = 1, kWrittenSize = kRecordSize + 4;
    enum Layout { Current, V2, V1 };

    WINDOWPLACEMENT undocked{}, docked{};
    BOOL wasDocked = FALSE;
    BOOL snap = FALSE;
    DWORD durationFill = 1, durationTrim = 1;
    LONG resolution = 2;
    DWORD topStaff = 0;
    LONG staffSize = 26;
    DWORD tool = 0;
    bool snapAndToolKept = true;  // FALSE for a record without the version word
    bool hasTopAndSize = true;  // V1 keeps neither
    std::vector<LONG> tracks;   // display indexes
};

BOOL WriteStaffViewState(CFile* file, const StaffViewState& state);
// size is the block's byte size. FALSE, with out as it was, for a block that does not hold what
// it claims.
BOOL ReadStaffViewState(CFile* file, StaffViewState::Layout layout, ULONGLONG size, StaffViewState* out);
