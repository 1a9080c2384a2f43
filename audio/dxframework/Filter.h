// The application's own build of the DXi plug-in framework around its one plug-in class, the
// surround linker: a filter that shows no pins (the host wires the linker's instances instead),
// a soft-synth face that passes the host's transport calls to instances that are soft synths,
// the media-parameter object and an instrument that names nothing. Never registered: the
// effects bin makes it with CreateSurroundLinkerFilter.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/dxframework/linker/SurroundLinker.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/PropertyPage.h"
#include "platform/dshow/BaseFilter.h"

class CMediaParams;
class CFilter;

// The plug-in's view of its filter. This build has no output pins and no time base: the pin
// operations answer fixed values.
class CDXiSynthContext {
public:
    virtual ~CDXiSynthContext() = default;
    virtual HRESULT AddOutputPin(DWORD* id) = 0;
    virtual HRESULT RemoveOutputPin(DWORD id) = 0;
    virtual HRESULT RemoveAllOutputPins() = 0;
    virtual IPin* FindOutputPin(DWORD id) = 0;
    virtual LONG GetOutputPinCount() = 0;
    virtual LONG GetOutputPinId(LONG index) = 0;
    virtual HRESULT LockPlugIn() = 0;
    virtual HRESULT UnlockPlugIn() = 0;
};

// The instrument of this build: a name and nothing to name.
class CDxiInstrument final : public IMfxInstrument {
public:
    explicit CDxiInstrument(const char* name);
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetInstrumentName)(char*, DWORD) override { return S_FALSE; }
    STDMETHOD(GetBankList)(LONG**, DWORD*) override { return S_FALSE; }
    STDMETHOD(QueryBankPatch)(LONG, LONG) override { return S_FALSE; }
    STDMETHOD(ValidateBankPatch)(LONG, LONG) override { return S_FALSE; }
    STDMETHOD(GetPatchNames)(LONG, IUnknown**) override { return S_FALSE; }
    STDMETHOD(GetNoteNames)(LONG, LONG, IUnknown**) override { return S_FALSE; }
    STDMETHOD(GetControllerNames)(IUnknown**) override { return S_FALSE; }
    STDMETHOD(GetRpnNames)(IUnknown**) override { return S_FALSE; }
    STDMETHOD(GetNrpnNames)(IUnknown**) override { return S_FALSE; }
    const std::string& Name() const { return m_name; }

private:
    ~CDxiInstrument();
    CRITICAL_SECTION m_lock;
    std::atomic<ULONG> m_ref{1};
    std::string m_name;
};

// The soft-synth half of the filter.
class CSoftSynth : public CDXiSynthContext, public IMfxSoftSynth {
public:
    CSoftSynth(CDXi* plugIn, HRESULT* hr);
    ~CSoftSynth() override;
    CDxiInstrument* Instrument() const { return m_instrument; }

protected:
    CDXi* m_plugIn;
    IUnknown* m_hostContext[4] = {};
    BOOL m_flag = FALSE;
    CDxiInstrument* m_instrument = nullptr;
};

// The filter's only input pin: it streams nothing.
class CFilterInputPin final : public CBaseInputPin {
public:
    CFilterInputPin(CFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_FALSE; }
};

class CFilter final : public CSoftSynth, public CSurroundLinker, public CBaseFilter, public ISpecifyPropertyPages {
public:
    // A new filter's non-delegating unknown with one reference, and the construction's result.
    static HRESULT Create(IUnknown** filter);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IMfxSoftSynth: the transport calls go to every instance that is a soft synth.
    STDMETHODIMP AttachContext(IUnknown* context) override;
    STDMETHODIMP DetachContext() override;
    STDMETHODIMP OnPlayStart(LONG time) override;
    STDMETHODIMP OnPlayLoop(LONG loopStart, LONG loopEnd) override;
    STDMETHODIMP OnPlayStop(LONG time) override;
    STDMETHODIMP ProcessEvents(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_FALSE; }
    STDMETHODIMP ReceiveEvents(IMfxDataQueue*, LONG) override { return S_FALSE; }
    // The names: nothing to give but the RPN and NRPN lists, which are the instrument's (and
    // empty).
    STDMETHODIMP GetBankList(LONG** banks, DWORD* count) override;
    STDMETHODIMP QueryBankPatch(LONG bank, LONG patch) override;
    STDMETHODIMP ValidateBankPatch(LONG bank, LONG patch) override;
    STDMETHODIMP GetPatchNames(LONG bank, IUnknown** list) override;
    STDMETHODIMP GetNoteNames(LONG bank, LONG patch, IUnknown** list) override;
    STDMETHODIMP GetControllerNames(IUnknown** list) override;
    STDMETHODIMP GetRpnNames(IUnknown** list) override;
    STDMETHODIMP GetNrpnNames(IUnknown** list) override;

    // CDXiSynthContext: this build has no output pins.
    HRESULT AddOutputPin(DWORD*) override { return S_FALSE; }
    HRESULT RemoveOutputPin(DWORD) override { return S_FALSE; }
    HRESULT RemoveAllOutputPins() override { return S_FALSE; }
    IPin* FindOutputPin(DWORD) override { return nullptr; }
    LONG GetOutputPinCount() override { return 0; }
    LONG GetOutputPinId(LONG) override { return -1; }
    HRESULT LockPlugIn() override;
    HRESULT UnlockPlugIn() override;

    CSurroundLinker* Linker() { return this; }

private:
    explicit CFilter(HRESULT* hr);
    ~CFilter() override;
    template <class Call>
    HRESULT ForEachSynth(Call call);

    std::unique_ptr<CFilterInputPin> m_input;
    std::vector<CBasePin*> m_outputs;
    CMediaParams* m_mediaParams = nullptr;
};

// The surround linker filter, made in-process: its non-delegating unknown with one reference.
HRESULT CreateSurroundLinkerFilter(IUnknown** filter);
