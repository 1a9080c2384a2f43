// The soft-synth face of a plug-in, shared by the MIDI plug-in host and the plug-in graph.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// {5BBDF239-3046-4DAA-8ADD-3B9373545B74}
inline constexpr IID IID_IMfxSoftSynth = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};
// {6E88453F-4A85-4159-B658-88C43D288287}
inline constexpr IID IID_IMfxSoftSynth2 = {0x6E88453F, 0x4A85, 0x4159, {0xB6, 0x58, 0x88, 0xC4, 0x3D, 0x28, 0x82, 0x87}};
// {2AC171DF-81E3-496C-BA7A-92EF10B417D9}
inline constexpr IID IID_IMfxInstrument = {0x2AC171DF, 0x81E3, 0x496C, {0xBA, 0x7A, 0x92, 0xEF, 0x10, 0xB4, 0x17, 0xD9}};

struct IMfxDataQueue;
struct IMfxEventQueue;

// How a soft synth names its patches, notes and controllers (the lists answer the host's name-list
// face). Banks and patches run -1 (any) to 16383 and 127.
struct IMfxInstrument : IUnknown {
    STDMETHOD(GetInstrumentName)(char* buffer, DWORD size) PURE;
    // A task-allocated array the caller frees.
    STDMETHOD(GetBankList)(LONG** banks, DWORD* count) PURE;
    STDMETHOD(QueryBankPatch)(LONG bank, LONG patch) PURE;
    STDMETHOD(ValidateBankPatch)(LONG bank, LONG patch) PURE;
    STDMETHOD(GetPatchNames)(LONG bank, IUnknown** list) PURE;
    STDMETHOD(GetNoteNames)(LONG bank, LONG patch, IUnknown** list) PURE;
    STDMETHOD(GetControllerNames)(IUnknown** list) PURE;
    STDMETHOD(GetRpnNames)(IUnknown** list) PURE;
    STDMETHOD(GetNrpnNames)(IUnknown** list) PURE;
};

// A soft synth. Slots 3-8 are the host's: the context attached and detached, the pump's start,
// loop and stop notices, and the events an event queue dispatches (times are whole ticks). The
// engine's output port hands it raw short messages for a port (-1: its own) through slot 9. Slots
// 10-17 are its instrument's name operations.
struct IMfxSoftSynth : IUnknown {
    STDMETHOD(AttachContext)(IUnknown* context) PURE;
    STDMETHOD(DetachContext)() PURE;
    STDMETHOD(OnPlayStart)(LONG time) PURE;
    STDMETHOD(OnPlayLoop)(LONG loopStart, LONG loopEnd) PURE;
    STDMETHOD(OnPlayStop)(LONG time) PURE;
    STDMETHOD(ProcessEvents)(LONG fromTicks, LONG toTicks, DWORD cookie, IMfxEventQueue* queue) PURE;
    STDMETHOD(ReceiveEvents)(IMfxDataQueue* queue, LONG port) PURE;
    STDMETHOD(GetBankList)(LONG** banks, DWORD* count) PURE;
    STDMETHOD(QueryBankPatch)(LONG bank, LONG patch) PURE;
    STDMETHOD(ValidateBankPatch)(LONG bank, LONG patch) PURE;
    STDMETHOD(GetPatchNames)(LONG bank, IUnknown** list) PURE;
    STDMETHOD(GetNoteNames)(LONG bank, LONG patch, IUnknown** list) PURE;
    STDMETHOD(GetControllerNames)(IUnknown** list) PURE;
    STDMETHOD(GetRpnNames)(IUnknown** list) PURE;
    STDMETHOD(GetNrpnNames)(IUnknown** list) PURE;
};

// A soft synth with one instrument per MIDI channel; answered means "per channel".
struct IMfxSoftSynth2 : IMfxSoftSynth {
    // The instrument of channel index with a reference added.
    STDMETHOD(GetInstrument)(LONG index, IMfxInstrument** instrument) PURE;
};

// For synths that name nothing: the name operations answer E_NOTIMPL.
class CMfxSoftSynthWithoutNames : public IMfxSoftSynth {
public:
    STDMETHODIMP GetBankList(LONG** banks, DWORD* count) override {
        if (banks) *banks = nullptr;
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP QueryBankPatch(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ValidateBankPatch(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPatchNames(LONG, IUnknown** list) override { return NoList(list); }
    STDMETHODIMP GetNoteNames(LONG, LONG, IUnknown** list) override { return NoList(list); }
    STDMETHODIMP GetControllerNames(IUnknown** list) override { return NoList(list); }
    STDMETHODIMP GetRpnNames(IUnknown** list) override { return NoList(list); }
    STDMETHODIMP GetNrpnNames(IUnknown** list) override { return NoList(list); }

protected:
    ~CMfxSoftSynthWithoutNames() = default;

private:
    static HRESULT NoList(IUnknown** list) {
        if (list) *list = nullptr;
        return E_NOTIMPL;
    }
};
