// A reference-counted wrapper over an effects chain (an audio-graph node's effects bin or a
// track's MIDI-effects chain), tied to its project; used to copy effects between tracks.
// Declarations only: the effects code makes the wrappers through the maker of the project's
// services (effectsBins).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CSeq;
struct IFxChain;

class CSeqEffectsBin : public IUnknown {
public:
    // E_INVALIDARG for a null dest, E_ACCESSDENIED when dest's chain already holds plug-ins;
    // otherwise dest takes this chain's owner and a copy of each plug-in, in order.
    virtual HRESULT CopyTo(CSeqEffectsBin* dest, LONG flag) = 0;

protected:
    virtual ~CSeqEffectsBin() = default;
};

struct ISeqEffectsBinMaker {
    // E_INVALIDARG for a null project or chain, E_OUTOFMEMORY; *out has one reference.
    virtual HRESULT CreateOverAudioBin(CSeq* project, LPCWSTR name, IFxChain* bin, CSeqEffectsBin** out) = 0;
    virtual HRESULT CreateOverMidiChain(CSeq* project, LPCWSTR name, IFxChain* chain, CSeqEffectsBin** out) = 0;

protected:
    ~ISeqEffectsBinMaker() = default;
};
