// A chain of effect plug-ins: the effects bin of an audio-graph node or a track's MIDI-effects
// chain, as the data model reads it. Declarations only.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// The description of one entry of a chain.
struct FxEntryInfo {
    GUID instanceId;  // the entry's 16-byte synth (instance) identifier
    GUID classId;
    WCHAR name[64];
    DWORD flags1;  // 1 when the plug-in answers IPlugInMode
    DWORD flags2;
    BOOL bypassed;
};

struct IFxChain : public IUnknown {
    virtual LONG GetCount() = 0;
    // FALSE for an index out of range.
    virtual BOOL GetEntryInfo(LONG index, FxEntryInfo* info) = 0;
    // The entry's plug-in with a reference added; FALSE when it cannot be had.
    virtual BOOL GetPlugIn(LONG index, IUnknown** plugIn) = 0;
};
