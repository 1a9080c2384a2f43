// A small plug-in module of the runtime for its tests: an in-place plug-in that negates 16-bit
// samples, a buffer-to-buffer one that halves them and drains a tail of 100 frames, each with
// state; both registered by the module's own DllRegisterServer.
#include <new>

#include "fxruntime/PlugIn.h"
#include "platform/win/Module.h"
#include "tests/plugins/FxRuntimeTestIds.h"

// At load, FxTestAttach hands three static factories to AddFilterFactory, and the exported Dll
// functions pass each request on to CActiveMovieManager. Two of the factories make an effect
// object; the third is registered the same way but gives back null. Both effects take their
// reference count, four-byte state and format check from FxTestBase and add only their own sample
// work. Start re-arms the tail of the buffer-to-buffer effect, so a Drain gives its frames once
// after each Start.
#define FXTEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HMODULE g_fxTestModule = nullptr;

// Face is the plug-in interface to implement, so one body of reference counting, state and format
// checks serves both the in-place and the buffer-to-buffer effect.
template <class Face>
class FxTestBase : public Face {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPlugIn) {
            *object = static_cast<Face*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    // The count is copied to n before the delete, because m_refs is gone once the object is.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = --m_refs;
        if (n == 0) delete this;
        return ULONG(n);
    }
    virtual ~FxTestBase() = default;
    // Success with an empty list: there are no pages, and the caller has no array to free.
    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE IsCapable() override { return TRUE; }
    BOOL STDMETHODCALLTYPE SetSourceLength(DWORD, DWORD, int) override { return TRUE; }
    int STDMETHODCALLTYPE GetStateSize() override { return 4; }
    BOOL STDMETHODCALLTYPE GetState(void* buffer, int size) override {
        if (size != 4) return FALSE;
        auto* b = static_cast<BYTE*>(buffer);
        // Low byte first, whatever the machine's byte order: the initial 0x01020304 is written as
        // 04 03 02 01. SetState puts the bytes together in the same order.
        for (int i = 0; i < 4; ++i) b[i] = BYTE(m_state >> (8 * i));
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE SetState(const void* buffer, int size) override {
        // A buffer of another size is refused whole, so m_state is never partly replaced.
        if (size != 4) return FALSE;
        const auto* b = static_cast<const BYTE*>(buffer);
        m_state = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
        return TRUE;
    }
    // Stereo 44100 Hz 16-bit only.
    BOOL STDMETHODCALLTYPE IsInputFormatSupported(const WAVEFORMATEX* f) override {
        return f && f->wFormatTag == 1 && f->nChannels == 2 && f->nSamplesPerSec == 44100 && f->wBitsPerSample == 16;
    }
    BOOL STDMETHODCALLTYPE SetInputFormat(const WAVEFORMATEX* f) override { return IsInputFormatSupported(f); }
    BOOL STDMETHODCALLTYPE Start() override {
        m_drained = false;
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE Stop() override { return TRUE; }

protected:
    // Starts at 0, not 1: an object fresh from CreatePlugIn has no reference until its receiver
    // takes one. One AddRef followed by one Release deletes it.
    LONG m_refs = 0;
    DWORD m_state = 0x01020304;
    bool m_drained = false;
};

class FxTestInPlace final : public FxTestBase<IInPlacePlugIn> {
public:
    BOOL STDMETHODCALLTYPE Drain(void*, int, int*) override { return FALSE; }
    BOOL STDMETHODCALLTYPE Process(void* frames, int count) override {
        auto* s = static_cast<int16_t*>(frames);
        // count is in frames and each frame has two samples, so 3 frames touch s[0] to s[5]. A
        // sample of -32768 has no positive 16-bit counterpart and stays -32768 after the cast.
        for (int i = 0; i < 2 * count; ++i) s[i] = int16_t(-s[i]);
        return TRUE;
    }
};

class FxTestBufToBuf final : public FxTestBase<IBufToBufPlugIn> {
public:
    BOOL STDMETHODCALLTYPE Drain(void* buffer, int capacity, int* produced) override {
        // A capacity below 100 frames returns FALSE without setting m_drained, so the tail is
        // still there for a later call with a larger buffer.
        if (m_drained || capacity < 100) return FALSE;
        auto* s = static_cast<int16_t*>(buffer);
        // 200 samples are 100 stereo frames; the constant 7 makes the tail easy to tell from
        // halved input.
        for (int i = 0; i < 200; ++i) s[i] = 7;
        *produced = 100;
        m_drained = true;
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE IsOutputFormatSupported(const WAVEFORMATEX* f) override { return IsInputFormatSupported(f); }
    BOOL STDMETHODCALLTYPE CheckTransform(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override {
        return IsInputFormatSupported(in) && IsOutputFormatSupported(out);
    }
    BOOL STDMETHODCALLTYPE SetOutputFormat(const WAVEFORMATEX* f) override { return IsOutputFormatSupported(f); }
    // One frame in gives one frame out; the tail from Drain is not part of this count.
    BOOL STDMETHODCALLTYPE MapFrames(int in, int* out) override {
        *out = in;
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE Process(const void* in, int inFrames, void* out, int capacity, int* produced) override {
        const auto* a = static_cast<const int16_t*>(in);
        auto* b = static_cast<int16_t*>(out);
        // The smaller count bounds both the reading and the writing: 500 frames in with room for
        // 300 gives 300, and produced reports that.
        const int n = inFrames < capacity ? inFrames : capacity;
        // Integer division rounds toward zero, so 5 becomes 2 and -5 becomes -2.
        for (int i = 0; i < 2 * n; ++i) b[i] = int16_t(a[i] / 2);
        *produced = n;
        return TRUE;
    }
};

class FxTestInPlaceFactory final : public IInPlaceFactory, public IPlugInInfo {
public:
    const CLSID* GetClassId() override { return &CLSID_FxTestInPlace; }
    LPCWSTR GetName() override { return u"Runtime Test Negate"; }
    IUnknown* CreatePlugIn() override {
        auto* p = new (std::nothrow) FxTestInPlace;
        // The effect reaches IUnknown by way of its plug-in interface. When memory runs out the
        // result is null, not an exception.
        return p ? static_cast<IInPlacePlugIn*>(p) : nullptr;
    }
    const char* GetDescription() override { return nullptr; }
    const char* GetHelpFilePath() override { return nullptr; }
    DWORD GetHelpTopic() override { return 7; }
};

class FxTestBufToBufFactory final : public IBufToBufFactory, public IPlugInInfo {
public:
    const CLSID* GetClassId() override { return &CLSID_FxTestBufToBuf; }
    LPCWSTR GetName() override { return u"Runtime Test Halve"; }
    IUnknown* CreatePlugIn() override {
        auto* p = new (std::nothrow) FxTestBufToBuf;
        return p ? static_cast<IBufToBufPlugIn*>(p) : nullptr;
    }
    const char* GetDescription() override { return "Halves every sample."; }
    const char* GetHelpFilePath() override { return nullptr; }
    DWORD GetHelpTopic() override { return 0; }
};

// A factory that never makes its object.
class FxTestNullFactory final : public IBufToBufFactory, public IPlugInInfo {
public:
    const CLSID* GetClassId() override { return &CLSID_FxTestNull; }
    LPCWSTR GetName() override { return u"Runtime Test Null"; }
    IUnknown* CreatePlugIn() override { return nullptr; }
    const char* GetDescription() override { return nullptr; }
    const char* GetHelpFilePath() override { return nullptr; }
    DWORD GetHelpTopic() override { return 0; }
};

// constinit has the factories ready before any code of the module runs. FxTestAttach relies on
// this, as it passes their addresses on while the module is still loading.
constinit FxTestInPlaceFactory g_fxTestInPlace;
constinit FxTestBufToBufFactory g_fxTestBufToBuf;
constinit FxTestNullFactory g_fxTestNull;

__attribute__((constructor)) void FxTestAttach() {
    HMODULE self = nullptr;
    // The address of a variable in this module identifies the module itself, so no file name is
    // needed. The unchanged-refcount flag keeps the lookup from adding a reference that would hold
    // the module loaded. If the lookup fails, g_fxTestModule stays null.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_fxTestModule), &self))
        g_fxTestModule = self;
    AddFilterFactory(&g_fxTestInPlace);
    AddFilterFactory(&g_fxTestBufToBuf);
    AddFilterFactory(&g_fxTestNull);
}

}  // namespace

FXTEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return CActiveMovieManager::GetClassObject(clsid, riid, object);
}
FXTEST_EXPORT HRESULT DllCanUnloadNow() { return CActiveMovieManager::CanUnloadNow(); }
// Passes on the handle that FxTestAttach stored at load.
FXTEST_EXPORT HRESULT DllRegisterServer() { return CActiveMovieManager::RegisterServer(g_fxTestModule); }
FXTEST_EXPORT HRESULT DllUnregisterServer() { return CActiveMovieManager::UnregisterServer(); }
