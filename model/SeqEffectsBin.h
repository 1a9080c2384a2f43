// The model's handle on a clip's (or a track's) effects: an effects bin node of the audio graph
// with its plug-in chain, or a MIDI-effects chain, tied to a project, named, and for audio effects
// with the track context through which the plug-ins see their clip. Reference counted; clips that
// share effects hold the same object.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
class CTalvoTrackContext;
struct IAudEffectsBin;
struct IClipEffectsEngine;
struct IClipMidiChain;
struct IEditableFxChain;
struct IFxChain;

class CSeqEffectsBin : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // The effects layer of the project's services makes the bin or chain; its failure is stored
    // as the engine's last error and returned (a half-built bin leaves the graph again).
    // E_INVALIDARG for a null project.
    static HRESULT CreateAudio(CSeq* project, LPCWSTR name, CSeqEffectsBin** out);
    static HRESULT CreateMidi(CSeq* project, LPCWSTR name, CSeqEffectsBin** out);
    // Wrap what exists; owns: destroyed with the wrapper. E_INVALIDARG for a null project, bin or
    // chain; E_OUTOFMEMORY.
    static HRESULT WrapAudioBin(CSeq* project, IAudEffectsBin* bin, BOOL owns, CSeqEffectsBin** out);
    static HRESULT WrapMidiChain(CSeq* project, IClipMidiChain* chain, BOOL owns, CSeqEffectsBin** out);

    // 1 audio effects, 2 MIDI effects, 0 neither.
    LONG GetKind() const;
    // E_FAIL for a null out or without a context (MIDI effects have none); no reference added.
    HRESULT GetTrackContext(CTalvoTrackContext** out);
    CTalvoTrackContext* GetTrackContext() const { return m_context; }
    HRESULT AttachToProject(CSeq* project);
    CSeq* GetProject() const { return m_project; }
    HRESULT SetName(LPCWSTR name);
    HRESULT GetName(CString* out);
    // Request bits 0x01, 0x02, 0x04, 0x08, 0x10 become the render filter's 0x01, 0x04, 0x08,
    // 0x20, 0x40; S_FALSE unless an audio bin in clip-render use with an owner; E_INVALIDARG
    // when no known bit is left.
    HRESULT SetRenderFlags(DWORD flags);
    // One plug-in with its state into dst's chain; E_POINTER (also the engine's last error) for a
    // null dst; the first failing step ends the copy and is returned (a plug-in already inserted
    // stays, without the copied state).
    HRESULT CopyPlugIn(CSeqEffectsBin* dst, LONG srcIndex, LONG dstIndex, BOOL mapIds);
    // Nothing when dst is null or its chain holds plug-ins; else bypass, every plug-in, the
    // auxiliary processor and the render filter's state. Every plug-in is tried; the first
    // failure of a plug-in copy or of the auxiliary state's load is returned.
    HRESULT CopyFrom(CSeqEffectsBin* dst, BOOL mapIds);
    // E_INVALIDARG for a null dest, E_ACCESSDENIED when dest's chain already holds plug-ins;
    // otherwise dest takes a copy of each plug-in, in order.
    virtual HRESULT CopyTo(CSeqEffectsBin* dest, LONG flag);

    IAudEffectsBin* GetAudioBin() const { return m_audioBin; }
    IClipMidiChain* GetMidiChain() const { return m_midiChain; }
    IEditableFxChain* GetChain() const { return m_chain; }

protected:
    CSeqEffectsBin() = default;
    virtual ~CSeqEffectsBin();

private:
    IClipEffectsEngine* Engine() const;

    CSeq* m_project = nullptr;
    volatile LONG m_refCount = 0;
    BOOL m_owns = FALSE;
    IAudEffectsBin* m_audioBin = nullptr;
    IClipMidiChain* m_midiChain = nullptr;
    IEditableFxChain* m_chain = nullptr;
    CTalvoTrackContext* m_context = nullptr;
};

struct ISeqEffectsBinMaker {
    // E_INVALIDARG for a null project or chain, E_OUTOFMEMORY; *out has one reference.
    virtual HRESULT CreateOverAudioBin(CSeq* project, LPCWSTR name, IFxChain* bin, CSeqEffectsBin** out) = 0;
    virtual HRESULT CreateOverMidiChain(CSeq* project, LPCWSTR name, IFxChain* chain, CSeqEffectsBin** out) = 0;

protected:
    ~ISeqEffectsBinMaker() = default;
};
