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

// A chain that takes new plug-ins from their 188-byte descriptor (version word, class id, 128-byte
// ANSI name, three words, instance id, three words): a track's MIDI-effects chain answers it by
// QueryInterface.
// {6B0E3D52-8C71-4E0A-9D4F-2A51C7E39B18}
inline constexpr IID IID_IFxChainInsert = {0x6B0E3D52, 0x8C71, 0x4E0A, {0x9D, 0x4F, 0x2A, 0x51, 0xC7, 0xE3, 0x9B, 0x18}};
inline constexpr DWORD kFxDescriptorBytes = 188;
struct IFxChainInsert : public IUnknown {
    // A plug-in of the descriptor's class at index; a failure inserts nothing.
    virtual HRESULT InsertFromDescriptor(LONG index, const BYTE* descriptor, DWORD bytes) = 0;
};
