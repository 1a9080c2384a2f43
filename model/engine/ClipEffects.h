// What a clip's effects ask of the audio engine: the effects bin node that processes an audio
// clip before its track, its plug-in chain, the render filter that renders clip effects, and the
// MIDI-effects chain of a MIDI clip. Declarations only; the engine's effects layer implements
// them and a project reaches them through its services (clipEffects).
#pragma once

#include "model/engine/FxChain.h"
#include "model/engine/TopologyManager.h"

class CMidiFxChain;
class CSeq;
class CTalvoTrackContext;
class CTrack;
struct IPersistStreamInit;
struct IStream;

inline constexpr IID IID_IClipFxRender = {0x5b0e3a41, 0x7c2d, 0x4e18, {0x9a, 0x61, 0x2f, 0x83, 0xc4, 0x10, 0x6d, 0x27}};
inline constexpr IID IID_IPlugInStateSize = {0x5b0e3a42, 0x7c2d, 0x4e18, {0x9a, 0x61, 0x2f, 0x83, 0xc4, 0x10, 0x6d, 0x27}};

// The render filter's face for clip effects.
struct IClipFxRender : public IUnknown {
    virtual HRESULT SetEnabled(BOOL enabled) = 0;
    virtual HRESULT SetStart(LONGLONG start) = 0;
    virtual HRESULT SetRange(LONGLONG start, LONGLONG end) = 0;
    virtual HRESULT SetRangeEx(LONGLONG first, LONGLONG second) = 0;
    // 13: render the range; 16: render from the start.
    virtual HRESULT Command(LONG command) = 0;
    virtual HRESULT SetFlags(DWORD flags) = 0;
};

// A plug-in told how many state bytes follow before it loads them.
struct IPlugInStateSize : public IUnknown {
    virtual HRESULT SetStateSize(DWORD bytes) = 0;
};

// A chain whose plug-ins can be inserted, bypassed and bound to an audio document. A bus's bin
// chain answers it by QueryInterface when it can be edited that way.
// {F21C9BBC-783D-4464-86E0-36E0B315658B}
inline constexpr IID IID_IEditableFxChain = {0xF21C9BBC, 0x783D, 0x4464, {0x86, 0xE0, 0x36, 0xE0, 0xB3, 0x15, 0x65, 0x8B}};
struct IEditableFxChain : public IFxChain {
    virtual BOOL IsBypassed() = 0;
    virtual HRESULT SetBypassed(BOOL bypassed) = 0;
    // The project's audio document interface; may be null.
    virtual HRESULT SetDocument(IUnknown* document) = 0;
    // A new entry like info at index (mode 3: a fresh plug-in of info's class; its instance id is
    // info's, a null id asks for a new one); *plugIn with a reference added.
    virtual HRESULT InsertPlugIn(LONG index, const FxEntryInfo& info, LONG mode, IUnknown** plugIn) = 0;
};

// An effects bin's auxiliary processor: its state in and out of a stream.
struct IAuxProcessor {
    virtual HRESULT SaveState(IStream* stream) = 0;
    // 1 when the processor keeps the stream's memory (the caller then does not free it).
    virtual HRESULT LoadState(IStream* stream) = 0;

protected:
    ~IAuxProcessor() = default;
};

// An effects bin node of the audio graph (the topology manager owns it).
struct IAudEffectsBin : public IAudioProcessor {
    // The bin's persistent object, read and written as a child of the clip; no reference added.
    virtual IPersistStreamInit* GetPersistObject() = 0;
    virtual HRESULT Rebuild() = 0;
    // TRUE when the bin's render filter slot is in use (its clip renders through it).
    virtual BOOL IsClipRenderBin() = 0;
    // The render filter with a reference added.
    virtual HRESULT GetRenderFilter(IUnknown** filter) = 0;
    virtual HRESULT PrepareRenderFilter() = 0;
    virtual HRESULT RemoveRenderFilter() = 0;
    virtual HRESULT SetRenderBypass(BOOL bypassed) = 0;
    virtual BOOL IsRenderBypassed() = 0;
    // Null when the bin has none.
    virtual IAuxProcessor* GetAuxProcessor() = 0;
    virtual IUnknown* GetAuxTarget() = 0;
    virtual BOOL IsAuxDisabled() = 0;
    virtual HRESULT EnableAux(BOOL enable) = 0;
};

// A MIDI-effects chain made for a clip.
struct IClipMidiChain {
    virtual IEditableFxChain* GetChain() = 0;
    virtual void SetContainer(const GUID& containerId, LONG containerNumber) = 0;
    virtual void SetName(LPCWSTR name) = 0;
    virtual CString GetName() = 0;
    // The chain's persistent object; no reference added.
    virtual IPersistStreamInit* GetPersistObject() = 0;
    // The chain the play thread runs the clip's events through; null when it plays none.
    virtual CMidiFxChain* GetPlayedChain() { return nullptr; }
    // Counted holds of the tables the play thread reads (editing threads only, atomically): a
    // chain the clip let go lives on, emptied, until no table lists it.
    virtual void AddPlayRef() {}
    virtual void ReleasePlayRef() {}

protected:
    ~IClipMidiChain() = default;
};

struct IClipEffectsEngine {
    // A new effects bin node in the project's audio graph, without streams.
    virtual HRESULT CreateEffectsBin(CSeq* project, IAudEffectsBin** out) = 0;
    virtual void DeleteEffectsBin(CSeq* project, IAudEffectsBin* bin) = 0;
    // The bin's plug-in chain; no reference added.
    virtual HRESULT GetEffectsBinChain(CSeq* project, IAudEffectsBin* bin, IEditableFxChain** chain) = 0;
    virtual HRESULT CreateMidiChain(CSeq* project, IClipMidiChain** out) = 0;
    virtual void DestroyMidiChain(IClipMidiChain* chain) = 0;
    // The engine's last error (read back when a load or save reports its result).
    virtual void SetLastError(HRESULT hr) = 0;
    // A loaded plug-in joins the project's engine host; soft synths of a copied chain join the
    // project's plug-in host.
    virtual HRESULT AttachEngineHost(CSeq* project, IUnknown* plugIn) = 0;
    virtual HRESULT AttachPlugInsToHost(CSeq* project, IFxChain* chain) = 0;
    // The project's plug-in identity map: the id a copied plug-in takes for the source's; FALSE
    // when the map does not know it (the copy then gets a fresh identity).
    virtual BOOL MapPlugInId(CSeq* project, const GUID& from, GUID* to) = 0;
    // The track re-routes its audio through the project's topology (its clips' effects changed).
    virtual void RefreshAudioRoute(CSeq* project, CTrack* track) = 0;
    // The render filter of the current project renders for the track context.
    virtual HRESULT BindClipRenderFilter(CSeq* project, IUnknown* filter, CTalvoTrackContext* context) = 0;

protected:
    ~IClipEffectsEngine() = default;
};

// No effects layer: every creation answers E_NOTIMPL and logs once.
IClipEffectsEngine* AbsentClipEffectsEngine();
