// The stretch plug-in's property pages on the headless display, made through the class registry
// from the filter's own page list and driven through the runtime's page adapter as a property
// frame drives them: the fields, trackbars and pad of the Settings page kept in step, every edit
// reaching ITimeStretch and the frame told the page is dirty, Apply and its range message, and
// the Advanced or engine page as the filter's algorithm set chooses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fxruntime/PlugIn.h"
#include "platform/com/PropertyPage.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "stretch/plugin/StretchFilter.h"
#include "tests/stretch/plugin/StretchTestSupport.h"

namespace {

using stretchtest::Made;

struct Site final : IPropertyPageSite {
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IPropertyPageSite) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        if (flags & PROPPAGESTATUS_DIRTY) ++dirty;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }
    ULONG refs = 0;
    int dirty = 0;
};

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

std::u16string Text(HWND window) {
    WCHAR text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

class StretchPages : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        MessageBoxClearLog();
        ASSERT_NO_FATAL_FAILURE(stretchtest::MakeStretch(&m));
        host = CreateWindowExW(0, u"static", u"Site", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        Close();
        if (host) DestroyWindow(host);
        Pump();
        DisplayResetInput();
    }
    // The filter's page list for its algorithm set: Settings first.
    std::vector<CLSID> Pages() {
        ISpecifyPropertyPages* specify = nullptr;
        CAUUID pages{};
        std::vector<CLSID> out;
        if (FAILED(m.filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)))) return out;
        if (SUCCEEDED(specify->GetPages(&pages)))
            for (ULONG i = 0; i < pages.cElems; ++i) out.push_back(pages.pElems[i]);
        CoTaskMemFree(pages.pElems);
        specify->Release();
        return out;
    }
    // The page of that class, its site set, the filter its object, active in the host.
    void Open(REFCLSID clsid) {
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page)),
                  S_OK);
        ASSERT_EQ(page->SetPageSite(&site), S_OK);
        IUnknown* object = m.filter;
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        const RECT r{0, 0, 400, 300};
        ASSERT_EQ(page->Activate(host, &r, FALSE), S_OK);
        dialog = GetWindow(host, GW_CHILD);
        ASSERT_NE(dialog, nullptr);
        Pump();
    }
    void Close() {
        if (!page) return;
        if (dialog && IsWindow(dialog)) page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
        page = nullptr;
        dialog = nullptr;
    }
    HWND Item(int id) { return GetDlgItem(dialog, id); }
    void Type(int id, const char16_t* text) {
        SetDlgItemTextW(dialog, id, text);
        Pump();
    }
    void Click(int id) {
        SendMessageW(Item(id), BM_CLICK, 0, 0);
        Pump();
    }
    int BarPosition(int id) { return int(SendMessageW(Item(id), TBM_GETPOS, 0, 0)); }
    double Time() {
        double v = 0;
        m.stretch->get_TimeRatio(&v);
        return v;
    }
    double Pitch() {
        double v = 0;
        m.stretch->get_PitchShift(&v);
        return v;
    }
    LONG Get(HRESULT (STDMETHODCALLTYPE ITimeStretch::*get)(LONG*)) {
        LONG v = -1;
        (m.stretch->*get)(&v);
        return v;
    }

    Made m;
    Site site;
    HWND host = nullptr, dialog = nullptr;
    IPropertyPage* page = nullptr;
};

// The adapter's answers around the Settings page: the title and the dialog's size before any
// window is shown, the states it refuses, and a page kept open while its field is out of range.
TEST_F(StretchPages, TheAdapterServesTheSettingsPageThroughItsStates) {
    const std::vector<CLSID> pages = Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0] == CLSID_StretchSettingsPage);
    EXPECT_TRUE(pages[1] == CLSID_StretchAdvancedPage) << "algorithm set 2";
    ASSERT_EQ(CoCreateInstance(pages[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page)),
              S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Settings");
    EXPECT_EQ(info.cb, 28u);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED) << "a site is held";
    IUnknown* objects[2] = {m.filter, m.filter};
    EXPECT_EQ(page->SetObjects(2, objects), E_UNEXPECTED);
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    const RECT r{0, 0, 400, 300};
    ASSERT_EQ(page->Activate(host, &r, FALSE), S_OK);
    EXPECT_EQ(page->Activate(host, &r, FALSE), E_UNEXPECTED) << "already active";
    dialog = GetWindow(host, GW_CHILD);
    ASSERT_NE(dialog, nullptr);
    // The dialog is 180 x 123 dialog units, as the page's size says.
    RECT units{0, 0, 180, 123};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(info.size.cx, units.right);
    EXPECT_EQ(info.size.cy, units.bottom);
    EXPECT_EQ(page->Show(SW_MINIMIZE), E_INVALIDARG);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // A time of 300% cannot be applied: the range message, and the page stays.
    Type(1008, u"300");
    EXPECT_EQ(Time(), 1.0) << "invalid text while typing is ignored";
    EXPECT_EQ(page->Apply(), E_FAIL);
    EXPECT_EQ(page->Deactivate(), E_FAIL);
    EXPECT_TRUE(IsWindow(dialog));
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Enter a value between 50% and 200%");
    EXPECT_EQ(boxes[0].type & (MB_TASKMODAL | MB_ICONINFORMATION), UINT(MB_TASKMODAL | MB_ICONINFORMATION));
    Type(1008, u"120");
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_DOUBLE_EQ(Time(), 1.2);
    dialog = nullptr;
}

// The time and pitch fields, their trackbars and the pad in step, whichever the user moves;
// each typed change reaches the filter at once and tells the frame the page is dirty.
TEST_F(StretchPages, SettingsFieldsTrackbarsAndPadMoveTogether) {
    ASSERT_NO_FATAL_FAILURE(Open(CLSID_StretchSettingsPage));
    HWND pad = Item(1012);
    ASSERT_NE(pad, nullptr);
    WCHAR cls[16] = {};
    GetClassNameW(pad, cls, 16);
    EXPECT_EQ(std::u16string(cls), u"XYCtl");
    EXPECT_EQ(Text(Item(1008)), u"100");
    EXPECT_EQ(Text(Item(1010)), u"0.00");

    Type(1008, u"150");
    EXPECT_DOUBLE_EQ(Time(), 1.5);
    EXPECT_EQ(BarPosition(1013), 50);
    EXPECT_EQ(site.dirty, 1);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    Type(1010, u"-1.5");
    EXPECT_DOUBLE_EQ(Pitch(), -1.5);
    EXPECT_EQ(BarPosition(1014), 7);
    EXPECT_EQ(site.dirty, 2);

    // The time trackbar to its left end by its Home key: 50%; the pitch one a line down: -1.40.
    SendMessageW(Item(1013), WM_KEYDOWN, VK_HOME, 0);
    Pump();
    EXPECT_EQ(BarPosition(1013), -100);
    EXPECT_EQ(Text(Item(1008)), u"50");
    EXPECT_DOUBLE_EQ(Time(), 0.5);
    SendMessageW(Item(1014), WM_KEYDOWN, VK_DOWN, 0);
    Pump();
    EXPECT_EQ(BarPosition(1014), 8);
    EXPECT_EQ(Text(Item(1010)), u"-1.60");
    EXPECT_DOUBLE_EQ(Pitch(), -1.6);

    // The pad: a press at its top right corner is 200% and +12 semitones; the fields and bars follow.
    RECT client{};
    GetClientRect(pad, &client);
    const int side = client.right - 2;
    EXPECT_EQ(client.bottom - 2, side);
    EXPECT_EQ(side % 10, 0);
    SendMessageW(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(side, 0));
    SendMessageW(pad, WM_LBUTTONUP, 0, MAKELPARAM(side, 0));
    Pump();
    EXPECT_DOUBLE_EQ(Time(), 2.0);
    EXPECT_DOUBLE_EQ(Pitch(), 12.0);
    EXPECT_EQ(Text(Item(1008)), u"200");
    EXPECT_EQ(Text(Item(1010)), u"12.00");
    EXPECT_EQ(BarPosition(1013), 100);
    EXPECT_EQ(BarPosition(1014), -60);

    // Apply writes the fields: three decimals are cut to two.
    Type(1010, u"1.234");
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_DOUBLE_EQ(Pitch(), 1.23);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

// Shift snaps a drag to the centre row, the centre column or the diagonal; Escape ends a drag
// with no further move; the marker is drawn where the position puts it.
TEST_F(StretchPages, ThePadSnapsWithShiftAndEscapeEndsTheDrag) {
    ASSERT_NO_FATAL_FAILURE(Open(CLSID_StretchSettingsPage));
    HWND pad = Item(1012);
    RECT client{};
    GetClientRect(pad, &client);
    const int side = client.right - 2;
    enum Snap { kRow, kColumn, kDiagonal };
    struct Case {
        const char* name;
        double fx, fy;  // the press, in shares of the side from the top left
        Snap snap;
    };
    const Case cases[] = {
        {"near the centre row", 0.9, 0.45, kRow},
        {"near the centre column", 0.45, 0.1, kColumn},
        {"near the diagonal", 0.25, 0.3, kDiagonal},
    };
    for (const Case& c : cases) {
        const int mx = int(c.fx * side), my = int(c.fy * side);
        SendMessageW(pad, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(mx, my));
        SendMessageW(pad, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(mx, my));
        Pump();
        // The pad's position, then the time and pitch it stands for.
        double x = 2.0 * mx / side - 1, y = 1 - 2.0 * my / side;
        if (c.snap == kRow) y = 0;
        if (c.snap == kColumn) x = 0;
        if (c.snap == kDiagonal) y = -x;
        EXPECT_NEAR(Time(), x < 0 ? (x + 2) / 2 : x + 1, 1e-12) << c.name;
        EXPECT_NEAR(Pitch(), std::round(y * 1200) * 0.01, 1e-12) << c.name;
    }

    // Escape during a drag: the move after it changes nothing.
    SendMessageW(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(side / 2, side / 2));
    const double time = Time(), pitch = Pitch();
    SendMessageW(pad, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(pad, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0, 0));
    Pump();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Time(), time);
    EXPECT_EQ(Pitch(), pitch);

    // The marker at the centre: its cross in RGB(0, 0, 127) five pixels right of it, the grid's
    // black centre line above the marker's square.
    const int cx = side / 2, cy = side - side / 2;
    InvalidateRect(pad, nullptr, TRUE);
    UpdateWindow(pad);
    Pump();
    EXPECT_EQ(DisplayGetPixel(pad, cx + 5, cy), RGB(0, 0, 127));
    EXPECT_EQ(DisplayGetPixel(pad, side / 2, 1), RGB(0, 0, 0));
}

// With the pitch-synchronous algorithm the duration cannot change: the time trackbar is hidden,
// its field disabled, the ratio held at 1 and the pad moves only up and down.
TEST_F(StretchPages, TheFormantPreservingAlgorithmHoldsTheTime) {
    ASSERT_EQ(m.stretch->put_TimeRatio(1.5), S_OK);
    ASSERT_EQ(m.stretch->put_Algorithm(1), S_OK);
    ASSERT_NO_FATAL_FAILURE(Open(CLSID_StretchSettingsPage));
    EXPECT_EQ(Time(), 1.0);
    EXPECT_FALSE(IsWindowVisible(Item(1013)));
    EXPECT_FALSE(IsWindowEnabled(Item(1008)));
    HWND pad = Item(1012);
    RECT client{};
    GetClientRect(pad, &client);
    const int side = client.right - 2;
    SendMessageW(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(side, side / 4));
    SendMessageW(pad, WM_LBUTTONUP, 0, MAKELPARAM(side, side / 4));
    Pump();
    EXPECT_EQ(Time(), 1.0);
    EXPECT_NEAR(Pitch(), std::round((1 - 2.0 * (side / 4) / side) * 1200) * 0.01, 1e-12);
}

// Algorithm set 2 lists the Advanced page: accuracy and algorithm by their buttons, each put at
// once and told to the frame; a changed duration keeps the set's algorithm and closes the choice.
TEST_F(StretchPages, TheAdvancedPageSetsQualityAndAlgorithm) {
    ASSERT_NO_FATAL_FAILURE(Open(Pages().at(1)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1003), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1005), UINT(BST_CHECKED));
    Click(1004);
    EXPECT_EQ(Get(&ITimeStretch::get_Quality), 1);
    Click(1006);
    EXPECT_EQ(Get(&ITimeStretch::get_Algorithm), 1);
    EXPECT_EQ(site.dirty, 2);
    Click(1005);
    EXPECT_EQ(Get(&ITimeStretch::get_Algorithm), 2) << "Normal is the set's algorithm";
    Click(1006);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Get(&ITimeStretch::get_Algorithm), 1);
    EXPECT_EQ(Get(&ITimeStretch::get_Quality), 1);
    Close();

    ASSERT_EQ(m.stretch->put_TimeRatio(1.25), S_OK);
    ASSERT_NO_FATAL_FAILURE(Open(CLSID_StretchAdvancedPage));
    EXPECT_EQ(Get(&ITimeStretch::get_Algorithm), 2);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1005), UINT(BST_CHECKED));
    EXPECT_FALSE(IsWindowEnabled(Item(1005)));
    EXPECT_FALSE(IsWindowEnabled(Item(1006)));
}

// Algorithm set 3 lists the engine page. With the engine made its list holds the six presets and
// code 206 selects the sixth; without it the preview entry is left out and 206 still selects
// "Best - ensemble". The list, the formant field and the algorithm buttons reach the filter.
TEST_F(StretchPages, TheEnginePageSetsTheEnginesQualityAndFormants) {
    // The splice algorithm first, so that the set's change makes no engine yet.
    ASSERT_EQ(m.stretch->put_Algorithm(0), S_OK);
    ASSERT_EQ(m.stretch->put_AlgorithmSet(3), S_OK);
    const std::vector<CLSID> pages = Pages();
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_TRUE(pages[1] == CLSID_StretchEnginePage);
    struct Case {
        LONG algorithm;
        LRESULT entries;
    };
    for (const Case& c : {Case{0, 5}, Case{3, 6}}) {
        ASSERT_EQ(m.stretch->put_Algorithm(c.algorithm), S_OK);
        ASSERT_EQ(Get(&ITimeStretch::get_Algorithm), c.algorithm);
        ASSERT_NO_FATAL_FAILURE(Open(pages[1]));
        HWND list = Item(1011);
        EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), c.entries) << c.algorithm;
        WCHAR text[96] = {};
        SendMessageW(list, CB_GETLBTEXT, WPARAM(SendMessageW(list, CB_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), u"Best - ensemble, polyphonic material") << c.algorithm;
        EXPECT_EQ(IsWindowEnabled(list) != FALSE, c.algorithm == 3) << c.algorithm;
        EXPECT_EQ(IsDlgButtonChecked(dialog, c.algorithm == 3 ? 1004 : 1003), UINT(BST_CHECKED)) << c.algorithm;
        Close();
    }

    ASSERT_EQ(m.stretch->put_Algorithm(3), S_OK);
    ASSERT_NO_FATAL_FAILURE(Open(pages[1]));
    HWND list = Item(1011);
    SendMessageW(list, CB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1011, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(Get(&ITimeStretch::get_EngineQuality), 202);
    Type(1018, u"1");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1018, EN_KILLFOCUS), reinterpret_cast<LPARAM>(Item(1018)));
    double formant = 0;
    m.stretch->get_FormantScale(&formant);
    EXPECT_DOUBLE_EQ(formant, 1.5);
    EXPECT_EQ(site.dirty, 1);
    Click(1003);
    EXPECT_EQ(Get(&ITimeStretch::get_Algorithm), 2);
    EXPECT_FALSE(IsWindowEnabled(list));
    Type(1018, u"-2");
    EXPECT_EQ(page->Apply(), S_OK);
    m.stretch->get_FormantScale(&formant);
    EXPECT_DOUBLE_EQ(formant, 0.5);
    EXPECT_EQ(Get(&ITimeStretch::get_Algorithm), 2);
}

}  // namespace
