// What a plug-in module hands the plug-in runtime: its factories (plain tables, owned by the
// module and never released) and the plug-in objects they make, which the runtime wraps as media
// filters and property pages. BOOL results report success as non-zero.
#pragma once

#include "platform/com/PropertyPage.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaSample.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Types.h"

#define FXRUNTIME_EXPORT __attribute__((visibility("default")))

// The face every plug-in answers, whatever its kind (the kind is the factory's).
// {F7FDEB83-B94C-11CF-BBF8-00AA00A8658E}
inline constexpr IID IID_IPlugIn = {0xF7FDEB83, 0xB94C, 0x11CF, {0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E}};
// {F22EA93E-1F81-4D97-8AB3-1DFD6FA7F9A6}
inline constexpr IID IID_IInPlacePlugIn2 = {0xF22EA93E, 0x1F81, 0x4D97, {0x8A, 0xB3, 0x1D, 0xFD, 0x6F, 0xA7, 0xF9, 0xA6}};
// {71118260-89D4-11D1-B2DE-444553540000}
inline constexpr IID IID_IPlugInCpuLoad = {0x71118260, 0x89D4, 0x11D1, {0xB2, 0xDE, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The output side an asynchronous plug-in delivers through (the wrapper's output pin).
struct IPlugInOutput {
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) = 0;
    virtual HRESULT Deliver(IMediaSample* sample) = 0;
    virtual HRESULT DeliverEndOfStream() = 0;

protected:
    ~IPlugInOutput() = default;
};

// Slots 3 to 13, common to the three kinds.
struct IPlugInBase : IUnknown {
    STDMETHOD(GetPages)(CAUUID* pages) PURE;
    virtual BOOL STDMETHODCALLTYPE IsCapable() = 0;  // read by hosts, never by the runtime
    virtual BOOL STDMETHODCALLTYPE SetSourceLength(DWORD, DWORD, int frames) = 0;
    virtual int STDMETHODCALLTYPE GetStateSize() = 0;
    virtual BOOL STDMETHODCALLTYPE GetState(void* buffer, int size) = 0;
    virtual BOOL STDMETHODCALLTYPE SetState(const void* buffer, int size) = 0;
    virtual BOOL STDMETHODCALLTYPE IsInputFormatSupported(const WAVEFORMATEX* format) = 0;
    virtual BOOL STDMETHODCALLTYPE SetInputFormat(const WAVEFORMATEX* format) = 0;
    virtual BOOL STDMETHODCALLTYPE Start() = 0;
    // TRUE while it produced data.
    virtual BOOL STDMETHODCALLTYPE Drain(void* buffer, int capacityFrames, int* producedFrames) = 0;
    virtual BOOL STDMETHODCALLTYPE Stop() = 0;
};

struct IInPlacePlugIn : IPlugInBase {
    virtual BOOL STDMETHODCALLTYPE Process(void* frames, int count) = 0;
};

struct IInPlacePlugIn2 : IInPlacePlugIn {
    virtual BOOL STDMETHODCALLTYPE ProcessAt(LONGLONG startFrame, void* frames, int count) = 0;
};

// Slots 14 to 17 of the two transform kinds.
struct ITransformPlugIn : IPlugInBase {
    virtual BOOL STDMETHODCALLTYPE IsOutputFormatSupported(const WAVEFORMATEX* format) = 0;
    virtual BOOL STDMETHODCALLTYPE CheckTransform(const WAVEFORMATEX* in, const WAVEFORMATEX* out) = 0;
    virtual BOOL STDMETHODCALLTYPE SetOutputFormat(const WAVEFORMATEX* format) = 0;
    virtual BOOL STDMETHODCALLTYPE MapFrames(int inFrames, int* outFrames) = 0;
};

struct IBufToBufPlugIn : ITransformPlugIn {
    virtual BOOL STDMETHODCALLTYPE Process(const void* in, int inFrames, void* out, int outCapacity, int* outFrames) = 0;
};

struct IAsyncPlugIn : ITransformPlugIn {
    virtual BOOL STDMETHODCALLTYPE SetOutput(IPlugInOutput* output) = 0;
    virtual BOOL STDMETHODCALLTYPE Receive(IMediaSample* sample) = 0;
    virtual BOOL STDMETHODCALLTYPE EndOfStream() = 0;
};

// The processing-time counters every wrapper offers.
struct IPlugInCpuLoad : IUnknown {
    virtual BOOL STDMETHODCALLTYPE EnableTiming(BOOL enable) = 0;
    virtual void STDMETHODCALLTYPE ResetTiming() = 0;
    virtual double STDMETHODCALLTYPE GetCpuLoad() = 0;
};

// Factories. CreatePlugIn gives a new object with a count of 0, or null.
struct IFilterFactoryBase {
    virtual const CLSID* GetClassId() = 0;
    virtual LPCWSTR GetName() = 0;
    virtual IUnknown* CreatePlugIn() = 0;

protected:
    ~IFilterFactoryBase() = default;
};
struct IInPlaceFactory : IFilterFactoryBase {};
struct IBufToBufFactory : IFilterFactoryBase {};
struct IAsyncFactory : IFilterFactoryBase {};
struct ISynthFactory : IFilterFactoryBase {};

// The second face of a filter factory.
struct IPlugInInfo {
    virtual const char* GetDescription() = 0;
    virtual const char* GetHelpFilePath() = 0;
    virtual DWORD GetHelpTopic() = 0;

protected:
    ~IPlugInInfo() = default;
};

struct IPropPageFactory {
    virtual const CLSID* GetClassId() = 0;
    virtual LPCWSTR GetTitle() = 0;
    virtual IUnknown* CreatePage() = 0;
    virtual HINSTANCE GetResourceInstance() = 0;
    virtual UINT GetDialogId() = 0;

protected:
    ~IPropPageFactory() = default;
};

// The runtime's process-wide class table and registration.
class FXRUNTIME_EXPORT CActiveMovieManager {
public:
    static constexpr int kMaxClasses = 160;
    static constexpr int kMaxPerKind = 32;
    enum Kind { kInPlace = 0, kBufToBuf = 1, kAsync = 2, kSynth = 3, kPropPage = 4 };

    // The filter kinds take their factory's info face beside it (AddFilterFactory below).
    static HRESULT STDMETHODCALLTYPE AddFactory(IInPlaceFactory* factory, IPlugInInfo* info);
    static HRESULT STDMETHODCALLTYPE AddFactory(IBufToBufFactory* factory, IPlugInInfo* info);
    static HRESULT STDMETHODCALLTYPE AddFactory(IAsyncFactory* factory, IPlugInInfo* info);
    static HRESULT STDMETHODCALLTYPE AddFactory(ISynthFactory* factory, IPlugInInfo* info);
    static HRESULT STDMETHODCALLTYPE AddFactory(IPropPageFactory* factory);
    static HRESULT STDMETHODCALLTYPE GetClassObject(REFCLSID clsid, REFIID riid, void** object);
    static HRESULT STDMETHODCALLTYPE CanUnloadNow();
    static HRESULT STDMETHODCALLTYPE RegisterServer(HINSTANCE module);
    static HRESULT STDMETHODCALLTYPE UnregisterServer();
    CActiveMovieManager& operator=(const CActiveMovieManager&) { return *this; }
};

// A filter factory that is also its own IPlugInInfo.
template <class F>
HRESULT AddFilterFactory(F* factory) {
    return CActiveMovieManager::AddFactory(factory, factory ? static_cast<IPlugInInfo*>(factory) : nullptr);
}

// Registers the module at path through its DllRegisterServer. The factories the module added
// while loading are dropped again; those this process had before are kept.
extern "C" FXRUNTIME_EXPORT BOOL RegisterAX(const char* path);

// What a plug-in's page handler offers the page adapter. BOOL results report success.
// {B801CE21-67D7-11D0-953F-00AA00A76449}
inline constexpr IID IID_IPropPageHandler = {0xB801CE21, 0x67D7, 0x11D0, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
// {B27846C0-2F49-11D1-9A70-00A0C90DA1EF}
inline constexpr IID IID_IPropPageWindow = {0xB27846C0, 0x2F49, 0x11D1, {0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF}};

// Told by the handler whenever the user changed a value.
struct IPropPageChangeSink {
    virtual void OnChanged() = 0;

protected:
    ~IPropPageChangeSink() = default;
};

struct IPropPageHandler : IUnknown {
    virtual BOOL STDMETHODCALLTYPE SetObject(IUnknown* object) = 0;
    virtual BOOL STDMETHODCALLTYPE ClearObject() = 0;
    virtual LONG_PTR STDMETHODCALLTYPE DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void STDMETHODCALLTYPE OnActivate() = 0;
    virtual BOOL STDMETHODCALLTYPE OnDeactivate() = 0;  // FALSE keeps the page open
    virtual BOOL STDMETHODCALLTYPE OnShow(int showCommand) = 0;
    virtual BOOL STDMETHODCALLTYPE Apply() = 0;
    virtual BOOL STDMETHODCALLTYPE Refresh() = 0;
    virtual void STDMETHODCALLTYPE SetChangeSink(IPropPageChangeSink* sink) = 0;
};

// Optional: a handler that makes its page window itself.
struct IPropPageWindow : IPropPageHandler {
    virtual HWND STDMETHODCALLTYPE CreatePageWindow(HWND parent) = 0;
    virtual void STDMETHODCALLTYPE DestroyPageWindow(HWND window) = 0;
};
