// The streaming DXi filter: one COM object that is a filter with one input pin and any number of
// output pins, the soft synth the host's MIDI side talks to, and the owner of one plug-in (a CDXi
// descendant). Every input buffer becomes one slice: the MIDI events of that buffer are scheduled
// and the plug-in's Process fills one buffer of every connected output. With nothing connected to
// the input, the filter renders on its own until the plug-in ends the stream.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopdeck/dxi/Parameters.h"
#include "loopdeck/dxi/SoftSynth.h"
#include "platform/com/Persist.h"
#include "platform/com/PropertyPage.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/PosPassThru.h"

#ifndef VFW_E_INVALID_FILE_FORMAT
#define VFW_E_INVALID_FILE_FORMAT _HRESULT_TYPEDEF_(0x8004022F)
#endif

namespace loopdeck {

class CFilter;

class CFilterInputPin final : public CBaseInputPin {
public:
    CFilterInputPin(CFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT CompleteConnect(IPin* receiver) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // Passed on to every connected output first.
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CFilter* m_owner;
    BOOL m_checking = FALSE;
};

class CFilterOutputPin final : public CBaseOutputPin {
public:
    CFilterOutputPin(CFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR name, DWORD id);

    // The pin's own count, under the filter lock: a pin taken from the filter lives on while the
    // graph still holds it, and while anyone but the filter holds it, it holds the filter.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // The filter lets go of its own count (a removed pin, or the filter's end).
    void Disown();
    // Seeking is passed upstream of the filter's input.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
    // What the pin upstream of the input offers; VFW_E_NOT_CONNECTED without it.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

    DWORD Id() const { return m_id; }
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();

private:
    ~CFilterOutputPin() override;
    CFilter* m_owner;
    CPosPassThru* m_seeking = nullptr;
    BOOL m_checking = FALSE;
    DWORD m_id;
    LONG m_refs = 0;
    bool m_owned = true;  // the filter holds one of m_refs
    // A lock of the count's own, taken with nothing inside it: under the filter's lock a peer's
    // reference taken while that peer's lock is held would order the two locks both ways.
    std::mutex m_countLock;
    // Changes the count under its lock; the filter reference to take (+1) or drop (-1), if any.
    LONG Count(LONG delta, bool disown, LONG* left);
};

// Filters of the module alive now (each holds one lock on the module).
LONG DXiModuleLockCount();

// Keeps the plug-in, and with it the filter's lock, alive until every other part is gone.
struct CDXiPlugInHolder {
    std::unique_ptr<CDXi> plugIn;
};

class CFilter final : private CDXiPlugInHolder,
                      public CSoftSynth,
                      public CBaseFilter,
                      public ISpecifyPropertyPages,
                      public IPersistStream {
public:
    // The saved state: the software version (0) as eleven digits and a blank in UTF-16, then what
    // the plug-in writes.
    static constexpr ULONG kVersionHeaderBytes = 24;
    // The longest tail rendered after the input ends, in seconds of output.
    static constexpr LONG kMaxTailSeconds = 60;

    // A new filter around plugIn (taken over in every case): its unknown with one reference. pageId is the plug-in's property page (GUID_NULL: none).
    // setup is the module's registration record of the class (not copied; null: none).
    static HRESULT Create(std::unique_ptr<CDXi> plugIn, REFCLSID classId, REFCLSID pageId, IUnknown* outer,
                          IUnknown** filter, const AMOVIESETUP_FILTER* setup = nullptr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return m_setup; }

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IPersistStream (GetClassID for IBaseFilter as well).
    STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
    STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    // A version text that is not a number fails with VFW_E_INVALID_FILE_FORMAT before the plug-in
    // reads anything.
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    // The plug-in marks its state changed.
    void SetDirty(BOOL dirty) { m_dirty = dirty; }

    // The synth context's output pins.
    HRESULT AddOutputPin(const char* name, DWORD* id) override;
    HRESULT RemoveOutputPin(DWORD id) override;
    HRESULT RemoveAllOutputPins() override;
    IPin* FindOutputPin(DWORD id) override;
    LONG GetOutputPinCount() override;
    LONG GetOutputPinId(LONG index) override;

    CDXi* PlugInObject() const { return plugIn.get(); }
    CMediaParams* MediaParams() const { return m_mediaParams; }
    const CDXiParameters& Parameters() const { return m_parameters; }
    CDXiParameters& Parameters() { return m_parameters; }
    LONGLONG SamplePosition() const { return m_samplePosition; }
    CFilterInputPin* InputPin() { return m_input.get(); }

    // For the pins. The format check of one direction: 0 when taken.
    HRESULT CheckFormat(const AM_MEDIA_TYPE* type, bool input);
    HRESULT CheckTransformTypes(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output);
    HRESULT StoreFormat(const AM_MEDIA_TYPE* type, bool input);
    HRESULT ForEachConnectedOutput(HRESULT (CFilterOutputPin::*call)());
    const std::vector<CFilterOutputPin*>& Outputs() const { return m_outputs; }
    HRESULT ReceiveSample(IMediaSample* sample);
    HRESULT RenderEndOfStream();

private:
    CFilter(std::unique_ptr<CDXi> plugIn, REFCLSID classId, REFCLSID pageId, const AMOVIESETUP_FILTER* setup,
            HRESULT* hr);
    ~CFilter() override;
    HRESULT NotifyBefore();
    DWORD StoredOutputRate() { return plugIn->StoredOutputFormat().nSamplesPerSec; }
    HRESULT NotifyAfter(LONG count);
    HRESULT GetOutputBuffer(CFilterOutputPin* pin, REFERENCE_TIME* start, BOOL sync, BOOL discontinuity,
                            BOOL preroll, AudioBufferDesc* desc);
    HRESULT DeliverOutput(CFilterOutputPin* pin, HRESULT processed, AudioBufferDesc* desc, bool release);
    // Gets a buffer for every connected output into m_descs; their count in *count.
    HRESULT GetOutputBuffers(REFERENCE_TIME* start, BOOL sync, BOOL discontinuity, BOOL preroll, DWORD* count);
    void ReleaseOutputBuffers(DWORD count);
    void ResizeDescriptors();

    std::unique_ptr<CFilterInputPin> m_input;
    std::vector<CFilterOutputPin*> m_outputs;  // one reference each
    std::vector<CFilterOutputPin*> m_connected;  // the outputs of the slice in flight
    std::vector<AudioBufferDesc> m_descs;
    LONG m_outputCount = 0;
    LONGLONG m_samplePosition = 0;
    CLSID m_pageId;
    CDXiParameters m_parameters;
    CMediaParams* m_mediaParams = nullptr;
    BOOL m_dirty = FALSE;
    const AMOVIESETUP_FILTER* m_setup;
};

}  // namespace loopdeck
