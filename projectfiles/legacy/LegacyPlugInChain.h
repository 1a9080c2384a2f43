// Effect chains as older project data stores them: u32 count, then per plug-in a descriptor (152
// bytes unversioned; 160, 176 or 188 bytes by its leading version in versioned chains), u32 state
// size and the state. Each plug-in is made through the caller's chain and given its state, at once
// or deferred to the end of the load.
#pragma once

#include <string>

#include "platform/com/Guid.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"
#include "projectfiles/legacy/LegacyRead.h"

// The in-memory descriptor a chain inserts from (188 bytes).
struct LegacyFxDescriptor {
    DWORD version = 4;
    GUID classId = GUID_NULL;
    char name[128] = {};
    DWORD words[3] = {};
    BYTE field[16] = {};
    DWORD rest[3] = {};
};
static_assert(sizeof(LegacyFxDescriptor) == 188, "the descriptor is 188 bytes");

// Record bytes of a descriptor version in a versioned chain; 0 for a version no writer used.
size_t LegacyDescriptorBytes(DWORD version);
// Reads one descriptor as the chain form stores it into a reset descriptor. FALSE (status 4) for a
// short record or an unknown version, whose length cannot be known.
BOOL ReadLegacyFxDescriptor(LegacyCursor& c, BOOL versioned, LegacyFxDescriptor* out);

// Class ids of older releases and their current counterparts; none marks a plug-in that is dropped.
struct LegacyClassPair {
    GUID oldId;
    GUID newId;
    BOOL none;
};
enum class LegacyClassTable { Aux, General, MidiFx };
// The pair for a class id, or null.
const LegacyClassPair* FindLegacyClassPair(LegacyClassTable table, const GUID& id);

// The chain plug-ins go into; null in a call means no chain (every plug-in is missing).
struct ILegacyFxChainTarget {
    virtual LONG GetCount() = 0;
    // S_OK inserted, 1 a placeholder stands in; a failure inserts nothing. The plug-in comes back
    // with a reference.
    virtual HRESULT InsertPlugIn(LONG index, const LegacyFxDescriptor& descriptor, DWORD flags, IUnknown** plugIn) = 0;
    // A placeholder is told how many state bytes it keeps.
    virtual void SetPlaceholderStateSize(IUnknown* plugIn, DWORD bytes) = 0;

protected:
    ~ILegacyFxChainTarget() = default;
};

// What the project under load answers for a chain.
struct ILegacyChainHost {
    virtual BOOL ConfirmPlugInLoad(const std::u16string& name) = 0;
    virtual void ReportMissing(UINT messageId, LONG argument, const std::u16string& name, const GUID& classId) = 0;
    // The engine's last error.
    virtual HRESULT LastError() = 0;
    // The state kept for the end of the load (a later one for the same plug-in replaces it);
    // FALSE when the project has no engine link, and the state is dropped.
    virtual BOOL DeferState(IUnknown* plugIn, IStream* state) = 0;

protected:
    ~ILegacyChainHost() = default;
};

inline constexpr LONG kLegacyAuxChain = 1;
inline constexpr LONG kLegacyTrackChain = 2;  // a track's or a topology bus's
inline constexpr DWORD kLegacyChainLoadNow = 1;
inline constexpr UINT kLegacyTrackChainMessage = 26820;
inline constexpr UINT kLegacyAuxChainMessage = 26821;
inline constexpr UINT kLegacyBusChainMessage = 26822;

// One chain block: the status of the last plug-in that set one (22 none, 14 a plug-in the aux
// table replaced, 11 one missing, 17 access denied, 16 a state not applied, 4 the block damaged).
// Counts and state sizes are held to the bytes left; a plug-in that is not made still consumes its
// state bytes.
LONG LoadLegacyPlugInChain(LegacyCursor& c, ILegacyFxChainTarget* chain, ILegacyChainHost& host, UINT messageId,
                           LONG messageArgument, LONG kind, BOOL versioned, DWORD flags);

struct IFxChain;
// A track's MIDI-effect records (chunks 0x3f and 0x65): count records of a 152-byte descriptor
// (versioned: 160 bytes, the version word not checked), u32 state size and the state. Each class
// goes through the MIDI-effect class table, is inserted at the chain's end and loads its state at
// once; a plug-in that cannot be made has its state passed over. Sets 4 in *c.status for a short
// record or a state the plug-in refuses, 0 for a state that cannot be held. Null chain: every
// record is passed over.
void LoadLegacyMidiFxRecords(LegacyCursor& c, IFxChain* chain, LONG count, BOOL versioned);
