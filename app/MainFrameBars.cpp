#include "app/MainFrameBars.h"

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/AutomationToolBar.h"
#include "app/ScreenColorTable.h"
#include "app/TimeFieldsToolBars.h"
#include "app/TransportComboBars.h"
#include "app/TransportBar.h"
#include "app/StepRecordBar.h"
#include "app/documents/FenwirthDoc.h"
#include "app/StripToolBar.h"
#include "app/views/pianoroll/NoteInspectorToolBar.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/DockBar.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Registry.h"
#include "platform/user/Window.h"
#include "ui/framework/bars/BarState.h"
#include "ui/framework/bars/OurDockBar.h"
#include "ui/framework/bars/ScreenColors.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

// The transport's bars start hidden for now (the View menu's Transport Toolbars shows them): the
// program tests still find windows by parts of their names, which the bars' times and tempo hold,
// and lay views out in the client area the plain bars leave.
const MainBarRow kMainBars[kMainBarRows] = {
    {59400, 156, TRUE, 16443, TRUE, 0, {820, 1097, 1095, 820, 1096}, 32946, TRUE},
    {59401, 392, FALSE, 16447, FALSE, 1, {823, 1129, 1127, 823, 1128}, 33024, FALSE},
    {59402, 390, FALSE, 16449, FALSE, 1, {812, 1113, 1110, 1111, 1112}, 33023, FALSE},
    {59403, 364, FALSE, 16450, FALSE, 1, {826, 1133, 1130, 1131, 1132}, 32974, FALSE},
    {59404, 194, TRUE, 16444, TRUE, 0, {808, 1093, 1094, 808, 1092}, 32945, TRUE},
    {59405, 976, FALSE, 18422, TRUE, 1, {0, 0, 0, 0, 0}, 33816, FALSE},
    {59406, 2473, TRUE, 17989, FALSE, 0, {2475, 2477, 2479, 2480, 2476}, 34192, FALSE},
    {59407, 356, FALSE, 16448, FALSE, 1, {816, 1115, 1116, 816, 1114}, 32973, FALSE},
    {59408, 395, FALSE, 16452, FALSE, 1, {821, 1090, 1134, 821, 1091}, 33025, FALSE},
    {59409, 161, TRUE, 16445, FALSE, 0, {822, 1137, 1138, 1139, 1140}, 32944, FALSE},
    {59410, 360, FALSE, 16451, FALSE, 1, {824, 1126, 1122, 1123, 1125}, 32975, FALSE},
    {59411, 553, FALSE, 16952, FALSE, 1, {827, 1100, 1101, 1098, 1099}, 33150, FALSE},
    {59412, 603, TRUE, 18060, FALSE, 0, {1119, 1121, 1117, 1118, 1120}, 33285, TRUE},
    {59413, 688, FALSE, 17077, FALSE, 1, {809, 1105, 1102, 1103, 1104}, 33443, FALSE},
    {59414, 389, FALSE, 16446, FALSE, 1, {825, 1141, 1142, 1143, 1144}, 33011, FALSE},
    {59415, 924, FALSE, 17521, FALSE, 1, {1107, 1109, 1106, 0, 1108}, 32959, FALSE},
};

int FindMainBarByToggle(UINT command) {
    for (int row = 0; row < kMainBarRows; ++row)
        if (kMainBars[row].toggle == command) return row;
    return -1;
}

namespace {

BOOL DefaultToolBarsAsked() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app && app->m_defaultToolBars;
}

// The mini frame a floating bar sits in, or null.
CWnd* FloatingFrameOf(CControlBar* bar) {
    if (!bar || !bar->IsFloating() || !bar->m_pDockBar) return nullptr;
    CWnd* frame = bar->m_pDockBar->GetParent();
    return frame && frame->m_hWnd ? frame : nullptr;
}

BOOL IsBarShown(CControlBar* bar) {
    if (!(bar->GetStyle() & WS_VISIBLE)) return FALSE;
    CWnd* floating = FloatingFrameOf(bar);
    return !floating || floating->IsWindowVisible();
}

// Floating places are kept under the title string's text (the transport panel's caption is
// not its title).
CString TitleText(UINT id) {
    CString title;
    title.LoadString(id);
    return title;
}

RECT VirtualScreen() {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

BOOL MeetsAWorkArea(const RECT& r) {
    HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT meet;
    return monitor && GetMonitorInfoW(monitor, &info) && IntersectRect(&meet, &r, &info.rcWork);
}

}  // namespace

BOOL CMainFrame::IsBarVisible(CControlBar* bar) { return bar && bar->m_hWnd && IsBarShown(bar); }

namespace {
BOOL CALLBACK ApplyToolTipStyle(HWND window, LPARAM on) {
    if (auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(window))) {
        const DWORD style = bar->GetBarStyle();
        bar->SetBarStyle(on ? (style | CBRS_TOOLTIPS) : (style & ~DWORD(CBRS_TOOLTIPS)));
    }
    return TRUE;
}
}  // namespace

void CMainFrame::ApplyToolTipsToBars() {
    CWinApp* app = AfxGetApp();
    if (app) app->BeginWaitCursor();
    ::EnumChildWindows(m_hWnd, ApplyToolTipStyle, COurToolTipCtrl::AreToolTipsEnabled() ? 1 : 0);
    // Floating bars sit in frames of their own.
    for (auto& [title, bar] : m_barsByTitle)
        if (bar && bar->m_hWnd && bar->IsFloating()) ApplyToolTipStyle(bar->m_hWnd, COurToolTipCtrl::AreToolTipsEnabled() ? 1 : 0);
    if (app) app->EndWaitCursor();
}

// The program's colour table is not there yet.
IScreenColors& CMainFrame::ScreenColors() const {
    static const bool loaded = (ProgramScreenColors().Load(), true);
    (void)loaded;
    return ProgramScreenColors();
}

void CMainFrame::ApplyScreenColors() {
    for (int row = 0; row < kMainBarRows; ++row)
        if (CFlatBar* bar = TableBar(row); bar && bar->m_hWnd) bar->SetBackgroundColor(ScreenColors().GetScreenColor(kToolbarFaceColor));
    if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

CControlBar* CMainFrame::GetBarByTitle(UINT title) const {
    auto it = m_barsByTitle.find(title);
    return it == m_barsByTitle.end() ? nullptr : it->second;
}

CFlatBar* CMainFrame::GetFlatBarByTitle(UINT title) const {
    auto it = m_flatBarsByTitle.find(title);
    return it == m_flatBarsByTitle.end() ? nullptr : it->second;
}

CFlatBar* CMainFrame::TableBar(int row) {
    if (row == kAutomationBarRow) return m_automationBar.get();
    if (row == kNoteInspectorRow) {
        if (!m_noteInspector) m_noteInspector = std::make_unique<CNoteInspectorToolBar>();
        return m_noteInspector.get();
    }
    for (size_t i = 0; i < std::size(kPlainBarRows); ++i)
        if (kPlainBarRows[i] == row) return &m_plainBars[i];
    if (row < 0 || row >= kMainBarRows) return nullptr;
    // The transport's bars: the frame loads the strips of the sizable ones, the others their own.
    std::unique_ptr<CFlatBar>& made = m_transportBars[row];
    if (!made) {
        if (kMainBars[row].loads) made = std::make_unique<CFlatBar>();
        else if (kMainBars[row].resource == CToolBarLoop::kToolbarResource) made = std::make_unique<CToolBarLoop>();
        else if (kMainBars[row].resource == CToolBarRecord::kToolbarResource) made = std::make_unique<CToolBarRecord>();
        else if (kMainBars[row].resource == CToolBarTempo::kToolbarResource) made = std::make_unique<CToolBarTempo>();
        else if (kMainBars[row].resource == CToolBarSelect::kToolbarResource) made = std::make_unique<CToolBarSelect>();
        else if (kMainBars[row].resource == CToolBarNow::kToolbarResource) made = std::make_unique<CToolBarNow>();
        else if (kMainBars[row].resource == CToolBarMarkers::kToolbarResource) made = std::make_unique<CToolBarMarkers>();
        else if (kMainBars[row].resource == CToolBarSync::kToolbarResource) made = std::make_unique<CToolBarSync>();
        else if (kMainBars[row].resource == CToolBarMetronome::kToolbarResource)
            made = std::make_unique<CToolBarMetronome>();
        else if (kMainBars[row].resource == CToolBarControlSurface::kToolbarResource)
            made = std::make_unique<CToolBarControlSurface>();
        else made = std::make_unique<CStripToolBar>(kMainBars[row].resource);
    }
    return made.get();
}

BOOL CMainFrame::CreateToolBars() {
    {
        CAppRegKey key(nullptr, FALSE);
        m_wrapToolbars = key.ReadDWord(kWrapToolbarsValue, 0) != 0;
    }
    SetToolbarWrapping(m_wrapToolbars);
    for (int row = 0; row < kMainBarRows; ++row) {
        CFlatBar* bar = TableBar(row);
        if (!bar) continue;
        const MainBarRow& r = kMainBars[row];
        if (!bar->Create(this, WS_CHILD | CBRS_ALIGN_TOP, r.childId)) return FALSE;
        bar->SetFlat(TRUE);
        bar->SetBackgroundColor(ScreenColors().GetScreenColor(kToolbarFaceColor));
        bar->LoadSharedBackground();
        if (r.loads && !bar->LoadToolBar(r.resource)) return FALSE;
        CString title;
        title.LoadString(r.title);
        bar->SetWindowText(title);
        if (r.docking == 0) {
            bar->SetBarStyle(bar->GetBarStyle() | CBRS_SIZE_DYNAMIC);
            bar->EnableDocking(CBRS_ALIGN_ANY);
        } else {
            bar->SetBarStyle(bar->GetBarStyle() | CBRS_ALIGN_TOP);
            bar->EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
        }
        if (r.images[0]) bar->SetImageBitmaps(r.images[0], r.images[1], r.images[2], r.images[3], r.images[4]);
    }
    if (!CreateTransportPanel()) return FALSE;
    if (!EnableOurDocking(this, CBRS_ALIGN_ANY, ScreenColors())) return FALSE;
    DockTableBars();
    // Hidden, floating at (100, 100) until the saved layout says otherwise.
    if (!m_transportPanel->FloatIn(this, POINT{100, 100})) return FALSE;
    ShowBar(m_transportPanel.get(), FALSE);
    if (!DefaultToolBarsAsked()) {
        CBarState state;
        if (CWinApp* app = AfxGetApp(); app && state.Load(*app, kToolBarsProfile)) state.Apply(this, TableBars());
    }
    // A record that docks the transport panel is not followed: it only floats.
    if (!m_transportPanel->IsFloating()) {
        if (m_transportPanel->m_pDockBar) m_transportPanel->m_pDockBar->RemoveControlBar(m_transportPanel.get());
        m_transportPanel->FloatIn(this, POINT{100, 100});
        ShowBar(m_transportPanel.get(), FALSE);
    }
    m_barsByTitle.clear();
    m_flatBarsByTitle.clear();
    for (int row = 0; row < kMainBarRows; ++row)
        if (CFlatBar* bar = TableBar(row)) {
            m_barsByTitle[kMainBars[row].title] = bar;
            m_flatBarsByTitle[kMainBars[row].title] = bar;
        }
    m_barsByTitle[kTransportBarTitle] = m_transportPanel.get();
    RestoreFloatingBars();
    m_transportPanel->OnFloat();
    ApplyToolTipsToBars();
    return TRUE;
}

std::vector<CControlBar*> CMainFrame::TableBars() {
    std::vector<CControlBar*> bars;
    for (int row = 0; row < kMainBarRows; ++row)
        if (CFlatBar* bar = TableBar(row)) bars.push_back(bar);
    if (m_transportPanel && m_transportPanel->m_hWnd) bars.push_back(m_transportPanel.get());
    return bars;
}

BOOL CMainFrame::CreateTransportPanel() {
    if (!m_transportPanel) m_transportPanel = std::make_unique<CTransportBar>();
    if (!m_transportPanel->Create(this, CBRS_ALIGN_TOP, CTransportBar::kBarId)) return FALSE;
    m_transportPanel->EnableFloatingOnly();
    return TRUE;
}

void CMainFrame::OnToggleTransportPanel() {
    if (m_transportPanel) ToggleControlBar(m_transportPanel.get());
}

void CMainFrame::OnUpdateToggleTransportPanel(CCmdUI* ui) {
    ui->SetCheck(m_transportPanel && m_transportPanel->m_hWnd && IsBarShown(m_transportPanel.get()));
}

// The step record bar is made the first time it is asked for: a hidden window made with the
// others would take a place in the cascade of new windows, and a window manager would take it on
// before the main window was shown.
BOOL CMainFrame::MakeStepRecordBar() {
    if (m_stepRecordBar && m_stepRecordBar->m_hWnd) return TRUE;
    auto bar = std::make_unique<CStepRecordBar>();
    if (!bar->Create(this, CBRS_ALIGN_TOP, CStepRecordBar::kBarId)) return FALSE;
    if (!bar->FloatIn(this, POINT{160, 160})) {
        bar->DestroyWindow();
        return FALSE;
    }
    ShowBar(bar.get(), FALSE);
    m_stepRecordBar = std::move(bar);
    m_barsByTitle[kStepRecordBarTitle] = m_stepRecordBar.get();
    ApplyToolTipStyle(m_stepRecordBar->m_hWnd, COurToolTipCtrl::AreToolTipsEnabled() ? 1 : 0);
    return TRUE;
}

void CMainFrame::OnToggleStepRecordBar() {
    if (!MakeStepRecordBar()) return;
    ToggleControlBar(m_stepRecordBar.get());
    m_stepRecordBar->OnShowChanged(IsBarShown(m_stepRecordBar.get()));
}

// Shown, the bar is switched off as it goes; hidden, it shows.
void CMainFrame::OnCloseStepRecordBar() { OnToggleStepRecordBar(); }

void CMainFrame::OnUpdateToggleStepRecordBar(CCmdUI* ui) {
    const BOOL shown = m_stepRecordBar && m_stepRecordBar->m_hWnd && IsBarShown(m_stepRecordBar.get());
    ui->Enable(shown || GetActiveProjectDoc() != nullptr);
    ui->SetCheck(shown);
}

void CMainFrame::DockTableBars() {
    // The frame is not shown yet, so its dock bars lay nothing out: the rows are worked out here
    // from the bars' sizes, each bar beside the previous one or in a new row where it would reach
    // the frame's right edge.
    RECT frame;
    GetWindowRect(&frame);
    POINT origin{0, 0};
    ClientToScreen(&origin);
    LONG x = origin.x;
    CControlBar* previous = nullptr;
    // The bars shown at first take the first rows; those hidden at first follow in rows of their
    // own, which take no room until a bar of them is shown, and then only as wide as the frame.
    for (BOOL shownPass : {TRUE, FALSE}) {
        bool newRow = previous != nullptr;
        for (int row = 0; row < kMainBarRows; ++row) {
            CFlatBar* bar = TableBar(row);
            if (!bar || (kMainBars[row].shown != FALSE) != (shownPass != FALSE)) continue;
            UINT dockId = AFX_IDW_DOCKBAR_TOP;
            const LONG width = bar->CalcFixedLayout(FALSE, TRUE).cx;
            if (previous && previous->m_pDockBar) {
                dockId = UINT(previous->m_pDockBar->GetDlgCtrlID());
                if (newRow || x + width >= frame.right) {
                    newRow = false;
                    if (auto* dock = dynamic_cast<COurDockBar*>(previous->m_pDockBar)) dock->BreakRow();
                    x = origin.x;
                }
            }
            DockControlBar(bar, dockId);
            x += width + 1;
            // Docking shows a bar; the table says which show at first.
            if (!kMainBars[row].shown) bar->ShowWindow(SW_HIDE);
            previous = bar;
        }
    }
    RecalcLayout();
    Invalidate();
}

void CMainFrame::RestoreFloatingBars() {
    CAppRegKey key(kFloatingBarsKey, FALSE);
    if (!key.GetKey()) return;
    const RECT screen = VirtualScreen();
    for (auto& [title, bar] : m_barsByTitle) {
        CWnd* floating = FloatingFrameOf(bar);
        if (!floating || !IsBarShown(bar)) continue;
        LONG r[4] = {};
        if (key.ReadBinary(TitleText(title), r, sizeof r) != sizeof r) continue;
        const RECT rect{r[0], r[1], r[2], r[3]};
        RECT meet;
        if (!IntersectRect(&meet, &rect, &screen)) continue;  // on a display no longer there
        floating->SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CMainFrame::SaveBarLayout() {
    if (::IsIconic(m_hWnd)) return;
    // The whole layout reaches the settings file in one write.
    talvo::RegistryWriteBatch batch;
    {
        CAppRegKey key(nullptr, TRUE);
        key.WriteDWord(kWrapToolbarsValue, m_wrapToolbars ? 1 : 0);
    }
    if (DefaultToolBarsAsked()) return;
    if (CWinApp* app = AfxGetApp()) {
        CBarState state;
        state.Capture(this, TableBars());
        state.Save(*app, kToolBarsProfile);
    }
    {
        CAppRegKey root(nullptr, TRUE);
        root.DeleteSubTree(kFloatingBarsKey);
    }
    CAppRegKey key(kFloatingBarsKey, TRUE);
    for (auto& [title, bar] : m_barsByTitle) {
        CWnd* floating = FloatingFrameOf(bar);
        if (!floating || !IsBarShown(bar)) continue;
        RECT rect;
        floating->GetWindowRect(&rect);
        const LONG r[4] = {rect.left, rect.top, rect.right, rect.bottom};
        key.WriteBinary(TitleText(title), r, sizeof r);
    }
}

void CMainFrame::ShowBar(CControlBar* bar, BOOL show) {
    bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
    if (CWnd* floating = FloatingFrameOf(bar)) {
        floating->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
        // A bar floated while hidden gave its frame no size; shown, it is measured.
        if (show)
            if (auto* mini = dynamic_cast<CMiniDockFrameWnd*>(floating)) mini->RecalcLayout();
    }
    if (bar->m_pDockBar) bar->m_pDockBar->LayoutBars();
    RecalcLayout();
}

void CMainFrame::ToggleControlBar(CControlBar* bar) {
    if (!bar || !bar->m_hWnd) return;
    const BOOL wasShown = IsBarShown(bar);
    ShowBar(bar, !wasShown);
    if (wasShown) return;
    // A bar that comes back outside the frame and every display floats in the frame's middle.
    RECT frame;
    GetWindowRect(&frame);
    const int narrow = 2 * (GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXDLGFRAME));
    frame.left += narrow;
    frame.right -= narrow;
    RECT rect, meet;
    bar->GetWindowRect(&rect);
    if (IntersectRect(&meet, &rect, &frame)) return;
    if (bar->IsFloating() && MeetsAWorkArea(rect)) return;
    FloatControlBar(bar, CPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2), CBRS_ALIGN_TOP);
}

void CMainFrame::ToggleBarWrapping() {
    m_wrapToolbars = !m_wrapToolbars;
    SetToolbarWrapping(m_wrapToolbars);
    RecalcLayout();
}

void CMainFrame::OnToggleBar(UINT command) {
    const int row = FindMainBarByToggle(command);
    if (row >= 0) ToggleControlBar(TableBar(row));
}

void CMainFrame::OnUpdateToggleBar(CCmdUI* ui) {
    const int row = FindMainBarByToggle(ui->m_nID);
    CFlatBar* bar = row >= 0 ? TableBar(row) : nullptr;
    ui->SetCheck(bar && bar->m_hWnd && IsBarShown(bar));
}

void CMainFrame::OnSysColorChange() {
    CMDIFrameWnd::OnSysColorChange();
    for (int row = 0; row < kMainBarRows; ++row)
        if (CFlatBar* bar = TableBar(row); bar && bar->m_hWnd) {
            bar->SetBackgroundColor(ScreenColors().GetScreenColor(kToolbarFaceColor));
            bar->LoadSharedBackground();
        }
}
