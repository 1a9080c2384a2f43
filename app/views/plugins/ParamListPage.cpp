/*
 * Shows an effect's parameters as rows on an OLE property page and keeps each slider, its text,
 * the plug-in and the automation in step. The host first hands over the object with SetObjects,
 * which reads the parameter descriptions; Activate then makes the window and one row per
 * description. A moved slider goes from the window's WM_HSCROLL through the page to its row, which
 * writes to the plug-in and then tells its connection. Automation values come the other way
 * through SetValue and, off the user-interface thread, are drawn by a deferred notification. The
 * connection deals in normalised values of 0 .. 1, the plug-in in its own units.
 */
#include "app/views/plugins/ParamListPage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "app/AppText.h"
#include "app/views/strips/controls/DeferredNotify.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/fx/EqFace.h"
#include "audio/fx/automation/MediaParamsCalls.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace paramlistpage {

// A hosted plug-in's parameters in the automation groups, as the console's value bars bind them.
constexpr GUID kPlugInParamCategory = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kPlugInParamType = {0xF12EFB40, 0x5389, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
constexpr UINT kPageTitleText = 18610;
// The built-in EQ's own face, which reads its values out.
constexpr IID kEqProxyFace = {0x8E1F6A33, 0x2B4C, 0x4D5E, {0x9F, 0x70, 0x41, 0xEB, 0x0A, 0x5C, 0x7D, 0x21}};
constexpr int32_t kTypeInt = 0, kTypeEnum = 3;
// A row: the name, the range, the slider and the value.
constexpr int kMargin = 8, kGap = 6, kRowHeight = 28, kNameWidth = 150, kRangeWidth = 130, kSliderWidth = 220,
              kValueWidth = 90, kTextHeight = 16, kSliderHeight = 24;
// The positions of a slider whose parameter has no natural step, and the limit for those that have
// one.
constexpr int kFineSteps = 1000;
// The slider of parameter i gets control id 2000 + i; the page finds its row by window handle, not
// by this id.
constexpr int kFirstSlider = 2000;

// The font is borrowed from the tool tips or from the system's stock, so nothing here deletes it.
HFONT PageFont() {
    HFONT shared = COurToolTipCtrl::GetSharedFont();
    return shared ? shared : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// For a child window the menu argument carries the control id, hence the cast to HMENU. Labels
// pass -1, as nothing looks them up.
HWND MakeChild(HWND parent, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (child) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(PageFont()), FALSE);
    return child;
}

// The 32 characters may be used to the last one with no terminating zero, so they are copied into
// 33 zeroed ones before CString looks for the end.
CString Label(const WCHAR (&text)[32]) {
    WCHAR copy[33] = {};
    std::copy(std::begin(text), std::end(text), copy);
    return CString(copy);
}

// A number as a musician reads it: whole numbers whole, the rest to two places.
CString Number(double v, BOOL whole) {
    CString text;
    // Within 1e-9 of a whole number counts as whole: 3.0 gives "3", 2.5 gives "2.50", and 2.7 with
    // whole set is rounded to "3".
    if (whole || std::fabs(v - std::round(v)) < 1e-9) text.Format(u"%d", int(std::lround(v)));
    else text.Format(u"%.2f", v);
    return text;
}

class CParamListPage;

// One parameter's row; the connection calls it from any thread, so what it shows is carried over
// to the user-interface thread.
class CParamRow final : public CStripWidgetAdvise, public IDeferredNotifyWidget {
public:
    CParamRow(CParamListPage* page, DWORD index, const AutoParamInfo& info) : m_page(page), m_index(index), m_info(info) {
        // A switch has positions 0 and 1. An int or enum gets one step per unit: a range of 0 ..
        // 12 gives 12 steps, and 0 .. 5000 is held to 1000. The lower bound of 1 keeps OnSlider
        // from dividing by zero when minimum and maximum are equal.
        m_steps = info.mpType == autoparam::kTypeBool ? 1
                : (info.mpType == kTypeInt || info.mpType == kTypeEnum)
                    ? std::clamp(int(std::lround(info.mpdMaxValue - info.mpdMinValue)), 1, kFineSteps)
                    : kFineSteps;
        m_registered = DeferredNotify().Register(this);
    }
    // The connection goes first, so that it no longer calls SetValue and asks for a notification
    // on a row that is being unregistered.
    ~CParamRow() {
        Disconnect();
        if (m_registered) DeferredNotify().Unregister(this);
    }
    // The connection and the deferred notifier are given this row's address, so a row must not be
    // copied; the page holds rows by unique_ptr, so they stay put when its vector grows.
    CParamRow(const CParamRow&) = delete;
    CParamRow& operator=(const CParamRow&) = delete;

    void Make(HWND parent, int top, IUnknown* params, IUnknown* eq, const ParamPageOwner& owner);
    // Does nothing without a connection, so it can be called twice. The widget is detached before
    // the reference is released, because someone else may still hold the connection and would
    // reach a dead row through it.
    void Disconnect() {
        if (!m_connection) return;
        m_connection->Disconnect(TRUE);
        m_connection->DetachWidget(FALSE);
        m_connection->Release();
        m_connection = nullptr;
    }
    HWND Slider() const { return m_slider; }
    // What the plug-in holds now (a preset brought it).
    void Reread(IUnknown* params) {
        float now = 0.0f;
        // When the plug-in cannot be read, the row goes on showing its former value.
        if (!params || FAILED(MpGetParam(params, m_index, &now))) return;
        m_shown.store(Normalised(now));
        Show(m_shown.load());
    }
    // The slider moved: the value to its parameter.
    void OnSlider(IUnknown* params);

    // CStripWidgetAdvise: values are the parameter's normalised 0 .. 1.
    HRESULT GetRange(double* minimum, double* maximum) override {
        if (!minimum || !maximum) return E_POINTER;
        *minimum = 0.0;
        *maximum = 1.0;
        return S_OK;
    }
    HRESULT SetValue(double value) override {
        // Stored before anything is drawn, so GetValue answers with it at once and a late delivery
        // draws the latest value, not the one that caused it.
        m_shown.store(value);
        // On the delivering thread the controls can be touched directly. From elsewhere the row
        // waits for OnDeferredNotify, because a SendMessage across threads would block the caller
        // until the window's thread answers.
        if (m_registered && DeferredNotify().IsDeliveryThread()) return OnDeferredNotify();
        const HRESULT hr = DeferredNotify().Notify(this);
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT GetValue(double* value) override {
        if (!value) return E_POINTER;
        *value = m_shown.load();
        return S_OK;
    }
    // The requests to record, gang, automate or punch are accepted and change nothing in the row.
    HRESULT EnableRecord(BOOL) override { return S_OK; }
    HRESULT SetGang(const void*) override { return S_OK; }
    BOOL IsContinuous() override { return m_info.mpType != autoparam::kTypeBool; }
    HRESULT EnableAutomation(BOOL) override { return S_OK; }
    HRESULT OnDeferredNotify() override {
        Show(m_shown.load());
        return S_OK;
    }
    HRESULT OnConnectionUnadvised(IParamConnection*) override { return S_OK; }
    HRESULT OnConnectionAdvised(IParamConnection*) override { return S_OK; }
    HRESULT SetPunched(BOOL) override { return S_OK; }
    HRESULT SetConnectionMode(LONG) override { return S_OK; }

private:
    // The inverse of Normalised inside the range: with -12 .. 12, 0.75 becomes -12 + 0.75 * 24 =
    // 6.
    double Denormalised(double v) const { return m_info.mpdMinValue + v * (double(m_info.mpdMaxValue) - m_info.mpdMinValue); }
    // With -12 .. 12, a value of 6 becomes 18 / 24 = 0.75. Values outside are held to the ends,
    // and an empty or reversed range gives 0 instead of a division by zero.
    double Normalised(double value) const {
        const double span = double(m_info.mpdMaxValue) - m_info.mpdMinValue;
        return span > 0 ? std::clamp((value - m_info.mpdMinValue) / span, 0.0, 1.0) : 0.0;
    }
    void Show(double v) {
        // TBM_SETPOS moves the thumb without sending WM_HSCROLL, so a value shown here does not
        // come back through OnSlider. With 12 steps, 0.25 lands on position 3.
        if (m_slider) SendMessageW(m_slider, TBM_SETPOS, TRUE, LPARAM(std::lround(v * m_steps)));
        ShowText(v);
    }
    // The built-in EQ reads its normalised values out itself ("6.0dB", "1.00K").
    BOOL OwnText(double v, CString* text) const {
        std::u16string own;
        // FALSE sends the caller to its own formatting: the plug-in is not the EQ, or its face
        // could not read the value out.
        if (!m_eq || FAILED(eqface::Format(m_eq, m_index, float(v), &own))) return FALSE;
        *text = CString(own.c_str());
        return TRUE;
    }
    void ShowText(double v) {
        if (!m_value) return;
        CString own;
        if (OwnText(v, &own)) {
            SetWindowTextW(m_value, own.GetString());
            return;
        }
        CString text = Number(Denormalised(v), m_info.mpType != autoparam::kTypeFloat);
        const CString unit = Label(m_info.szUnitText);
        if (!unit.IsEmpty()) text += CString(u" ") + unit;
        SetWindowTextW(m_value, text.GetString());
    }

    CParamListPage* m_page;
    IUnknown* m_eq = nullptr;  // the page's: the built-in EQ's own face, when the plug-in is it
    DWORD m_index;
    AutoParamInfo m_info;
    int m_steps = kFineSteps;
    HWND m_name = nullptr, m_range = nullptr, m_slider = nullptr, m_value = nullptr;
    CWidgetParamConnection* m_connection = nullptr;
    // Normalised; atomic because SetValue may store it on another thread while the user-interface
    // thread reads it.
    std::atomic<double> m_shown{0.0};
    BOOL m_registered = FALSE;
};

// The page's window: the rows' controls and their scroll messages.
class CParamListWnd final : public CWnd {
public:
    explicit CParamListWnd(CParamListPage* page) : m_page(page) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CParamListPage* m_page;
};

// A COM object that deletes itself at its last Release. It has a window only between Activate and
// Deactivate, and Show and Move fail outside that time. The count is a plain integer, so
// references must be taken and given back on one thread.
class CParamListPage final : public IPropertyPage {
public:
    // The owner is copied, so the page needs its own reference to the document. The destructor
    // gives it back only after Close, since the rows' connections were made with that document.
    explicit CParamListPage(const ParamPageOwner& owner) : m_owner(owner) {
        if (m_owner.automationDoc) m_owner.automationDoc->AddRef();
    }
    ~CParamListPage() {
        Close();
        if (m_owner.automationDoc) m_owner.automationDoc->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
            *object = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        // Kept without a reference, so the host has to set null or another site before this one
        // goes away.
        m_site = site;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        if (count && !objects) return E_POINTER;
        // The old object is dropped before the new one is looked at, so a count of zero is how a
        // host makes the page let go.
        m_params.Reset();
        m_eq.Reset();
        m_infos.clear();
        if (count == 0) return S_OK;
        // This face is optional: without it m_eq stays null and the rows format their numbers
        // themselves.
        if (objects[0] && FAILED(objects[0]->QueryInterface(kEqProxyFace, reinterpret_cast<void**>(&m_eq)))) m_eq.Reset();
        DWORD n = 0;
        // A plug-in that lists no parameters is refused like one without the interface. m_params
        // is then null, which makes Activate refuse too.
        if (FAILED(MpQueryParams(objects[0], &m_params)) || !m_params || FAILED(MpGetParamCount(m_params.Get(), &n)) || n == 0) {
            m_params.Reset();
            return E_NOINTERFACE;
        }
        for (DWORD i = 0; i < n; ++i) {
            AutoParamInfo info{};
            if (FAILED(MpGetParamInfo(m_params.Get(), i, &info))) return E_FAIL;
            // Pushed in order, so a place in m_infos is the parameter's index, and Activate passes
            // it to the row as such.
            m_infos.push_back(info);
        }
        // A page that shows rows already shows them anew (a preset brought other values).
        if (m_wnd && m_wnd->m_hWnd) Refresh();
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        const CString title = LoadAppText(kPageTitleText);
        const size_t chars = size_t(title.GetLength());
        // The host frees the title with CoTaskMemFree, so it has to come from the task allocator;
        // the extra character is the terminator.
        info->pszTitle = static_cast<WCHAR*>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
        if (!info->pszTitle) return E_OUTOFMEMORY;
        std::copy(title.GetString(), title.GetString() + chars, info->pszTitle);
        info->pszTitle[chars] = 0;
        // Room for one row at least, even before SetObjects. The width comes to 16 + 590 + 18 =
        // 624, and four rows are 16 + 4 * 28 = 128 high.
        const int rows = std::max<int>(1, int(m_infos.size()));
        info->size = SIZE{2 * kMargin + kNameWidth + kRangeWidth + kSliderWidth + kValueWidth + 3 * kGap,
                          2 * kMargin + rows * kRowHeight};
        info->pszDocString = info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        if (m_wnd) return E_UNEXPECTED;
        if (!m_params) return E_UNEXPECTED;
        m_wnd = std::make_unique<CParamListWnd>(this);
        // Made without WS_VISIBLE, so nothing is seen before Show. WS_EX_CONTROLPARENT lets the
        // host dialog's Tab key step into the sliders.
        if (!m_wnd->CreateEx(WS_EX_CONTROLPARENT, nullptr, u"", WS_CHILD | WS_CLIPCHILDREN | WS_TABSTOP, rect->left, rect->top,
                             rect->right - rect->left, rect->bottom - rect->top, parent, nullptr)) {
            m_wnd.reset();
            return E_OUTOFMEMORY;
        }
        for (size_t i = 0; i < m_infos.size(); ++i) {
            m_rows.push_back(std::make_unique<CParamRow>(this, DWORD(i), m_infos[i]));
            m_rows.back()->Make(m_wnd->m_hWnd, kMargin + int(i) * kRowHeight, m_params.Get(), m_eq.Get(), m_owner);
        }
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        if (!m_wnd) return E_UNEXPECTED;
        Close();
        return S_OK;
    }
    STDMETHODIMP Show(UINT command) override {
        if (!m_wnd || !m_wnd->m_hWnd) return E_UNEXPECTED;
        ::ShowWindow(m_wnd->m_hWnd, int(command));
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (!m_wnd || !m_wnd->m_hWnd) return E_UNEXPECTED;
        ::MoveWindow(m_wnd->m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    // Every change is the plug-in's at once: nothing waits for Apply.
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

    void OnScroll(HWND slider) {
        for (auto& row : m_rows)
            if (row->Slider() == slider) {
                row->OnSlider(m_params.Get());
                if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
                return;
            }
    }

private:
    void Close() {
        // The rows go before the window: their destructors cut the connections, so no late value
        // is sent to a slider already destroyed. With nothing open this does nothing, which the
        // page's destructor relies on.
        m_rows.clear();
        if (m_wnd && m_wnd->m_hWnd) m_wnd->DestroyWindow();
        m_wnd.reset();
    }
    void Refresh() {
        for (auto& row : m_rows) row->Reread(m_params.Get());
    }

    ParamPageOwner m_owner;
    IPropertyPageSite* m_site = nullptr;
    ComPtr<IUnknown> m_params, m_eq;
    std::vector<AutoParamInfo> m_infos;
    std::unique_ptr<CParamListWnd> m_wnd;
    std::vector<std::unique_ptr<CParamRow>> m_rows;
    ULONG m_refs = 1;
};

void CParamRow::Make(HWND parent, int top, IUnknown* params, IUnknown* eq, const ParamPageOwner& owner) {
    int x = kMargin;
    // Centres the text on the slider: (24 - 16) / 2 = 4 below the row's top.
    const int textTop = top + (kSliderHeight - kTextHeight) / 2;
    const CString name = Label(m_info.szLabel), unit = Label(m_info.szUnitText);
    m_name = MakeChild(parent, u"STATIC", name.GetString(), SS_LEFT | SS_NOPREFIX, x, textTop, kNameWidth, kTextHeight, -1);
    x += kNameWidth + kGap;
    const BOOL whole = m_info.mpType != autoparam::kTypeFloat;
    // Set before the range is put together, because OwnText reads it.
    m_eq = eq;
    CString range, low, high;
    // Both ends have to come from the EQ; if either fails, both are written as plain numbers, so
    // one range never mixes the two styles.
    if (OwnText(0.0, &low) && OwnText(1.0, &high)) {
        range = low + u" .. " + high;
    } else {
        range = Number(m_info.mpdMinValue, whole) + u" .. " + Number(m_info.mpdMaxValue, whole);
        if (!unit.IsEmpty()) range += CString(u" ") + unit;
    }
    m_range = MakeChild(parent, u"STATIC", range.GetString(), SS_LEFT | SS_NOPREFIX, x, textTop, kRangeWidth, kTextHeight, -1);
    x += kRangeWidth + kGap;
    // The slider carries the parameter's name for whoever reads the window by its text.
    m_slider = MakeChild(parent, TRACKBAR_CLASSW, name.GetString(), WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, x, top,
                         kSliderWidth, kSliderHeight, kFirstSlider + int(m_index));
    SendMessageW(m_slider, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(m_slider, TBM_SETRANGEMAX, FALSE, m_steps);
    // An arrow key moves a hundredth of the range and a page key a tenth: 10 and 100 of 1000
    // steps. With 12 steps the divisions give 0 and 1, and the minimum of 1 keeps the arrow keys
    // working.
    SendMessageW(m_slider, TBM_SETLINESIZE, 0, std::max(1, m_steps / 100));
    SendMessageW(m_slider, TBM_SETPAGESIZE, 0, std::max(1, m_steps / 10));
    x += kSliderWidth + kGap;
    m_value = MakeChild(parent, u"STATIC", u"", SS_LEFT | SS_NOPREFIX, x, textTop, kValueWidth, kTextHeight, -1);

    // The neutral value is shown when there is no parameter object to ask.
    float now = m_info.mpdNeutralValue;
    if (params) MpGetParam(params, m_index, &now);
    m_shown.store(Normalised(now));
    Show(m_shown.load());
    // With a null container m_connection stays null and OnSlider sets the plug-in alone. The
    // controls and m_shown are ready by now, since the connection is given this row as its widget.
    if (owner.automationDoc && owner.container != GUID_NULL) {
        CWidgetParamConnection* c = nullptr;
        if (SUCCEEDED(CreateWidgetParamConnection(u"", Normalised(m_info.mpdNeutralValue), &GUID_WidgetConnection, &owner.container,
                                                  owner.containerNumber, &owner.instanceId, &kPlugInParamCategory,
                                                  &owner.classId, &kPlugInParamType, m_index, this, owner.automationDoc, &c)) &&
            c) {
            m_connection = c;
            // The group's value, where it has one, is what the engine plays.
            if (SUCCEEDED(c->BindToConnectionGroup())) c->RefreshWidget();
        }
    }
}

void CParamRow::OnSlider(IUnknown* params) {
    const LRESULT pos = SendMessageW(m_slider, TBM_GETPOS, 0, 0);
    // Position 3 of 12 steps is 0.25. Only the text is redrawn after this, as the thumb is already
    // where the user put it.
    const double v = std::clamp(double(pos) / m_steps, 0.0, 1.0);
    m_shown.store(v);
    ShowText(v);
    // The plug-in holds the value itself (its saved state is what a save writes) and the group
    // hears it, so the engine and the value bars follow.
    if (params) MpSetParam(params, m_index, float(Denormalised(v)));
    if (m_connection) m_connection->NotifyValue(v, FALSE);
}

LRESULT CParamListWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A trackbar sends its own handle in lParam; zero would mean the window's own scroll bar,
    // which is left to the base class.
    if (message == WM_HSCROLL && lParam) {
        m_page->OnScroll(reinterpret_cast<HWND>(lParam));
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace paramlistpage

using paramlistpage::CParamListPage;

// Asks what SetObjects asks before it reads the descriptions, without making a page; a null
// plug-in gives FALSE.
BOOL HasListedParams(IUnknown* plugIn) {
    ComPtr<IUnknown> params;
    DWORD n = 0;
    return plugIn && SUCCEEDED(MpQueryParams(plugIn, &params)) && params && SUCCEEDED(MpGetParamCount(params.Get(), &n)) && n > 0;
}

// The caller's reference is the count of 1 a page starts with, so there is no AddRef here.
IPropertyPage* CreateParamListPage(const ParamPageOwner& owner) { return new CParamListPage(owner); }
