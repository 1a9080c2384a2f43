// The plug-in module: its factories handed to the runtime when the library is loaded, its
// strings, and the four COM entry points, which go to the runtime.
#include <atomic>

#include "fxruntime/PlugIn.h"
#include "platform/win/Module.h"
#include "stretch/plugin/StretchFilter.h"
#include "stretch/plugin/StretchModule.h"

#define STRETCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HMODULE g_stretchModule = nullptr;
// Set once by the attach step. DllMain and DllGetClassObject refuse while it is false.
bool g_stretchAttached = false;

struct StretchString {
    UINT id;
    const char* text;
};
// The module's string table.
constexpr StretchString kStretchStrings[] = {
    {1, "Change the duration or pitch of the selected audio."},
    {2, "Settings"},
    {3, "Advanced"},
    {27, "Preview - single instrument or voice"},
    {28, "Good - single instrument or voice"},
    {29, "Best - single instrument or voice"},
    {30, "Preview - ensemble, polyphonic material"},
    {31, "Good - ensemble, polyphonic material"},
    {32, "Best - ensemble, polyphonic material"},
    {33, "Enter a value between "},
    {34, " and "},
};

class CStretchFactory final : public IAsyncFactory, public IPlugInInfo {
public:
    const CLSID* GetClassId() override { return &CLSID_Stretch; }
    LPCWSTR GetName() override { return u"Fenwirth Time/Pitch Stretch 2"; }
    // The new object has a reference count of 0, and the receiver takes the first reference. If
    // memory runs out the result is null and no exception crosses into the runtime.
    IUnknown* CreatePlugIn() override {
        auto* made = new (std::nothrow) CStretchFilter;
        return made ? static_cast<IAsyncPlugIn*>(made) : nullptr;
    }
    const char* GetDescription() override { return StretchModuleString(1); }
    const char* GetHelpFilePath() override { return "STRETCH.HLP"; }
    DWORD GetHelpTopic() override { return 1; }
};

class CStretchPageFactory final : public IPropPageFactory {
public:
    // constexpr, as the constinit objects below require it. The class id is copied, so the pointer
    // from GetClassId is good for as long as the factory exists.
    constexpr CStretchPageFactory(const CLSID& clsid, UINT title, UINT dialog) : m_clsid(clsid), m_title(title), m_dialog(dialog) {}
    const CLSID* GetClassId() override { return &m_clsid; }
    LPCWSTR GetTitle() override { return StretchModuleWideString(m_title); }
    IUnknown* CreatePage() override { return CreateStretchPageHandler(m_dialog); }
    // Read at the time of the call, because the factory is already built when the attach step
    // fills in the handle.
    HINSTANCE GetResourceInstance() override { return g_stretchModule; }
    UINT GetDialogId() override { return m_dialog; }

private:
    CLSID m_clsid;
    UINT m_title;
    UINT m_dialog;
};

// Made at compile time: the attach step may run before any dynamic initialiser of this file.
constinit CStretchFactory g_stretchFactory;
// The numbers are the title's string id and the dialog id. The advanced and the engine page share
// title 3, which causes no confusion as GetPages offers only one of the two.
constinit CStretchPageFactory g_settingsPage(CLSID_StretchSettingsPage, 2, 129);
constinit CStretchPageFactory g_advancedPage(CLSID_StretchAdvancedPage, 3, 130);
constinit CStretchPageFactory g_enginePage(CLSID_StretchEnginePage, 3, 133);

// The loader's attach step: the factories go to the runtime before any COM call can come.
__attribute__((constructor)) void StretchModuleAttach() {
    HMODULE self = nullptr;
    // Finds the module by an address that lies inside it, so no file name is needed. The reference
    // count is left unchanged; otherwise the module would keep itself loaded.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_stretchModule), &self))
        g_stretchModule = self;
    // Stops at the first factory that is refused, and the flag then stays false although earlier
    // ones may have been added.
    g_stretchAttached = SUCCEEDED(AddFilterFactory(&g_stretchFactory)) &&
                        SUCCEEDED(CActiveMovieManager::AddFactory(&g_settingsPage)) &&
                        SUCCEEDED(CActiveMovieManager::AddFactory(&g_advancedPage)) &&
                        SUCCEEDED(CActiveMovieManager::AddFactory(&g_enginePage));
}

}  // namespace

const char* StretchModuleString(UINT id) {
    for (const StretchString& s : kStretchStrings)
        if (s.id == id) return s.text;
    // An unknown id gives an empty text and not null, so StretchModuleWideString can read the
    // result without a test.
    return "";
}

// The result is valid until the second next call on the same thread: a third call writes over the
// first text. Copy it to keep it longer. Texts are cut at 255 characters, and each byte becomes
// one wide character, which suits the plain ASCII table.
LPCWSTR StretchModuleWideString(UINT id) {
    // Two buffers in turn, as titles are asked for one or two at a time.
    static thread_local WCHAR ring[2][256];
    static thread_local int next = 0;
    WCHAR* out = ring[next];
    next = (next + 1) % 2;
    const char* text = StretchModuleString(id);
    int i = 0;
    for (; text[i] && i < 255; ++i) out[i] = WCHAR(static_cast<unsigned char>(text[i]));
    out[i] = 0;
    return out;
}

HMODULE StretchModuleHandle() { return g_stretchModule; }

STRETCH_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return g_stretchAttached ? TRUE : FALSE;
    return FALSE;
}

STRETCH_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!g_stretchAttached) {
        // The caller's pointer is cleared on failure too, as COM expects.
        if (object) *object = nullptr;
        return E_UNEXPECTED;
    }
    return CActiveMovieManager::GetClassObject(clsid, riid, object);
}

STRETCH_EXPORT HRESULT DllCanUnloadNow() {
    // Stretch objects still alive keep the library loaded, whatever the runtime would answer; it
    // is asked only when there are none.
    if (CStretchFilter::LiveCount() > 0) return S_FALSE;
    return CActiveMovieManager::CanUnloadNow();
}

STRETCH_EXPORT HRESULT DllRegisterServer() { return CActiveMovieManager::RegisterServer(g_stretchModule); }

STRETCH_EXPORT HRESULT DllUnregisterServer() { return CActiveMovieManager::UnregisterServer(); }
