// What a plug-in's property view keeps of itself in a window layout: where its frame stood
// undocked and docked, whether it was docked, and who the plug-in is (its class, the owner's kind
// and id, its place in the owner, the clip's id). The block is a version word (0), the record's
// size (144) and the record {0, 144, undocked placement, docked flag, docked placement, class,
// kind, id, index, owner GUID}.
#pragma once

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

constexpr DWORD kEffectPropsRecordBytes = 144;
// A block claiming more than this is damaged, not a newer layout worth reading whole.
constexpr DWORD kEffectPropsBlockLimit = 64 * 1024;

struct EffectPropsRecord {
    WINDOWPLACEMENT undocked{}, docked{};
    BOOL dockedFlag = FALSE;
    GUID classId = GUID_NULL;
    LONG kind = 0;
    LONG ownerId = -1;
    LONG index = 0;
    GUID ownerGuid = GUID_NULL;
};

// The block: 8 + 144 bytes.
BOOL WriteEffectPropsRecord(CFile* file, const EffectPropsRecord& record);
// A block of blockSize bytes of the current view type: a longer record is read whole and cut to
// its first 144 bytes, a shorter one leaves the rest zero. FALSE for a block that cannot hold
// what it says, a kind that is never saved, or a place in a rack or chain that is negative (only
// a pitch-editing region's is, -1).
BOOL ReadEffectPropsRecord(CFile* file, DWORD blockSize, EffectPropsRecord* out);
