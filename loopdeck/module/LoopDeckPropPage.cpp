/*
 * Implements a COM property page that shows one bitmap in a child dialog and offers nothing to
 * edit. Activate loads the bitmap, then creates, places and shows the dialog; Show, Move and
 * Deactivate need that window and answer E_UNEXPECTED without it. DialogProc finds its page
 * through the window's user data and clears m_window when the window goes. The site and the
 * objects are held by counted references until they are replaced or the page ends.
 */
#include "loopdeck/module/LoopDeckPropPage.h"

#include <algorithm>
#include <new>

#include "midiplugins/host/MetronomeClickVoice.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

namespace loopdeck {

namespace {

std::atomic<LONG> g_livePages{0};

// Takes the pointer by reference so the member itself becomes null; a second call then does
// nothing.
template <class T>
void ReleaseAndClear(T*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

}  // namespace

CLoopDeckPropPage::CLoopDeckPropPage(HINSTANCE instance) : m_instance(instance) { ++g_livePages; }

CLoopDeckPropPage::~CLoopDeckPropPage() {
    // The window goes before the bitmap it may be showing. Destroying it runs DialogProc, which
    // still needs this page alive.
    if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
    if (m_picture) DeleteObject(m_picture);
    ReleaseObjects();
    ReleaseAndClear(m_site);
    --g_livePages;
}

HRESULT CLoopDeckPropPage::Create(HINSTANCE instance, IUnknown** page) {
    if (!page) return E_POINTER;
    // A new page already counts one reference, which passes to the caller, so there is no AddRef
    // here.
    auto* made = new (std::nothrow) CLoopDeckPropPage(instance);
    *page = made ? static_cast<IPropertyPage*>(made) : nullptr;
    return made ? S_OK : E_OUTOFMEMORY;
}

LONG CLoopDeckPropPage::LiveCount() { return g_livePages.load(); }

STDMETHODIMP CLoopDeckPropPage::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IPropertyPage) return *object = nullptr, E_NOINTERFACE;
    *object = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CLoopDeckPropPage::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CLoopDeckPropPage::Release() {
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
}

void CLoopDeckPropPage::ReleaseObjects() {
    ReleaseAndClear(m_params);
    ReleaseAndClear(m_callback);
    ReleaseAndClear(m_deck);
}

STDMETHODIMP CLoopDeckPropPage::SetPageSite(IPropertyPageSite* site) {
    // Adding the new reference first keeps the site alive when the same one is set again.
    if (site) site->AddRef();
    ReleaseAndClear(m_site);
    m_site = site;
    return S_OK;
}

STDMETHODIMP CLoopDeckPropPage::SetObjects(ULONG count, IUnknown** objects) {
    // Checked before anything is released, so a bad call leaves the current objects in place.
    if (count && !objects) return E_POINTER;
    ReleaseObjects();
    for (ULONG i = 0; i < count; ++i) {
        IUnknown* object = objects[i];
        if (!object) continue;
        // The callback comes from the object that gave the parameters.
        if (!m_params && SUCCEEDED(object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&m_params))) &&
            FAILED(object->QueryInterface(IID_IMediaParamsUICallback, reinterpret_cast<void**>(&m_callback))))
            m_callback = nullptr;
        // The first object that answers is kept, and it need not be the one that gave the
        // parameters.
        if (!m_deck && FAILED(object->QueryInterface(IID_ILoopDeck, reinterpret_cast<void**>(&m_deck)))) m_deck = nullptr;
    }
    // The page has no fields to refresh from them.
    return S_OK;
}

INT_PTR CALLBACK CLoopDeckPropPage::DialogProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    auto* page = reinterpret_cast<CLoopDeckPropPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        // Activate passes the page as the creation parameter; GetPageInfo passes 0, so its
        // measuring dialog has no page and gets no picture.
        page = reinterpret_cast<CLoopDeckPropPage*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
        if (page && page->m_picture)
            SendDlgItemMessageW(window, kPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(page->m_picture));
        return FALSE;
    case WM_LBUTTONDOWN:
        SetFocus(GetDlgItem(window, kPicture));
        return TRUE;
    case WM_NCDESTROY:
        // The parent may destroy the dialog without Deactivate; clearing m_window here lets
        // Activate work again.
        if (page && page->m_window == window) page->m_window = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

STDMETHODIMP CLoopDeckPropPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect) return E_POINTER;
    if (m_window) return E_UNEXPECTED;
    // Loaded before the dialog because WM_INITDIALOG arrives inside CreateDialogParamW and sets
    // the picture there. The bitmap is kept through Deactivate and reused.
    if (!m_picture) m_picture = LoadBitmapW(m_instance, MAKEINTRESOURCEW(kBitmap));
    m_window = CreateDialogParamW(m_instance, MAKEINTRESOURCEW(kDialog), parent, &DialogProc,
                                  reinterpret_cast<LPARAM>(this));
    if (!m_window) return E_OUTOFMEMORY;
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CLoopDeckPropPage::Deactivate() {
    if (!m_window) return E_UNEXPECTED;
    DestroyWindow(m_window);
    m_window = nullptr;
    return S_OK;
}

STDMETHODIMP CLoopDeckPropPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    WCHAR caption[128] = {};
    const int n = LoadStringW(m_instance, kCaption, caption, 128);
    // One extra character for the terminator: a caption of 11 characters takes 12, or 24 bytes. A
    // missing string gives n = 0 and an empty title. The caller frees the memory.
    auto* title = static_cast<WCHAR*>(CoTaskMemAlloc(size_t(n + 1) * sizeof(WCHAR)));
    if (!title) return E_OUTOFMEMORY;
    std::copy(caption, caption + n + 1, title);
    // The page's size in pixels is its template's; a child dialog is measured inside a hidden
    // window of its own, as the desktop cannot hold it.
    RECT size{0, 0, 475, 83};
    // If either window cannot be made, the size stays 475 by 83.
    if (HWND holder = CreateWindowExW(0, u"static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
        if (HWND probe = CreateDialogParamW(m_instance, MAKEINTRESOURCEW(kDialog), holder, &DialogProc, 0))
            GetClientRect(probe, &size);
        // Takes the probe with it, as a child window.
        DestroyWindow(holder);
    }
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = SIZE{size.right, size.bottom};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CLoopDeckPropPage::Show(UINT command) {
    if (!m_window) return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
    ShowWindow(m_window, int(command));
    if (command != SW_HIDE) UpdateWindow(m_window);
    return S_OK;
}

STDMETHODIMP CLoopDeckPropPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_window) return E_UNEXPECTED;
    // MoveWindow wants a width and height: left 10 and right 485 give 475.
    MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CLoopDeckPropPage::Help(const WCHAR*) {
    // The help file (string 4) needs a help viewer, which this system has none of.
    return E_NOTIMPL;
}

}  // namespace loopdeck
