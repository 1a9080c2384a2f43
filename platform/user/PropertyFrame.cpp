/*
 * Builds a modal dialog that hosts COM property pages and runs it until OK or Cancel.
 * OleCreatePropertyFrame creates the pages, gives each its site and objects, and gathers them in a
 * Frame on its own stack, whose address reaches FrameProc through WM_INITDIALOG. FrameProc lays
 * out the pages and switches between them, and ApplyAll writes the changed ones back. A page
 * reports a change through CPageSite, which enables Apply. LetGo must run before the site leaves
 * the stack, because the pages are told about it by plain pointer.
 */
#include "platform/user/PropertyFrame.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"

namespace {

using talvo::user::commdlg::TemplateBuilder;

constexpr int kTabId = 0x3020;
constexpr int kMargin = 7, kButtonWidth = 75, kButtonHeight = 23, kTabTop = 26;

// The count starts at 1 and Release never deletes, so a page's references do not decide how long
// the site lives.
class CPageSite final : public IPropertyPageSite {
public:
    explicit CPageSite(DWORD locale) : m_locale(locale) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *object = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the frame's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        // m_frame is null until WM_INITDIALOG, so a page that reports a change while it is being
        // given its objects has no effect here.
        if ((flags & PROPPAGESTATUS_DIRTY) && m_frame) EnableWindow(GetDlgItem(m_frame, kPropertyFrameApply), TRUE);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(DWORD* locale) override {
        if (!locale) return E_POINTER;
        *locale = m_locale;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the frame did not handle the key.
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }
    HWND m_frame = nullptr;

private:
    DWORD m_locale;
    std::atomic<ULONG> m_refs{1};
};

// The three vectors run in parallel: index i is the same page in each, and also its tab. 'current'
// is the index of the page now visible.
struct Frame {
    std::vector<IPropertyPage*> pages;
    std::vector<std::u16string> titles;
    std::vector<SIZE> sizes;
    CPageSite* site = nullptr;
    POINT at{};
    int current = 0;
};

// Every changed page applied; false when one refuses (it is shown).
bool ApplyAll(HWND frame, Frame& f) {
    // Pages are applied in order and the first failure stops the loop, so pages before it stay
    // applied and later ones are not tried.
    for (size_t i = 0; i < f.pages.size(); ++i) {
        if (f.pages[i]->IsPageDirty() != S_OK) continue;
        if (FAILED(f.pages[i]->Apply())) {
            if (int(i) != f.current) {
                // The switch is made by hand because TCM_SETCURSEL does not send TCN_SELCHANGE, so
                // the WM_NOTIFY branch would not do it.
                f.pages[size_t(f.current)]->Show(SW_HIDE);
                f.current = int(i);
                f.pages[i]->Show(SW_SHOW);
                if (HWND tab = GetDlgItem(frame, kTabId)) SendMessageW(tab, TCM_SETCURSEL, i, 0);
            }
            return false;
        }
    }
    EnableWindow(GetDlgItem(frame, kPropertyFrameApply), FALSE);
    return true;
}

INT_PTR CALLBACK FrameProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer, hence the checks
    // of f below.
    auto* f = reinterpret_cast<Frame*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        f = reinterpret_cast<Frame*>(lParam);
        f->site->m_frame = dlg;
        LONG width = 0, height = 0;
        // The body takes the largest width and the largest height, so pages of 300 x 100 and 200 x
        // 200 share one of 300 x 200.
        for (const SIZE& s : f->sizes) {
            width = std::max(width, s.cx);
            height = std::max(height, s.cy);
        }
        const bool tabs = f->pages.size() > 1;
        const int top = tabs ? kMargin + kTabTop : kMargin;
        if (tabs) {
            HWND tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, kMargin, kMargin,
                                       int(width) + 2 * kMargin, int(height) + kTabTop + kMargin, dlg,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabId)), nullptr, nullptr);
            for (size_t i = 0; i < f->titles.size(); ++i) {
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = const_cast<LPWSTR>(f->titles[i].c_str());
                SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
            }
        }
        const int left = tabs ? 2 * kMargin : kMargin;
        // For a single 300 x 200 page the body is (7, 7)-(307, 207), the client width 314 and the
        // buttons' top 214. With tabs it is (14, 33)-(314, 233), which leaves room for the tab row
        // and the control's edge.
        const RECT body{left, top, left + int(width), top + int(height)};
        for (size_t i = 0; i < f->pages.size(); ++i) {
            f->pages[i]->Activate(dlg, &body, TRUE);
            f->pages[i]->Show(i == 0 ? SW_SHOW : SW_HIDE);
        }
        const int clientWidth = int(body.right) + (tabs ? 2 * kMargin : kMargin);
        const int buttonsTop = int(body.bottom) + (tabs ? 2 * kMargin : kMargin);
        const int ids[] = {IDOK, IDCANCEL, kPropertyFrameApply};
        // Buttons are placed from the right edge: with a client width of 314 they start at 68, 150
        // and 232, and the last ends at 307, one margin short.
        for (int i = 0; i < 3; ++i)
            MoveWindow(GetDlgItem(dlg, ids[i]), clientWidth - (3 - i) * (kButtonWidth + kMargin), buttonsTop, kButtonWidth,
                       kButtonHeight, FALSE);
        // Comes after the Activate calls, so a page that reports a change while activating does
        // not leave Apply enabled.
        EnableWindow(GetDlgItem(dlg, kPropertyFrameApply), FALSE);
        RECT window{}, client{};
        GetWindowRect(dlg, &window);
        GetClientRect(dlg, &client);
        // SetWindowPos takes the outer size, so the caption and borders are measured and added to
        // the client size.
        const int extraWidth = int(window.right - window.left) - int(client.right);
        const int extraHeight = int(window.bottom - window.top) - int(client.bottom);
        SetWindowPos(dlg, nullptr, f->at.x, f->at.y, clientWidth + extraWidth, buttonsTop + kButtonHeight + kMargin + extraHeight,
                     SWP_NOZORDER);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (f && header && header->idFrom == UINT_PTR(kTabId) && header->code == UINT(TCN_SELCHANGE)) {
            const int chosen = int(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
            // The control answers -1 when nothing is selected, which must not become an index.
            if (chosen >= 0 && size_t(chosen) < f->pages.size() && chosen != f->current) {
                f->pages[size_t(f->current)]->Show(SW_HIDE);
                f->current = chosen;
                f->pages[size_t(chosen)]->Show(SW_SHOW);
            }
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (!f) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            if (ApplyAll(dlg, *f)) EndDialog(dlg, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        case kPropertyFrameApply:
            ApplyAll(dlg, *f);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Each page drops its objects and the site before its last reference goes. The list is then
// emptied, so no pointer to a released page remains.
void LetGo(Frame& f) {
    for (IPropertyPage* p : f.pages) {
        p->Deactivate();
        p->SetObjects(0, nullptr);
        p->SetPageSite(nullptr);
        p->Release();
    }
    f.pages.clear();
}

}  // namespace

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCWSTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, DWORD locale, DWORD, void*) {
    if ((objectCount && !objects) || (pageCount && !pages)) return E_POINTER;
    if (pageCount == 0) return S_OK;
    CPageSite site(locale);
    Frame f;
    f.site = &site;
    HRESULT hr = S_OK;
    for (ULONG i = 0; SUCCEEDED(hr) && i < pageCount; ++i) {
        IPropertyPage* page = nullptr;
        hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page));
        if (FAILED(hr)) break;
        hr = page->SetPageSite(&site);
        if (SUCCEEDED(hr)) hr = page->SetObjects(objectCount, objects);
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        if (SUCCEEDED(hr)) hr = page->GetPageInfo(&info);
        // This page is not in the list yet, so it is let go here; LetGo below handles the ones
        // already added.
        if (FAILED(hr)) {
            page->SetPageSite(nullptr);
            page->Release();
            break;
        }
        f.pages.push_back(page);
        f.titles.emplace_back(info.pszTitle ? info.pszTitle : u"");
        f.sizes.push_back(info.size);
        // The strings of PROPPAGEINFO belong to the caller, so the title is copied before they are
        // freed. CoTaskMemFree accepts null.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
    }
    if (FAILED(hr)) {
        LetGo(f);
        return hr;
    }
    // The cast to LONG brings back negative positions passed as unsigned: 0xFFFFFFF6 becomes -10.
    POINT at{LONG(x), LONG(y)};
    if (owner) ClientToScreen(owner, &at);
    f.at = at;
    // titles[0] exists here, since there is at least one page and each of them succeeded.
    const std::u16string title = caption && *caption ? std::u16string(caption) : f.titles[0];
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    // The sizes and button places in the template are provisional; FrameProc sets the real ones
    // once it knows the page sizes.
    TemplateBuilder t(style, 200, 100, title);
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    t.Item(0x80, IDOK, child | BS_DEFPUSHBUTTON | WS_GROUP, 0, 0, 50, 14, u"OK");
    t.Item(0x80, IDCANCEL, child | BS_PUSHBUTTON, 0, 0, 50, 14, u"Cancel");
    t.Item(0x80, kPropertyFrameApply, child | BS_PUSHBUTTON, 0, 0, 50, 14, u"&Apply");
    const INT_PTR answer = DialogBoxIndirectParamSizedW(nullptr, t.Data(), t.Size(), owner, FrameProc, reinterpret_cast<LPARAM>(&f));
    LetGo(f);
    // IDOK and IDCANCEL both give S_OK; only a dialog that could not run gives a negative answer.
    return answer < 0 ? E_FAIL : S_OK;
}
