// The main frame's toolbars (files, editing, the note inspector, windows; the checks follow the
// three plain ones): made and docked in table order (hidden ones hidden, a new row where a
// bar would reach the frame's edge), shown and hidden from the View menu, their layout kept at
// close in "ToolBars0.97" (read back by crudini) and "FloatingBars", and put back at the next start;
// damaged records leave the layout of creation. Every bar of the table, made here or not yet, finds
// its strip and image lists in the resource library.
#include "app/MainFrameBars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/ProjectEngineObjects.h"
#include "app/AutomationToolBar.h"
#include "app/MainFrame.h"
#include "app/TransportBar.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/DockBar.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Display.h"
#include "platform/user/Hook.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "platform/user/ResourceImage.h"
#include "ui/framework/bars/ToolbarResource.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MenuScript.h"
#include "tests/support/TempDir.h"

namespace {

constexpr UINT kFiles = 16443, kEdit = 16444, kWindows = 18060;
constexpr UINT kToggleFiles = 32946, kToggleEdit = 32945, kToggleWindows = 33285;

// A main frame of a chosen width.
class SizedMainFrame : public CMainFrame {
public:
    explicit SizedMainFrame(int width) : m_width(width) {}
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        if (!CMainFrame::PreCreateWindow(cs)) return FALSE;
        cs.x = 40;
        cs.y = 30;
        cs.cx = m_width;
        cs.cy = 500;
        return TRUE;
    }

private:
    int m_width;
};

class MainFrameBars : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        app = std::make_unique<CWinApp>(u"MainFrameBars");
        ini = dir.file("talvo.ini");
        app->SetProfileName(Utf8ToUtf16(ini).c_str());
    }
    void TearDown() override {
        if (frame && frame->m_hWnd) frame->DestroyWindow();
        app.reset();
        ResourceFrameworkTest::TearDown();
    }
    CMainFrame* Open(int width = 1200) {
        frame = new SizedMainFrame(width);
        app->m_pMainWnd = frame;
        EXPECT_TRUE(frame->LoadFrame(156, 0x00CF8000));
        frame->ShowWindow(SW_SHOWNA);
        frame->RecalcLayout();
        return frame;
    }
    void Close() {
        // The frame goes with its window.
        const HWND window = frame->m_hWnd;
        ::SendMessageW(window, WM_CLOSE, 0, 0);
        if (::IsWindow(window)) ::DestroyWindow(window);
        frame = nullptr;
        app->m_pMainWnd = nullptr;
    }
    CControlBar* Bar(UINT title) { return frame->GetBarByTitle(title); }
    // "top 0", "top 1" ...: the dock bar and the place among its bars; "float x,y"; "hidden".
    std::string Where(UINT title) {
        CControlBar* bar = Bar(title);
        if (!bar) return "absent";
        if (bar->IsFloating()) {
            RECT r;
            bar->m_pDockBar->GetParent()->GetWindowRect(&r);
            const bool shown = bar->m_pDockBar->GetParent()->IsWindowVisible() && (bar->GetStyle() & WS_VISIBLE);
            return std::string(shown ? "" : "hidden ") + "float " + std::to_string(r.left) + "," + std::to_string(r.top);
        }
        if (!bar->m_pDockBar) return "loose";
        const std::string side = bar->m_pDockBar == frame->GetDockBar(AFX_IDW_DOCKBAR_TOP)      ? "top"
                                 : bar->m_pDockBar == frame->GetDockBar(AFX_IDW_DOCKBAR_BOTTOM) ? "bottom"
                                                                                                 : "side";
        int place = 0;
        for (int i = 0; i < bar->m_pDockBar->GetDockedCount(); ++i) {
            CControlBar* docked = bar->m_pDockBar->GetDockedBar(i);
            if (docked == bar) break;
            if (docked) ++place;
        }
        return std::string((bar->GetStyle() & WS_VISIBLE) ? "" : "hidden ") + side + " " + std::to_string(place);
    }
    std::string Layout() { return Where(kFiles) + " | " + Where(kEdit) + " | " + Where(kWindows); }
    UINT MenuState(UINT command) {
        HMENU bar = ::GetMenu(frame->m_hWnd);
        HMENU view = nullptr;
        for (int i = 0; i < GetMenuItemCount(bar) && !view; ++i) {
            WCHAR text[32] = {};
            GetMenuStringW(bar, static_cast<UINT>(i), text, 32, MF_BYPOSITION);
            if (std::u16string(text) == u"&View") view = GetSubMenu(bar, i);
        }
        frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), 1);
        return GetMenuState(view, command, MF_BYCOMMAND);
    }
    // The check of a toggle of the View menu's transport toolbars, after the menu's own update.
    bool TransportToggleChecked(UINT command) {
        HMENU bar = ::GetMenu(frame->m_hWnd);
        for (int i = 0; i < GetMenuItemCount(bar); ++i) {
            WCHAR text[32] = {};
            GetMenuStringW(bar, static_cast<UINT>(i), text, 32, MF_BYPOSITION);
            if (std::u16string(text) != u"&View") continue;
            HMENU view = GetSubMenu(bar, i);
            for (int j = 0; j < GetMenuItemCount(view); ++j) {
                GetMenuStringW(view, static_cast<UINT>(j), text, 32, MF_BYPOSITION);
                if (std::u16string(text) != u"Tr&ansport Toolbars") continue;
                HMENU bars = GetSubMenu(view, j);
                frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(bars), j);
                const UINT state = GetMenuState(bars, command, MF_BYCOMMAND);
                EXPECT_NE(state, UINT(-1)) << command << " is not in the menu";
                return state != UINT(-1) && (state & MF_CHECKED);
            }
        }
        ADD_FAILURE() << "no transport toolbars menu";
        return false;
    }
    // What the bar answers its tip about a button, the mouse over that button.
    std::u16string TipOf(CFlatBar* bar, UINT command) {
        RECT r;
        bar->GetItemRect(bar->CommandToIndex(command), &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        bar->ClientToScreen(&p);
        DisplayMouseMove(p.x, p.y);
        talvotest::pumpMessages();
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = bar->GetToolTipWindow();
        info.hdr.idFrom = command;
        info.hdr.code = TTN_NEEDTEXTW;
        if (!info.hdr.hwndFrom) return u"(no tip window)";
        bar->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return info.lpszText ? std::u16string(info.lpszText) : std::u16string();
    }
    RECT Rect(CWnd* w) {
        RECT r;
        w->GetWindowRect(&r);
        return r;
    }

    talvotest::TempDir dir;
    std::string ini;
    std::unique_ptr<CWinApp> app;
    CMainFrame* frame = nullptr;
};

// The table's image lists are bitmaps of the resource library with a 23 x 22 picture for each
// button of the bar's strip (a bar given none, the note inspector, is left out).
TEST(MainFrameBarImages, EveryBarsImageListsHoldAPicturePerButton) {
    HMODULE module = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(module, nullptr);
    for (const MainBarRow& row : kMainBars) {
        if (!row.images[0]) continue;
        SCOPED_TRACE(row.resource);
        ToolbarResource strip;
        ASSERT_TRUE(ReadToolbarResource(module, row.resource, strip)) << "the bar's strip";
        const auto buttons = std::count_if(strip.commands.begin(), strip.commands.end(), [](UINT c) { return c != 0; });
        EXPECT_GT(buttons, 0);
        for (UINT id : row.images) {
            if (!id) continue;
            HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
            ASSERT_NE(bitmap, nullptr) << "image list " << id;
            BITMAP bm{};
            GetObjectW(bitmap, sizeof bm, &bm);
            EXPECT_EQ(bm.bmHeight, 22) << id;
            EXPECT_GE(bm.bmWidth, 23 * buttons) << id;
            DeleteObject(bitmap);
        }
    }
    FreeLibrary(module);
}

TEST_F(MainFrameBars, FirstStartDocksTheBarsInTableOrder) {
    Open();
    EXPECT_EQ("top 0 | top 1 | hidden top 12", Layout());
    // Buttons from the toolbar resources, the title as the window text.
    auto* files = frame->GetFlatBarByTitle(kFiles);
    ASSERT_NE(nullptr, files);
    EXPECT_EQ(3, files->GetCount());
    EXPECT_EQ(6, frame->GetFlatBarByTitle(kEdit)->GetCount());
    CString title;
    files->GetWindowText(title);
    EXPECT_EQ(CString(u"Files"), title);
    EXPECT_EQ(UINT(59400), UINT(files->GetDlgCtrlID()));
    // Beside each other in the first row.
    const RECT a = Rect(Bar(kFiles)), b = Rect(Bar(kEdit));
    EXPECT_EQ(a.top, b.top);
    EXPECT_LT(a.left, b.left);
    // The floating transport panel: made hidden, floating at (100, 100).
    EXPECT_EQ("hidden float 100,100", Where(kTransportBarTitle));
}

TEST_F(MainFrameBars, TheTransportPanelFloatsWithoutACaptionAndKeepsItsPlace) {
    Open();
    auto* panel = dynamic_cast<CTransportBar*>(Bar(kTransportBarTitle));
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(0u, panel->m_dwDockStyle) << "no edge takes it";
    CWnd* floating = panel->m_pDockBar->GetParent();
    EXPECT_EQ(0u, floating->GetStyle() & WS_CAPTION) << "dragged by its body, not a title bar";
    CString caption;
    panel->GetWindowText(caption);
    EXPECT_EQ(CString(u"Transport"), caption);
    ASSERT_FALSE(TransportToggleChecked(32968));
    frame->SendMessage(WM_COMMAND, 32968);
    EXPECT_EQ("float 100,100", Where(kTransportBarTitle));
    EXPECT_TRUE(TransportToggleChecked(32968));
    // Its frame just holds it.
    const RECT outer = Rect(floating), inner = Rect(panel);
    EXPECT_EQ(outer.right - outer.left, inner.right - inner.left);
    EXPECT_EQ(outer.bottom - outer.top, inner.bottom - inner.top);
    EXPECT_GT(inner.right - inner.left, 400);

    // Every button made at its place: a row from stop-and-rewind to auto punch (record two pixels
    // apart), pairs stacked where a button goes below the one before.
    const UINT row[] = {32798, 32799, 32797, 32909, 32796, 33549, 34087};
    for (size_t i = 1; i < std::size(row); ++i) {
        ASSERT_TRUE(panel->Button(row[i]) && panel->Button(row[i - 1])) << row[i];
        const RECT a = Rect(panel->Button(row[i - 1])), b = Rect(panel->Button(row[i]));
        EXPECT_EQ(a.right + (row[i] == 32796 ? 2 : 0), b.left) << row[i];
        EXPECT_EQ(a.top, b.top) << row[i];
        EXPECT_EQ(22, b.bottom - b.top) << row[i];
        EXPECT_EQ(row[i] == 32797 ? 32 : 23, b.right - b.left) << row[i];
    }
    for (auto [above, below] : {std::pair<UINT, UINT>{32901, 32976}, {32953, 33022}, {32893, 33149}}) {
        ASSERT_TRUE(panel->Button(above) && panel->Button(below)) << below;
        const RECT a = Rect(panel->Button(above)), b = Rect(panel->Button(below));
        EXPECT_EQ(a.left, b.left) << below;
        EXPECT_GE(b.top, a.bottom) << below;
    }
    for (UINT command : {33614u, 32822u}) EXPECT_TRUE(panel->Button(command)) << command;

    // Idle with nothing changing: after the first pass the panel touches no window.
    CWinThread* thread = AfxGetThread();
    ASSERT_NE(nullptr, thread);
    thread->OnIdle(0);
    const long touched = panel->Touches();
    EXPECT_GT(touched, 0) << "the first pass greys the fields of no project";
    for (int pass = 0; pass < 100; ++pass) thread->OnIdle(0);
    EXPECT_EQ(touched, panel->Touches());

    // Moved, closed and opened again: shown where it was left, floating still.
    floating->SetWindowPos(nullptr, 240, 180, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Close();
    {
        CAppRegKey key(kFloatingBarsKey, FALSE);
        LONG r[4] = {};
        EXPECT_EQ(16u, key.ReadBinary(u"Large Transport", r, sizeof r)) << "kept under its title, not its caption";
        EXPECT_EQ(240, r[0]);
        EXPECT_EQ(0u, key.GetBinarySize(u"Transport")) << "the hidden transport toolbar keeps no place";
    }
    Open();
    EXPECT_EQ("float 240,180", Where(kTransportBarTitle));
    EXPECT_EQ(0u, Bar(kTransportBarTitle)->m_pDockBar->GetParent()->GetStyle() & WS_CAPTION);
}

TEST_F(MainFrameBars, ABarThatWouldReachTheEdgeStartsARow) {
    const CSize files = [&] {
        Open();
        CSize s = frame->GetFlatBarByTitle(kFiles)->CalcFixedLayout(FALSE, TRUE);
        frame->DestroyWindow();  // nothing saved
        return s;
    }();
    // Too narrow for the second bar beside the first.
    Open(int(files.cx) + 60);
    auto rows = [&] {
        const RECT a = Rect(Bar(kFiles)), b = Rect(Bar(kEdit));
        EXPECT_GT(b.top, (a.top + a.bottom) / 2);  // rows overlap by their borders
        EXPECT_EQ(a.left, b.left);
    };
    rows();
    // The rows are kept with the layout, so a wider frame at the next start keeps them.
    Close();
    Open(1200);
    rows();
}

TEST_F(MainFrameBars, TheViewMenuShowsAndHidesTheBars) {
    Open();
    EXPECT_TRUE(MenuState(kToggleFiles) & MF_CHECKED);
    EXPECT_FALSE(MenuState(kToggleWindows) & MF_CHECKED);
    frame->SendMessage(WM_COMMAND, kToggleWindows);
    frame->SendMessage(WM_COMMAND, kToggleFiles);
    EXPECT_EQ("hidden top 0 | top 1 | top 12", Layout());
    EXPECT_FALSE(MenuState(kToggleFiles) & MF_CHECKED);
    EXPECT_TRUE(MenuState(kToggleWindows) & MF_CHECKED);

    // A floating bar hidden while outside every display comes back in the frame's middle.
    CControlBar* edit = Bar(kEdit);
    frame->FloatControlBar(edit, CPoint(-20000, -20000));
    frame->SendMessage(WM_COMMAND, kToggleEdit);
    EXPECT_EQ("hidden float -20000,-20000", Where(kEdit));
    frame->SendMessage(WM_COMMAND, kToggleEdit);
    const RECT main = Rect(frame), floating = Rect(edit->m_pDockBar->GetParent());
    RECT meet;
    EXPECT_TRUE(IntersectRect(&meet, &main, &floating));
    EXPECT_EQ((main.top + main.bottom) / 2, floating.top);
}

// The transport's bars of the table: each made with its title and its strip's buttons, shown at
// first as the table says, shown and hidden by its toggle in the View menu (whose check follows),
// and tipping each button with its command's prompt: the short text after the prompt's line break.
TEST_F(MainFrameBars, TheTransportBarsFollowTheirTogglesAndTipTheirPrompts) {
    HMODULE module = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(module, nullptr);
    Open();
    int checked = 0;
    for (int row = 0; row < kMainBarRows; ++row) {
        const MainBarRow& r = kMainBars[row];
        if (r.plain || row == kNoteInspectorRow) continue;
        SCOPED_TRACE(r.title);
        CFlatBar* bar = frame->GetFlatBarByTitle(r.title);
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->m_hWnd, nullptr);
        ToolbarResource strip;
        ASSERT_TRUE(ReadToolbarResource(module, r.resource, strip));
        // The strip's buttons in order; a bar's own controls sit in separators between them.
        std::vector<UINT> buttons, stripButtons;
        for (int i = 0; i < bar->GetCount(); ++i)
            if (bar->GetItemID(i)) buttons.push_back(bar->GetItemID(i));
        std::copy_if(strip.commands.begin(), strip.commands.end(), std::back_inserter(stripButtons), [](UINT c) { return c != 0; });
        EXPECT_EQ(buttons, stripButtons);
        const auto hidden = [&] { return Where(r.title).rfind("hidden ", 0) == 0; };
        EXPECT_EQ(hidden(), !r.shown) << Where(r.title);
        EXPECT_EQ(TransportToggleChecked(r.toggle), bool(r.shown));
        frame->SendMessage(WM_COMMAND, r.toggle);
        EXPECT_EQ(hidden(), bool(r.shown)) << Where(r.title);
        EXPECT_EQ(TransportToggleChecked(r.toggle), !r.shown);
        if (hidden()) frame->SendMessage(WM_COMMAND, r.toggle);
        ASSERT_FALSE(hidden());
        frame->RecalcLayout();
        for (UINT command : strip.commands) {
            if (!command) continue;
            CString prompt;
            ASSERT_TRUE(prompt.LoadString(command)) << command << " has no prompt";
            const int cut = prompt.Find(u'\n');
            ASSERT_GT(cut, 0) << command << " has no prompt before its tip";
            const std::u16string want(prompt.Mid(cut + 1).GetString());
            EXPECT_FALSE(want.empty()) << command;
            EXPECT_EQ(Utf16ToUtf8(TipOf(bar, command)), Utf16ToUtf8(want)) << command;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30) << "the bars' buttons were not all reached";
    FreeLibrary(module);
}

TEST_F(MainFrameBars, TheLayoutIsKeptAtCloseAndPutBack) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    Open();
    frame->SendMessage(WM_COMMAND, kToggleFiles);
    frame->SendMessage(WM_COMMAND, kToggleWindows);
    frame->FloatControlBar(Bar(kWindows), CPoint(300, 220));
    frame->ToggleBarWrapping();
    const std::string arranged = Layout();
    ASSERT_EQ("hidden top 0 | top 1 | float 300,220", arranged);
    const RECT floated = Rect(Bar(kWindows)->m_pDockBar->GetParent());
    Close();

    EXPECT_EQ("17", talvotest::CrudiniGet(ini, "ToolBars0.97", "Count")) << "every bar of the table and the transport panel";
    EXPECT_EQ("59400", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Id"));
    EXPECT_EQ("0", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Shown"));
    EXPECT_EQ("1", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar12", "Floating"));
    EXPECT_EQ("300", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar12", "Left"));
    {
        CAppRegKey root(nullptr, FALSE);
        EXPECT_EQ(1u, root.ReadDWord(u"WrapToolbars", 0));
        CAppRegKey key(kFloatingBarsKey, FALSE);
        LONG r[4] = {};
        ASSERT_EQ(16u, key.ReadBinary(u"Windows", r, sizeof r));
        EXPECT_EQ(floated.left, r[0]);
        EXPECT_EQ(floated.bottom, r[3]);
        EXPECT_EQ(0u, key.GetBinarySize(u"Edit"));
    }

    // The floating window moved by the user after the dock state was taken: "FloatingBars" wins.
    {
        CAppRegKey key(kFloatingBarsKey, TRUE);
        const LONG r[4] = {350, 260, 350 + (floated.right - floated.left), 260 + (floated.bottom - floated.top)};
        key.WriteBinary(u"Windows", r, sizeof r);
    }
    Open();
    EXPECT_TRUE(frame->IsWrappingToolbars());
    EXPECT_EQ("hidden top 0 | top 1 | float 350,260", Layout());

    // Hidden before closing: its floating place goes.
    frame->SendMessage(WM_COMMAND, kToggleWindows);
    Close();
    CAppRegKey key(kFloatingBarsKey, FALSE);
    EXPECT_EQ(0u, key.GetBinarySize(u"Windows"));
}

TEST_F(MainFrameBars, DamagedRecordsLeaveTheLayoutOfCreation) {
    struct Case {
        const char* name;
        const char* count;
        const char* id;
        std::vector<LONG> floating;  // the "Windows" bar's "FloatingBars" value
        const char* want;
    };
    const Case cases[] = {
        {"count not a number", "many", "59412", {}, "top 0 | top 1 | hidden top 12"},
        {"count too large", "100000", "59412", {}, "top 0 | top 1 | hidden top 12"},
        {"id out of range", "1", "70000", {}, "top 0 | top 1 | hidden top 12"},
        {"floating place of 12 bytes", "1", "59412", {500, 400, 600}, "top 0 | top 1 | float 300,220"},
        {"floating place off every display", "1", "59412", {-90000, -90000, -89900, -89980},
         "top 0 | top 1 | float 300,220"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->WriteProfileString(u"ToolBars0.97", u"Count", Utf8ToUtf16(c.count).c_str());
        app->WriteProfileString(u"ToolBars0.97-Bar0", u"Id", Utf8ToUtf16(c.id).c_str());
        app->WriteProfileInt(u"ToolBars0.97-Bar0", u"Shown", 1);
        app->WriteProfileInt(u"ToolBars0.97-Bar0", u"Floating", 1);
        app->WriteProfileInt(u"ToolBars0.97-Bar0", u"Left", 300);
        app->WriteProfileInt(u"ToolBars0.97-Bar0", u"Top", 220);
        {
            CAppRegKey root(nullptr, TRUE);
            root.DeleteSubTree(kFloatingBarsKey);
            CAppRegKey key(kFloatingBarsKey, TRUE);
            if (!c.floating.empty())
                key.WriteBinary(u"Windows", c.floating.data(), DWORD(c.floating.size() * sizeof(LONG)));
        }
        Open();
        EXPECT_EQ(c.want, Layout());
        frame->DestroyWindow();
        frame = nullptr;
    }
}

// With "DefaultToolBars" the saved layout is neither read at creation nor written at close;
// the wrapping flag still is, and the floating places of the last run are still applied.
TEST_F(MainFrameBars, DefaultToolBarsNeitherReadsNorWritesTheLayout) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    Open();
    frame->SendMessage(WM_COMMAND, kToggleFiles);
    Close();
    ASSERT_EQ("0", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Shown"));

    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    services.engineObjects = &engine;
    services.trackLink = &link;
    CStartupTrace trace;
    app.reset();
    auto program = std::make_unique<CFenwirthApp>(nullptr, &trace, nullptr, services);
    program->SetProfileName(Utf8ToUtf16(ini).c_str());
    program->m_defaultToolBars = TRUE;
    frame = new SizedMainFrame(1200);
    program->m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    frame->ShowWindow(SW_SHOWNA);
    frame->RecalcLayout();
    EXPECT_EQ("top 0 | top 1 | hidden top 12", Layout());
    frame->SendMessage(WM_COMMAND, kToggleWindows);
    frame->ToggleBarWrapping();
    const HWND window = frame->m_hWnd;
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    if (::IsWindow(window)) ::DestroyWindow(window);
    frame = nullptr;
    EXPECT_EQ("0", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Shown"));
    EXPECT_EQ("0", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar12", "Shown"));
    CAppRegKey root(nullptr, FALSE);
    EXPECT_EQ(1u, root.ReadDWord(u"WrapToolbars", 0));
    program->m_pMainWnd = nullptr;
}

}  // namespace

namespace {

// The customise dialog when it comes up: every box's state, then the Edit bar's box cleared and
// the wrapping box set, and OK.
struct SeenToolbarDlg {
    int activations = 0;
    int enabledBoxes = 0;
    std::u16string firstTitle;
} g_toolbarDlg;
HHOOK g_toolbarHook = nullptr;

LRESULT CALLBACK ChangeToolbarDlg(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE) {
        const HWND w = reinterpret_cast<HWND>(wp);
        if (GetDlgItem(w, 1200) && GetDlgItem(w, 1220)) {
            ++g_toolbarDlg.activations;
            for (int i = 0; i < 17; ++i) g_toolbarDlg.enabledBoxes += IsWindowEnabled(GetDlgItem(w, 1200 + i)) ? 1 : 0;
            WCHAR text[64] = {};
            GetWindowTextW(GetDlgItem(w, 1200), text, 64);
            g_toolbarDlg.firstTitle = text;
            CheckDlgButton(w, 1211, 0);  // the second plain bar ("Edit")
            CheckDlgButton(w, 1220, 1);
            PostMessageW(w, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(g_toolbarHook, code, wp, lp);
}

}  // namespace

TEST_F(MainFrameBars, TheBarMenuOpensOverBarsAndDockAreasOnly) {
    Open();
    // Over a bar: the menu's first popup, at the point, for the right button.
    RECT r = Rect(Bar(kEdit));
    const POINT onBar = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    MenuScriptClear();
    MenuScriptPick(kToggleFiles);
    frame->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(frame->m_hWnd), MAKELPARAM(onBar.x, onBar.y));
    talvotest::pumpMessages();
    EXPECT_EQ(0u, MenuScriptPending());
    EXPECT_EQ("hidden top 0 | top 1 | hidden top 12", Layout());
    // Over the MDI area: none.
    RECT client;
    ::GetWindowRect(frame->m_hWndMDIClient, &client);
    MenuScriptPick(kToggleFiles);
    frame->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(frame->m_hWnd),
                       MAKELPARAM((client.left + client.right) / 2, (client.top + client.bottom) / 2));
    talvotest::pumpMessages();
    EXPECT_EQ(1u, MenuScriptPending());
    MenuScriptClear();
    EXPECT_EQ("hidden top 0 | top 1 | hidden top 12", Layout());
}

// The automation bar comes with the frame, hidden at first, carries the automation switch of the
// tracks and a tool tip of its own, shows from its toggle, and goes with the frame, its tool tip
// leaving the set of live tool tips.
TEST_F(MainFrameBars, TheAutomationBarComesAndGoesWithTheFrame) {
    constexpr UINT kAutomation = 17077, kToggleAutomation = 33443, kTrackAutomationWrite = 33572;
    const int tipsBefore = COurToolTipCtrl::LiveCount();
    Open();
    auto* bar = dynamic_cast<CToolBarAutomation*>(Bar(kAutomation));
    ASSERT_NE(bar, nullptr) << "the frame has no automation bar";
    EXPECT_EQ(Where(kAutomation).rfind("hidden ", 0), 0u) << Where(kAutomation);
    ASSERT_GE(bar->CommandToIndex(kTrackAutomationWrite), 0) << "no automation switch on the bar";
    EXPECT_NE(bar->ToolTip().GetSafeHwnd(), nullptr) << "the bar's tool tip has no window";
    frame->SendMessage(WM_COMMAND, kToggleAutomation);
    EXPECT_EQ(Where(kAutomation).rfind("hidden ", 0), std::string::npos) << Where(kAutomation);
    // Without a project no track command can run.
    bar->OnUpdateCmdUI(frame, TRUE);
    EXPECT_FALSE(bar->IsButtonEnabled(kTrackAutomationWrite));
    Close();
    EXPECT_EQ(COurToolTipCtrl::LiveCount(), tipsBefore) << "a tool tip outlived its frame";
}

TEST_F(MainFrameBars, CustomizeChangesStayAfterARestart) {
    Open();
    g_toolbarDlg = {};
    g_toolbarHook = SetWindowsHookExW(WH_CBT, ChangeToolbarDlg, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_toolbarHook, nullptr);
    frame->SendMessage(WM_COMMAND, 33218);
    UnhookWindowsHookEx(g_toolbarHook);
    g_toolbarHook = nullptr;
    EXPECT_EQ(1, g_toolbarDlg.activations);
    // Only the bars the frame makes can be chosen: every bar of the table and the transport panel.
    EXPECT_EQ(17, g_toolbarDlg.enabledBoxes);
    EXPECT_EQ(u"Files", g_toolbarDlg.firstTitle);
    EXPECT_EQ("top 0 | hidden top 1 | hidden top 12", Layout());
    EXPECT_TRUE(frame->IsWrappingToolbars());
    Close();
    Open();
    EXPECT_EQ("top 0 | hidden top 1 | hidden top 12", Layout());
    EXPECT_TRUE(frame->IsWrappingToolbars());
}
