/*
 * Presents one page object of the runtime as a COM property page. The window comes either from the
 * page's own window interface or from a dialog template of the factory, and is destroyed by the
 * same route. The host sets a site and an object, then Activate makes the window, connects the
 * handler to this object's change notices and shows it; Deactivate undoes this in reverse. An edit
 * goes from the handler to OnChanged and on to the site, and Apply lets the handler carry it out.
 */
#include "fxruntime/PropPageAdapter.h"

#include <atomic>
#include <cstring>

#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

// Pages built and not yet destroyed, counted atomically because threads may differ.
std::atomic<LONG> g_livePages{0};

INT_PTR CALLBACK PageAdapterDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The handler arrives as the creation parameter and is kept with the window for later
        // messages. A window made only for measuring passes zero and so never reaches the handler.
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(lParam));
        if (!lParam) return TRUE;
    }
    auto* handler = reinterpret_cast<IPropPageHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Before the handler is known every message gets the dialog's own handling: answering them
    // as handled would refuse the window's creation.
    if (!handler) return FALSE;
    return INT_PTR(handler->DialogProc(window, message, wParam, lParam));
}

}  // namespace

CPropPageAdapter::CPropPageAdapter(IPropPageFactory* factory, HRESULT* hr)
    : CUnknown("Plug-In Properties", nullptr), m_factory(factory) {
    ++g_livePages;
    IUnknown* made = factory ? factory->CreatePage() : nullptr;
    if (!made) {
        if (hr) *hr = E_OUTOFMEMORY;
        return;
    }
    made->AddRef();
    HRESULT asked = made->QueryInterface(IID_IPropPageHandler, reinterpret_cast<void**>(&m_handler));
    if (FAILED(asked)) m_handler = nullptr;
    // The window interface is optional: its absence is not an error and merely selects the dialog
    // template.
    if (SUCCEEDED(asked) && FAILED(made->QueryInterface(IID_IPropPageWindow, reinterpret_cast<void**>(&m_windowFace))))
        m_windowFace = nullptr;
    made->Release();
    if (hr) *hr = asked;
}

CPropPageAdapter::~CPropPageAdapter() {
    // The window goes first, while the handler it calls and the interface that destroys it are
    // still held.
    if (m_window) DropWindow(m_window);
    if (m_windowFace) m_windowFace->Release();
    if (m_handler) m_handler->Release();
    if (m_site) m_site->Release();
    --g_livePages;
}

LONG CPropPageAdapter::LiveCount() { return g_livePages.load(); }

STDMETHODIMP CPropPageAdapter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // This hands out the object's own, non-delegating IUnknown. The cast relies on both interfaces
    // having the same table layout.
    if (riid == IID_IUnknown) return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), object);
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

// Measuring only matters for a dialog template, where it withholds the handler. A page with its
// own window interface is created the same way in both cases.
HWND CPropPageAdapter::MakeWindow(HWND parent, bool measuring) {
    if (m_windowFace) return m_windowFace->CreatePageWindow(parent);
    return CreateDialogParamW(m_factory->GetResourceInstance(), MAKEINTRESOURCEW(m_factory->GetDialogId()), parent,
                              PageAdapterDialogProc, measuring ? 0 : LPARAM(m_handler));
}

void CPropPageAdapter::DropWindow(HWND window) {
    if (m_windowFace)
        m_windowFace->DestroyPageWindow(window);
    else
        DestroyWindow(window);
}

// Accepts only a change between having a site and having none. To replace a site, the host must
// first clear the old one.
STDMETHODIMP CPropPageAdapter::SetPageSite(IPropertyPageSite* site) {
    if (site && !m_site) {
        site->AddRef();
        m_site = site;
        return S_OK;
    }
    if (!site && m_site) {
        m_site->Release();
        m_site = nullptr;
        return S_OK;
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CPropPageAdapter::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (m_window) return E_UNEXPECTED;
    if (!rect) return E_POINTER;
    if (!m_handler) return E_UNEXPECTED;
    HWND window = MakeWindow(parent, false);
    if (!window) return E_OUTOFMEMORY;
    // Stored before the handler is called and before Show, which refuses to work without a window.
    m_window = window;
    // Lets keyboard navigation of the surrounding dialog reach the controls inside the page.
    SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    // Connected before OnActivate, so that a change reported from there is not lost.
    m_handler->SetChangeSink(this);
    m_handler->OnActivate();
    MoveWindow(window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CPropPageAdapter::Deactivate() {
    if (!m_window) return E_UNEXPECTED;
    // The handler may refuse, and the page then stays fully active because nothing has been undone
    // yet.
    if (!m_handler->OnDeactivate()) return E_FAIL;
    m_handler->SetChangeSink(nullptr);
    SetWindowLongW(m_window, GWL_EXSTYLE, GetWindowLongW(m_window, GWL_EXSTYLE) & ~LONG(WS_EX_CONTROLPARENT));
    HWND window = m_window;
    // Cleared before the window is destroyed, so that a call arriving during the destruction finds
    // no active page.
    m_window = nullptr;
    DropWindow(window);
    return S_OK;
}

STDMETHODIMP CPropPageAdapter::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    LPCWSTR title = m_factory ? m_factory->GetTitle() : nullptr;
    if (!title) return E_UNEXPECTED;
    size_t n = 0;
    while (title[n]) ++n;
    // The caller frees the title with the task allocator. It is copied before the record is
    // touched, so running out of memory leaves the record unchanged.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, title, (n + 1) * sizeof(WCHAR));
    std::memset(info, 0, sizeof *info);
    info->cb = 28;
    info->pszTitle = copy;
    // This size stands if either the holder or the page window cannot be made.
    info->size.cx = 100;
    info->size.cy = 100;
    // A page is a child window, which the desktop cannot hold: it is measured inside a hidden
    // window of its own.
    if (HWND holder = CreateWindowExW(0, u"static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
        if (HWND measure = MakeWindow(holder, true)) {
            RECT r{};
            GetClientRect(measure, &r);
            info->size.cx = r.right - r.left;
            info->size.cy = r.bottom - r.top;
            // The page is dropped by its own route before the holder, whose destruction would
            // otherwise take the child with it.
            DropWindow(measure);
        }
        DestroyWindow(holder);
    }
    return S_OK;
}

// The page edits exactly one object. One is handed over and shown through Refresh, zero clears it,
// and a larger count is refused.
STDMETHODIMP CPropPageAdapter::SetObjects(ULONG count, IUnknown** objects) {
    if (!m_handler) return E_UNEXPECTED;
    if (count == 1) {
        if (!objects || !objects[0]) return E_POINTER;
        if (!m_handler->SetObject(objects[0])) return E_FAIL;
        return m_handler->Refresh() ? S_OK : E_FAIL;
    }
    if (count == 0) return m_handler->ClearObject() ? S_OK : E_FAIL;
    return E_UNEXPECTED;
}

STDMETHODIMP CPropPageAdapter::Show(UINT command) {
    if (!m_window) return E_UNEXPECTED;
    // Only hiding and the two plain ways of showing are accepted; the check comes before the
    // window or handler is touched.
    if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW) return E_INVALIDARG;
    ShowWindow(m_window, int(command));
    InvalidateRect(m_window, nullptr, TRUE);
    return m_handler->OnShow(int(command)) ? S_OK : E_FAIL;
}

STDMETHODIMP CPropPageAdapter::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_window) return E_UNEXPECTED;
    MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CPropPageAdapter::Apply() {
    if (!m_window || !m_site) return E_UNEXPECTED;
    // If the handler fails, the page stays marked as changed and Apply can be tried again.
    if (!m_handler->Apply()) return E_FAIL;
    m_dirty = false;
    return S_OK;
}

// Called by the handler through the sink set in Activate. The change is recorded even when there
// is no site to tell.
void CPropPageAdapter::OnChanged() {
    m_dirty = true;
    if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
