// The pitch-editing plug-in's stand-in as a server the program loads from the registry store,
// as it would load the outside plug-in. Its log is a folder of the test's, the program's home
// (TALVO_HOME): every call a line of "tonfix-calls.txt"; the state each instance saved and
// loaded last in "tonfix-saved-<n>.bin" and "tonfix-loaded-<n>.bin". The lines of
// "tonfix-failing.txt", read at each call, name the calls that fail ("SetRange", "2 Detach"),
// "throw" making them throw and "refuse" making every region refused. It offers one property
// page, "Pitch Edits", that shows the plug-in's state as text.
//
// It links nothing of ours: the standard identifiers it needs are its own copies; its page's
// window calls are the window layer's the program loading it has.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "tests/plugins/TonfixStandInObject.h"

namespace {

// {5E0D4C71-2B8A-4F3E-9C16-7A4B3D2E1F60}
constexpr CLSID kPitchEditsPage = {0x5e0d4c71, 0x2b8a, 0x4f3e, {0x9c, 0x16, 0x7a, 0x4b, 0x3d, 0x2e, 0x1f, 0x60}};
constexpr IID kIPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

std::string HomeFile(const std::string& name) {
    const char* home = std::getenv("TALVO_HOME");
    return std::string(home ? home : ".") + "/" + name;
}

bool Listed(const std::string& line) {
    std::ifstream in(HomeFile("tonfix-failing.txt"));
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

void WriteWhole(const std::string& name, const std::string& bytes) {
    std::ofstream(HomeFile(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::mutex g_lock;
int g_made = 0;

struct FileLog {
    static int Made() {
        std::lock_guard<std::mutex> hold(g_lock);
        return ++g_made;
    }
    static void Alive(int change) { testserver::g_objects += change; }
    static void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(g_lock);
        std::ofstream(HomeFile("tonfix-calls.txt"), std::ios::app) << call << "\n";
    }
    static bool Named(const std::string& call) { return Listed(call); }
    static bool Throwing() { return Listed("throw"); }
    static bool Refusing() { return Listed("refuse"); }
    static void Loaded(int id, const std::string& bytes, DWORD) {
        WriteWhole("tonfix-loaded-" + std::to_string(id) + ".bin", bytes);
    }
    static void Saved(int id, const std::string& bytes) {
        WriteWhole("tonfix-saved-" + std::to_string(id) + ".bin", bytes);
    }
    static GUID PageClass() { return kPitchEditsPage; }
};

using StandIn = tonfixstandin::StandIn<FileLog>;

testserver::CFactory g_factory(&testserver::MakeNew<StandIn, ITonfixRegion>);

constexpr char16_t kPageWindow[] = u"TalvoTestPitchEditsPage";
constexpr int kPageText = 101;

// The page: "Edits:" and the plug-in's state as it stands when the page is shown.
class CPitchEditsPage final : public IPropertyPage {
public:
    CPitchEditsPage() { ++testserver::g_objects; }
    ~CPitchEditsPage() {
        Deactivate();
        SetObjects(0, nullptr);
        if (m_site) m_site->Release();
        --testserver::g_objects;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == testserver::kIUnknown || riid == kIPropertyPage ? static_cast<IPropertyPage*>(this) : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        if (site) site->AddRef();
        if (m_site) m_site->Release();
        m_site = site;
        return S_OK;
    }
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        if (m_window) return E_UNEXPECTED;
        m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kPageWindow, u"", WS_CHILD, rect->left, rect->top,
                                   rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
        if (!m_window) return E_FAIL;
        CreateWindowExW(0, u"STATIC", u"Edits:", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 12, 60, 20, m_window, nullptr,
                        nullptr, nullptr);
        CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_LEFT, 72, 12, 200, 20, m_window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPageText)), nullptr, nullptr);
        ShowState();
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        static const char16_t kTitle[] = u"Pitch Edits";
        info->pszTitle = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kTitle));
        if (!info->pszTitle) return E_OUTOFMEMORY;
        std::memcpy(info->pszTitle, kTitle, sizeof kTitle);
        info->size = SIZE{280, 48};
        info->pszDocString = info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        if (m_object) m_object->Release();
        m_object = nullptr;
        if (count == 0) return S_OK;
        if (!objects || !objects[0]) return E_POINTER;
        ITonfixRegion* region = nullptr;
        const HRESULT hr = objects[0]->QueryInterface(IID_ITonfixRegion, reinterpret_cast<void**>(&region));
        if (FAILED(hr)) return hr;
        // Only this server makes objects of the class.
        m_object = static_cast<StandIn*>(region);
        ShowState();
        return S_OK;
    }
    STDMETHODIMP Show(UINT command) override { return m_window ? (ShowWindow(m_window, int(command)), S_OK) : E_UNEXPECTED; }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (!m_window) return E_UNEXPECTED;
        MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

private:
    void ShowState() {
        if (!m_window || !m_object) return;
        std::u16string text;
        for (char c : m_object->State()) text.push_back(char16_t(static_cast<unsigned char>(c)));
        SetWindowTextW(GetDlgItem(m_window, kPageText), text.c_str());
    }

    std::atomic<ULONG> m_refs{1};
    IPropertyPageSite* m_site = nullptr;
    StandIn* m_object = nullptr;
    HWND m_window = nullptr;
};

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The page's window class is registered with the first page made.
IUnknown* MakePage() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &PageProc;
        wc.lpszClassName = kPageWindow;
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? testserver::MakeNew<CPitchEditsPage, IPropertyPage>() : nullptr;
}
testserver::CFactory<IUnknown* (*)()> g_page(&MakePage);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (clsid == kPitchEditsPage) return testserver::GetClassObject(clsid, kPitchEditsPage, &g_page, riid, object);
    return testserver::GetClassObject(clsid, CLSID_TonfixPlugIn, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
