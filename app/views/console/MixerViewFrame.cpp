#include "app/views/console/MixerViewFrame.h"

#include <algorithm>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerPanes.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/ColorUtil.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/bars/ScreenColors.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"

// {A3F66F74-010E-45CE-9C96-60E590D81741}
const GUID CMixerViewFrame::kViewType = {0xA3F66F74, 0x010E, 0x45CE, {0x9C, 0x96, 0x60, 0xE5, 0x90, 0xD8, 0x17, 0x41}};

namespace {

// Console blocks of earlier forms: taken, their bytes skipped, the strips built from the project.
constexpr GUID kOlderStates[] = {
    {0x60476199, 0x63F9, 0x4CF1, {0x9C, 0x4E, 0xAF, 0xA6, 0x08, 0xAE, 0xD6, 0x39}},
    {0xDFFAB14C, 0xC06C, 0x4040, {0x8D, 0xDA, 0xED, 0x3A, 0x5D, 0x6F, 0x06, 0xEC}},
    {0xB9B97F00, 0x20A5, 0x11D2, {0x8C, 0xE5, 0x00, 0xC0, 0x4F, 0xF6, 0x54, 0x9D}},
    {0x332DC840, 0xD840, 0x11D1, {0x91, 0x34, 0x00, 0x60, 0x08, 0x17, 0xCD, 0xCA}},
};
constexpr UINT kTitleString = 18170;
constexpr UINT kAccelerators = 508;
constexpr DWORD kStateVersion = 1;
constexpr UINT kSplitterColour = 94;

BOOL IsOlderState(const GUID& g) {
    return std::any_of(std::begin(kOlderStates), std::end(kOlderStates), [&](const GUID& o) { return o == g; });
}

BOOL WriteZeros(CFile* file, int words) {
    for (int i = 0; i < words; ++i)
        if (!layout::WriteU32(file, 0)) return FALSE;
    return TRUE;
}

BOOL SkipWords(CFile* file, int words) {
    DWORD v = 0;
    for (int i = 0; i < words; ++i)
        if (!layout::ReadU32(file, &v)) return FALSE;
    return TRUE;
}

HKEY AppKey() { return AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr; }

}  // namespace

// ---- label column ----

IMPLEMENT_DYNCREATE(CMixerModuleLabelView, CView)

BEGIN_MESSAGE_MAP(CMixerModuleLabelView, CView)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

namespace mixerlabels {
constexpr UINT kModuleCommands[CMixerManager::kModuleCount] = {34067, 34068, 34069, 34070, 34071,
                                                               34066, 34072, 34073, 34074, 34107};
constexpr UINT kModuleLabels[CMixerManager::kModuleCount] = {17791, 17792, 17793, 17794, 17795,
                                                             17796, 17797, 17798, 17790, 18662};
constexpr UINT kMetersName = 17476, kWidthName = 17724, kRangeAuto = 17656, kRangeFixed = 17655;
constexpr int kEqPlotModule = 7;

CString LabelText(UINT id, const char16_t* fallback) {
    CString t;
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}

// The meter-options menu's commands of one record group (0 where the group has no such item).
struct MeterMenuGroup {
    UINT enabled;
    UINT scale[3];
    UINT scaleFlag, displayFlag;
    UINT range0;  // range r is range0 - r
    UINT tap[3];
};
constexpr MeterMenuGroup kMeterGroups[4] = {
    {33458, {33681, 33682, 33683}, 33692, 33691, 33689, {33505, 0, 33506}},
    {33457, {33669, 33670, 33671}, 33680, 33679, 33677, {0, 0, 0}},
    {32779, {33830, 33831, 33512}, 33840, 33839, 33837, {33507, 33522, 33508}},
    {33862, {33849, 33850, 33851}, 33861, 33860, 33859, {0, 0, 0}},
};
constexpr int kMeterRanges = 6;

BOOL Inside(const RECT& r, CPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
}  // namespace mixerlabels

void CMixerModuleLabelView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // Found on the screen by this text.
    SetWindowText(u"modulelabels");
}

CMixerViewFrame* CMixerModuleLabelView::Frame() const { return dynamic_cast<CMixerViewFrame*>(GetParentFrame()); }

UINT CMixerModuleLabelView::CommandOfModule(int module) {
    return module >= 0 && module < CMixerManager::kModuleCount ? mixerlabels::kModuleCommands[module] : 0;
}

int CMixerModuleLabelView::ModuleOfCommand(UINT command) {
    for (int m = 0; m < CMixerManager::kModuleCount; ++m)
        if (mixerlabels::kModuleCommands[m] == command) return m;
    return -1;
}

RECT CMixerModuleLabelView::ButtonRect(int module) const {
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    const int bottom = rc.bottom - kInset - module * kButtonHeight;
    return RECT{rc.left + kInset, bottom - kButtonHeight, NamesLeft() - kInset, bottom};
}

int CMixerModuleLabelView::NamesLeft() const {
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    return int(rc.left + (rc.right - rc.left) / 2);
}

int CMixerModuleLabelView::WidthForNames() {
    if (!GetSafeHwnd()) return 0;
    CClientDC dc(this);
    int widest = 0;
    for (UINT id : mixerlabels::kModuleLabels)
        widest = std::max<int>(widest, dc.GetTextExtent(mixerlabels::LabelText(id, u"")).cx);
    widest = std::max<int>(widest, dc.GetTextExtent(mixerlabels::LabelText(mixerlabels::kWidthName, u"Wide")).cx);
    // The meters switch has two thirds of the row, its drop-down the rest.
    const int meters = dc.GetTextExtent(mixerlabels::LabelText(mixerlabels::kMetersName, u"Meters")).cx;
    const int margin = 6;
    // The switches in the left half, the rows' names beside their rows in the right half.
    return 2 * (std::max(widest + margin, (meters + margin) * 3 / 2) + 2 * kInset);
}

RECT CMixerModuleLabelView::MetersButtonRect() const {
    // On a row of its own 2 pixels above the module buttons, the meter-options drop-down at its
    // right.
    RECT r = ButtonRect(CMixerManager::kModuleCount - 1);
    r.bottom = r.top - 2;
    r.top = r.bottom - kButtonHeight;
    r.right = r.left + (r.right - r.left) * 2 / 3;
    return r;
}

RECT CMixerModuleLabelView::MeterMenuButtonRect() const {
    RECT r = MetersButtonRect();
    r.left = r.right;
    r.right = ButtonRect(0).right;
    return r;
}

RECT CMixerModuleLabelView::WidthButtonRect() const {
    RECT r = ButtonRect(0);
    const RECT meters = MetersButtonRect();
    r.bottom = meters.top;
    r.top = r.bottom - kButtonHeight;
    return r;
}

void CMixerModuleLabelView::CycleModule(int module) {
    CMixerViewFrame* frame = Frame();
    if (!frame || module < 0 || module >= CMixerManager::kModuleCount) return;
    CMixerManager& manager = frame->GetManager();
    if (module == CMixerManager::kPictureModule) {
        // The picture row: off from either size; on at the size the pictures' option asks for.
        const CFenwirthApp* app = GetFenwirthApp();
        const BOOL large = app && (frame->IsInspectorFrame() ? app->Options().inspectorLargeIcons : app->Options().mixerLargeIcons);
        manager.SetModuleState(module, manager.GetModuleState(module) != 0 ? 0 : large ? 2 : 1, TRUE);
    } else {
        const size_t states = manager.GetAllowedStates(module).size();
        if (states) manager.SetModuleState(module, int(size_t(manager.GetModuleState(module) + 1) % states), TRUE);
    }
    frame->RefreshStripPanes();
    frame->FitToContents();
    Invalidate(FALSE);
}

BOOL CMixerModuleLabelView::MetersMarked() const {
    CMixerViewFrame* frame = Frame();
    if (!frame) return FALSE;
    for (int i = 0; i < 3; ++i) {
        CMixerBaseView* pane = frame->GetPane(i);
        MixerMeterRecord r;
        if (pane && SUCCEEDED(pane->GetMeterRecord(&r)) && r.enabled) return TRUE;
        if (pane && i == 0 && pane->GetSecondaryMeterRecord().enabled) return TRUE;
    }
    return FALSE;
}

void CMixerModuleLabelView::ClickMeters() {
    CMixerViewFrame* frame = Frame();
    if (!frame) return;
    const int32_t on = MetersMarked() ? 0 : 1;
    CMixerManager& manager = frame->GetManager();
    for (int i = 0; i < 3; ++i) {
        CMixerBaseView* pane = frame->GetPane(i);
        if (!pane) continue;
        MixerMeterRecord r;
        r.stripClass = i + 1;
        pane->GetMeterRecord(&r);
        r.enabled = on;
        r.stripClass = i + 1;
        manager.ApplyMeterRecordToAll(r, 8);
        // The second meters follow the switch like the others, whatever they showed before.
        if (i == 0) {
            MixerMeterRecord second = pane->GetSecondaryMeterRecord();
            second.enabled = on;
            second.stripClass = 1;
            manager.ApplySecondaryMeterRecordToAll(second, 8);
        }
    }
    if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
    Invalidate(FALSE);
}

BOOL CMixerModuleLabelView::WidthMarked() const {
    CMixerViewFrame* frame = Frame();
    CMixerBaseView* tracks = frame ? frame->GetPane(0) : nullptr;
    return tracks && tracks->GetWidthMode() == 1;
}

void CMixerModuleLabelView::ClickWidth() {
    CMixerViewFrame* frame = Frame();
    CMixerBaseView* tracks = frame ? frame->GetPane(0) : nullptr;
    if (!tracks) return;
    const int mode = tracks->GetWidthMode() == 0 ? 1 : 0;
    for (int pane = 1; pane <= 3; ++pane) frame->GetManager().SetAllStripsWidthMode(pane, mode);
    if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
    Invalidate(FALSE);
}

void CMixerModuleLabelView::ShowEqRangeMenu() {
    CMixerViewFrame* frame = Frame();
    if (!frame) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    const int current = frame->GetManager().GetEqPlotRange();
    menu.AppendMenu(MF_STRING | (current == 0 ? MF_CHECKED : 0), 1, mixerlabels::LabelText(mixerlabels::kRangeAuto, u"Automatic"));
    const CString fixed = mixerlabels::LabelText(mixerlabels::kRangeFixed, u"%d dB");
    for (int k = 2; k <= 4; ++k) {
        CString text;
        text.Format(fixed.GetString(), 6 * (k - 1));
        menu.AppendMenu(MF_STRING | (current == k - 1 ? MF_CHECKED : 0), UINT(k), text);
    }
    RECT r = ButtonRect(mixerlabels::kEqPlotModule);
    POINT at{r.left, r.top};
    ClientToScreen(&at);
    const UINT k = UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this));
    if (k < 1 || k > 4 || int(k) - 1 == current) return;
    frame->GetManager().SetEqPlotRange(int(k) - 1);
    if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
}

BOOL CMixerModuleLabelView::GroupRecordOf(CMixerViewFrame* frame, int group, MixerMeterRecord* record) {
    CMixerBaseView* pane = frame && group >= 0 && group < 4 ? frame->GetPane(group <= 1 ? 0 : group - 1) : nullptr;
    if (!pane || !record) return FALSE;
    if (group == 1) {
        *record = pane->GetSecondaryMeterRecord();
        record->stripClass = 1;
        return TRUE;
    }
    record->stripClass = group == 0 ? 1 : group;
    return SUCCEEDED(pane->GetMeterRecord(record));
}

void CMixerModuleLabelView::PrepareMeterMenu(CMenu* menu) const { PrepareMeterMenuOf(Frame(), menu); }

void CMixerModuleLabelView::PrepareMeterMenuOf(CMixerViewFrame* frame, CMenu* menu) {
    if (!menu) return;
    for (int g = 0; g < 4; ++g) {
        const mixerlabels::MeterMenuGroup& ids = mixerlabels::kMeterGroups[g];
        MixerMeterRecord r;
        const BOOL known = GroupRecordOf(frame, g, &r);
        auto mark = [&](UINT id, BOOL on) {
            if (!id) return;
            menu->CheckMenuItem(id, MF_BYCOMMAND | (known && on ? MF_CHECKED : MF_UNCHECKED));
            if (!known) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
        };
        mark(ids.enabled, r.enabled != 0);
        for (int k = 1; k <= 3; ++k) mark(ids.scale[k - 1], (r.scaleMode & 3) == k);
        mark(ids.scaleFlag, (r.scaleMode & 4) == 0);
        if (known && (r.displayMode & 1) == 0) menu->EnableMenuItem(ids.scaleFlag, MF_BYCOMMAND | MF_GRAYED);
        mark(ids.displayFlag, (r.displayMode & 1) != 0);
        for (int range = 0; range < mixerlabels::kMeterRanges; ++range) mark(ids.range0 - UINT(range), r.range == range);
        for (int tap = 0; tap < 3; ++tap) mark(ids.tap[tap], r.tap == tap);
    }
}

HRESULT CMixerModuleLabelView::ApplyMeterMenuCommand(CMixerViewFrame* frame, UINT id) {
    if (!frame || !id) return S_FALSE;
    if (id == kCmdResetAllMeters) {
        // The project's own command: it reaches the track window's strips as well as the console's.
        if (CFenwirthDoc* doc = frame->GetDocument()) doc->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
        return S_FALSE;
    }
    for (int g = 0; g < 4; ++g) {
        const mixerlabels::MeterMenuGroup& ids = mixerlabels::kMeterGroups[g];
        MixerMeterRecord r;
        if (!GroupRecordOf(frame, g, &r)) continue;
        int mask = 0;
        if (id == ids.enabled) r.enabled = r.enabled ? 0 : 1, mask = 8;
        for (int k = 1; k <= 3; ++k)
            if (id == ids.scale[k - 1]) r.scaleMode = (r.scaleMode & ~3) | k, mask = 2;
        if (id == ids.scaleFlag) r.scaleMode ^= 4, mask = 2;
        if (id == ids.displayFlag) r.displayMode ^= 1, mask = 4;
        for (int range = 0; range < mixerlabels::kMeterRanges; ++range)
            if (id == ids.range0 - UINT(range)) r.range = range, mask = 0x10;
        for (int tap = 0; tap < 3; ++tap)
            if (ids.tap[tap] && id == ids.tap[tap]) r.tap = tap, mask = 1;
        if (!mask) continue;
        CMixerManager& manager = frame->GetManager();
        const HRESULT hr = g == 1 ? manager.ApplySecondaryMeterRecordToAll(r, mask) : manager.ApplyMeterRecordToAll(r, mask);
        return FAILED(hr) ? hr : S_OK;
    }
    return S_FALSE;
}

void CMixerModuleLabelView::OnMeterMenuCommand(UINT id) {
    const HRESULT hr = ApplyMeterMenuCommand(Frame(), id);
    if (hr == S_FALSE) return;
    if (hr == S_OK)
        if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
    Invalidate(FALSE);
}

void CMixerModuleLabelView::ShowMeterMenu() {
    CMenu holder;
    if (!holder.LoadMenu(kMeterOptionsMenu)) return;
    CMenu* menu = holder.GetSubMenu(1);
    if (!menu) return;
    PrepareMeterMenu(menu);
    const RECT r = MeterMenuButtonRect();
    POINT at{r.left, r.top};
    ClientToScreen(&at);
    OnMeterMenuCommand(UINT(menu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this)));
}

void CMixerModuleLabelView::OnLButtonDown(UINT, CPoint point) {
    for (int m = 0; m < CMixerManager::kModuleCount; ++m) {
        if (mixerlabels::Inside(ButtonRect(m), point)) {
            CycleModule(m);
            return;
        }
    }
    if (mixerlabels::Inside(MetersButtonRect(), point)) ClickMeters();
    else if (mixerlabels::Inside(MeterMenuButtonRect(), point)) ShowMeterMenu();
    else if (mixerlabels::Inside(WidthButtonRect(), point)) ClickWidth();
}

// A quick second click on a button is another press of it, not a double click.
void CMixerModuleLabelView::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CMixerModuleLabelView::OnRButtonUp(UINT, CPoint point) {
    if (mixerlabels::Inside(ButtonRect(mixerlabels::kEqPlotModule), point)) ShowEqRangeMenu();
}

BOOL CMixerModuleLabelView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    const int module = ModuleOfCommand(id);
    if (module >= 0 || id == kCmdMeters || id == kCmdWidth || id == kCmdMeterMenu) {
        if (code == CN_UPDATE_COMMAND_UI) {
            if (extra) static_cast<CCmdUI*>(extra)->Enable(TRUE);
            return TRUE;
        }
        if (code == CN_COMMAND) {
            if (!info) {
                if (module >= 0) CycleModule(module);
                else if (id == kCmdMeters) ClickMeters();
                else if (id == kCmdMeterMenu) ShowMeterMenu();
                else ClickWidth();
            }
            return TRUE;
        }
    }
    return CView::OnCmdMsg(id, code, extra, info);
}

void CMixerModuleLabelView::OnDraw(CDC* dc) {
    RECT rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, MixerScreenColor(224));
    CMixerViewFrame* frame = Frame();
    if (!frame) return;
    const CMixerManager& manager = frame->GetManager();
    dc->SetBkMode(TRANSPARENT);
    // Each label and button a cell with the texts drawn in it, as a strip publishes its cells.
    std::u16string cells;
    auto cellText = [&](const RECT& cell, const CString& text, RECT box, UINT format) {
        const std::string line = "cell " + std::to_string(cell.left) + " " + std::to_string(cell.top) + " " +
                                 std::to_string(cell.right) + " " + std::to_string(cell.bottom) + " ";
        cells.append(line.begin(), line.end());
        cells.append(text.GetString(), static_cast<size_t>(text.GetLength()));
        cells.push_back(u'\n');
        if (text.IsEmpty()) return;
        dc->SetTextLog(&cells);
        dc->DrawText(text, &box, format);
        dc->SetTextLog(nullptr);
    };
    auto button = [&](RECT r, int shade, const CString& text) {
        // Off, shown and enlarged (or marked) in three shades.
        const COLORREF face = viewcolours::kConsoleButtonFaces[std::clamp(shade, 0, 2)];
        dc->FillSolidRect(&r, face);
        dc->SetTextColor(ReadableTextOn(face));
        cellText(r, text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    };
    // Each shown row's rule and name at the height the strips give the row, in the half of the
    // column beside the strips, so no switch covers a name however low its row lies.
    TEXTMETRICW tm{};
    dc->GetTextMetrics(&tm);
    const int line = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
    // The rows scroll up and down with the strips; the switches stay at the column's foot.
    const CMixerBaseView* strips = frame->GetPane(0);
    const int scrollY = strips ? strips->GetScrollY() : 0;
    const int namesLeft = NamesLeft();
    // The names on the column's ground, a scheme colour: white or black, whichever reads.
    dc->SetTextColor(ReadableTextOn(MixerScreenColor(224)));
    for (int m = 0; m < CMixerManager::kModuleCount; ++m) {
        const int top = manager.GetModuleTop(m) - scrollY;
        if (manager.GetModuleState(m) == 0) continue;
        RECT rule{namesLeft, top, rc.right, top + 1};
        dc->FillSolidRect(&rule, viewcolours::kConsoleRowRule);
        // A little below the rule, but inside the row: a row hardly taller than a line (the pan
        // row) has its name at its middle, not across the next row's rule. A row shorter than a
        // line has no room for its name.
        const int height = manager.GetModuleHeight(m);
        if (height < line + 1) continue;
        const int below = std::clamp((height - line) / 2, 1, 12);
        const RECT text{namesLeft, top + below, rc.right, top + below + line};
        cellText(text, mixerlabels::LabelText(mixerlabels::kModuleLabels[m], u""), text, DT_CENTER | DT_SINGLELINE);
    }
    for (int m = 0; m < CMixerManager::kModuleCount; ++m)
        button(ButtonRect(m), manager.GetModuleState(m), mixerlabels::LabelText(mixerlabels::kModuleLabels[m], u""));
    button(MetersButtonRect(), MetersMarked() ? 1 : 0, mixerlabels::LabelText(mixerlabels::kMetersName, u"Meters"));
    button(WidthButtonRect(), WidthMarked() ? 1 : 0, mixerlabels::LabelText(mixerlabels::kWidthName, u"Wide"));
    // The drop-down: a downward triangle on the dark ground.
    const RECT drop = MeterMenuButtonRect();
    button(drop, 0, CString());
    const int cx = (drop.left + drop.right) / 2, cy = (drop.top + drop.bottom) / 2;
    for (int row = 0; row < 4; ++row) {
        RECT line{cx - 3 + row, cy - 2 + row, cx + 4 - row, cy - 1 + row};
        dc->FillSolidRect(&line, viewcolours::kConsoleButtonText);
    }
    if (cells != m_publishedCells) {
        m_publishedCells = std::move(cells);
        ::Display().WindowItems(m_hWnd, m_publishedCells);
    }
}

// ---- splitter ----

BEGIN_MESSAGE_MAP(CMixerSplitterWnd, CSplitterWndEx)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CMixerSplitterWnd::CMixerSplitterWnd(CMixerManager* manager, IRecalcLayoutHook* hook)
    : CSplitterWndEx(hook, nullptr, FALSE, GetAbsentScreenColors()), m_manager(manager) {}

int CMixerSplitterWnd::HitTest(CPoint pt) const {
    int labels = 0, least = 0;
    GetColumnInfo(0, labels, least);
    // The label column keeps its width: the bar right of it answers nothing.
    if (pt.x >= labels && pt.x < labels + 8) return 0;
    return CSplitterWndEx::HitTest(pt);
}

void CMixerSplitterWnd::ShowScrollBars(BOOL show) {
    if (!GetSafeHwnd()) return;
    for (int c = 0; c < m_nCols; ++c)
        if (HWND bar = ::GetDlgItem(GetSafeHwnd(), AFX_IDW_HSCROLL_FIRST + c))
            ::ShowWindow(bar, show && c != 0 && ::IsWindowEnabled(bar) ? SW_SHOW : SW_HIDE);
    // The row's bar stays, greyed while the panes hold the whole rows.
    for (int r = 0; r < m_nRows; ++r)
        if (HWND bar = ::GetDlgItem(GetSafeHwnd(), AFX_IDW_VSCROLL_FIRST + r)) ::ShowWindow(bar, show ? SW_SHOW : SW_HIDE);
}

void CMixerSplitterWnd::OnPaint() {
    CSplitterWndEx::OnPaint();
    CClientDC dc(this);
    for (int c = 0; c < m_nCols; ++c) {
        HWND bar = ::GetDlgItem(GetSafeHwnd(), AFX_IDW_HSCROLL_FIRST + c);
        RECT r{};
        if (!bar || ::IsWindowVisible(bar) || !::GetWindowRect(bar, &r)) continue;
        ScreenToClient(&r);
        if (c == 0) {
            dc.FillSolidRect(&r, viewcolours::kConsoleLabelsBand);
            continue;
        }
        const CMixerBaseView* pane = m_manager ? m_manager->GetPaneByIndex(c - 1) : nullptr;
        const int filled = pane ? std::clamp(pane->TotalShownWidth(), 0, int(r.right - r.left)) : 0;
        RECT rest = r;
        rest.left = r.left + filled;
        dc.FillSolidRect(&rest, viewcolours::kConsoleEmptyBand);
    }
}

// ---- frame logic ----

CMixerViewFrame::CMixerViewFrame(CFrameWnd* owner)
    : CAppView(32809), m_owner(owner), m_manager(this), m_splitter(&m_manager, this) {}

CMixerViewFrame::~CMixerViewFrame() = default;

CBaseAppViewFactory* CMixerViewFrame::GetFactory() { return &MixerViewFactory(); }

void CMixerViewFrame::GetViewTitle(CString& title) {
    CString name;
    if (!name.LoadString(kTitleString) || name.IsEmpty()) name = u"Console";
    title = DocumentFrameTitle(m_doc);
    title += u" - ";
    title += name;
}

CMixerBaseView* CMixerViewFrame::GetPane(int index) const {
    if (!m_panesCreated || index < 0 || index > 2) return nullptr;
    return dynamic_cast<CMixerBaseView*>(m_splitter.GetPane(0, index + 1));
}

CMixerModuleLabelView* CMixerViewFrame::GetLabelView() const {
    return m_panesCreated ? dynamic_cast<CMixerModuleLabelView*>(m_splitter.GetPane(0, 0)) : nullptr;
}

BOOL CMixerViewFrame::RouteLabelCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (CMixerModuleLabelView::ModuleOfCommand(id) < 0 && id != CMixerModuleLabelView::kCmdMeters &&
        id != CMixerModuleLabelView::kCmdWidth && id != CMixerModuleLabelView::kCmdMeterMenu)
        return FALSE;
    CMixerModuleLabelView* labels = GetLabelView();
    return labels && labels->OnCmdMsg(id, code, extra, info);
}

void CMixerViewFrame::GetStripAreaRect(RECT* out) const {
    if (!out) return;
    *out = RECT{0, 0, 0, 0};
    // The strips lie in the splitter's panes, which share one row: their rows stand on a pane's
    // visible foot, which the splitter's border and scroll bars keep above the frame's client foot.
    const CWnd* pane = m_splitter.GetSafeHwnd() ? m_splitter.GetPane(0, kColumnTracks) : nullptr;
    if (pane && pane->GetSafeHwnd()) pane->GetClientRect(out);
    else if (m_owner && m_owner->GetSafeHwnd()) m_owner->GetClientRect(out);
    // A pane lower than the rows makes its strips that tall (their foot out of sight), never shorter.
    out->bottom = std::max<LONG>(out->bottom, m_manager.GetTotalModuleHeight());
}

int CMixerViewFrame::ScrollBandHeight() const {
    HWND bar = m_splitter.GetSafeHwnd() ? ::GetDlgItem(m_splitter.GetSafeHwnd(), AFX_IDW_HSCROLL_FIRST) : nullptr;
    RECT r{};
    return bar && ::GetWindowRect(bar, &r) ? int(r.bottom - r.top) : 0;
}

int CMixerViewFrame::GetPreferredHeight() const {
    // Never shorter than the label column's switches, whatever rows are hidden.
    return std::max(m_manager.GetTotalModuleHeight(), CMixerModuleLabelView::kSwitchesHeight) + ScrollBandHeight() +
           2 * GetSystemMetrics(SM_CYEDGE) + 8 + GetSystemMetrics(SM_CYCAPTION);
}

void CMixerViewFrame::FitColumnsToStrips() {
    if (!m_panesCreated || IsInspectorFrame() || !m_splitter.GetSafeHwnd()) return;
    CMixerBaseView* tracks = GetPane(kColumnTracks - 1);
    CMixerBaseView* buses = GetPane(kColumnBuses - 1);
    CMixerBaseView* mains = GetPane(kColumnMains - 1);
    if (!tracks || !buses || !mains || !tracks->IsInitialised() || !buses->IsInitialised() || !mains->IsInitialised())
        return;
    int labels = 0, least = 0;
    m_splitter.GetColumnInfo(kColumnLabels, labels, least);
    RECT area{};
    m_splitter.GetClientRect(&area);
    // What the labels, the bars between the columns and the scroll bar leave for the strips; the
    // bus column, which takes the rest, keeps room for its strips or for a press that inserts one.
    RECT labelPane{}, tracksPane{};
    if (CWnd* w = m_splitter.GetPane(0, kColumnLabels)) w->GetWindowRect(&labelPane);
    if (CWnd* w = m_splitter.GetPane(0, kColumnTracks)) w->GetWindowRect(&tracksPane);
    const int bar = std::max<int>(0, tracksPane.left - labelPane.right);
    const int room = int(area.right - area.left) - labels - 4 * bar - GetSystemMetrics(SM_CXVSCROLL);
    // A pane without strips yet (a project's are made from its saved layout later) keeps its width.
    int trackWidth = 0, mainWidth = 0;
    m_splitter.GetColumnInfo(kColumnTracks, trackWidth, least);
    m_splitter.GetColumnInfo(kColumnMains, mainWidth, least);
    // The mains first (a few strips, never scrolled out of sight by many tracks), then the
    // tracks, which scroll; the buses keep what is left: room for a press beside their strips
    // (all an empty column needs), where it can.
    const int busRoom = buses->TotalShownWidth() + kBusInsertRoom;
    const int busKept = std::min(busRoom, room / 4);
    if (mains->TotalShownWidth() > 0) mainWidth = std::max(20, std::min(mains->TotalShownWidth(), room - busKept - 20));
    if (tracks->TotalShownWidth() > 0)
        trackWidth = std::max(20, std::min(tracks->TotalShownWidth(), mains->TotalShownWidth() > 0 ? room - mainWidth - busKept : room - 20));
    m_splitter.SetColumnInfo(kColumnTracks, trackWidth, 20);
    m_splitter.SetColumnInfo(kColumnMains, mainWidth, 20);
    m_splitter.RecalcLayout();
    m_splitter.GetColumnInfo(kColumnTracks, m_fittedColumns[0], least);
    m_splitter.GetColumnInfo(kColumnMains, m_fittedColumns[1], least);
    // Until the user sizes it (or a saved placement does), the window is as wide as its strips and
    // the bus column's room, within its parent: no empty stretch beside them, and strips added
    // later widen it.
    if (m_fitting || m_userSized || !m_owner || !m_owner->GetSafeHwnd() || m_owner->IsZoomed()) return;
    if (tracks->TotalShownWidth() <= 0 || mains->TotalShownWidth() <= 0) return;
    // Opened without a saved placement, the console is as tall as its rows, as a change of rows
    // makes it: the rows stand on the window's foot, and a taller window only leaves a band of
    // nothing above them.
    if (!m_heightFitted) {
        m_heightFitted = TRUE;
        m_fitting = TRUE;
        FitToContents();
        m_fitting = FALSE;
    }
    const int spare = room - tracks->TotalShownWidth() - mains->TotalShownWidth() - busRoom;
    RECT r{};
    m_owner->GetWindowRect(&r);
    int limit = GetSystemMetrics(SM_CXSCREEN);
    CWnd* parent = (m_owner->GetStyle() & WS_CHILD) ? m_owner->GetParent() : nullptr;
    if (parent) {
        parent->ScreenToClient(&r);
        RECT client{};
        parent->GetClientRect(&client);
        limit = int(client.right) - int(r.left);
    }
    const int width = std::max(1, std::min(int(r.right - r.left) - spare, std::max(limit, int(r.right - r.left))));
    m_fittedWidth = width;
    if (width == int(r.right - r.left)) return;
    // The columns again for the new width, the window left as it is now.
    m_fitting = TRUE;
    m_owner->SetWindowPos(nullptr, r.left, r.top, width, int(r.bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
    FitColumnsToStrips();
    m_fitting = FALSE;
}

void CMixerViewFrame::FollowStripWidths() {
    if (m_userSized || m_fitting || !m_splitter.GetSafeHwnd()) return;
    int tracks = 0, mains = 0, least = 0;
    m_splitter.GetColumnInfo(kColumnTracks, tracks, least);
    m_splitter.GetColumnInfo(kColumnMains, mains, least);
    if (m_fittedColumns[0] >= 0 && (tracks != m_fittedColumns[0] || mains != m_fittedColumns[1])) {
        m_userSized = TRUE;
        return;
    }
    FitColumnsToStrips();
}

void CMixerViewFrame::NoteFrameSized() {
    if (m_fitting || m_fittedWidth == 0 || !m_owner || m_owner->IsZoomed() || m_owner->IsIconic()) return;
    RECT r{};
    m_owner->GetWindowRect(&r);
    if (int(r.right - r.left) != m_fittedWidth) m_userSized = TRUE;
}

void CMixerViewFrame::RefreshStripPanes() {
    for (int i = 0; i < 3; ++i)
        if (CMixerBaseView* pane = GetPane(i)) pane->LayoutStrips(TRUE);
}

BOOL CMixerViewFrame::FollowSurroundNode() {
    CProjectGraph* graph = m_doc ? m_doc->GetProjectGraph() : nullptr;
    IAudioBus* surround = nullptr;
    const BOOL present = graph && graph->Manager().GetSurroundBus(&surround) == S_OK && surround;
    if (present == m_manager.IsSurroundPresent()) return FALSE;
    m_manager.SetSurroundPresent(present);
    FitToContents();
    m_manager.RefreshPanes();
    return TRUE;
}

BOOL CMixerViewFrame::KeyStillExists(void* context, int key) {
    auto* frame = static_cast<CMixerViewFrame*>(context);
    CFenwirthDoc* doc = frame ? frame->m_doc : nullptr;
    if (!doc) return FALSE;
    if (doc->GetTrack(key)) return TRUE;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return FALSE;
    CTopologyManager& topology = graph->Manager();
    IAudioBus* bus = nullptr;
    if (SUCCEEDED(topology.GetBus(key, &bus)) && bus) return TRUE;
    // Hardware outputs are kept too: the mains pane's output strip has no node of its own.
    return CMixerMainsView::IsOutputKey(&topology, key);
}

HRESULT CMixerViewFrame::StoreInProject() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq) return E_UNEXPECTED;
    return m_manager.SaveToProject(seq, &CMixerViewFrame::KeyStillExists, this);
}

BOOL CMixerViewFrame::CreatePanes(CCreateContext* context) {
    if (context) m_doc = dynamic_cast<CFenwirthDoc*>(context->m_pCurrentDoc);
    // What the project kept of this console comes first: the strips are made with it.
    if (m_doc && m_doc->GetSeq()) m_manager.LoadFromProject(m_doc->GetSeq());
    // The splitter covers the frame's client: a frame that painted under it would fill the whole
    // console once more and have every pane and strip painted again after it.
    m_owner->ModifyStyle(0, WS_CLIPCHILDREN);
    if (!m_splitter.CreateStatic(m_owner, 1, 4, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, AFX_IDW_PANE_FIRST)) return FALSE;
    CRuntimeClass* panes[] = {RUNTIME_CLASS(CMixerModuleLabelView), RUNTIME_CLASS(CMixerTrackView),
                              RUNTIME_CLASS(CMixerBusView), RUNTIME_CLASS(CMixerMainsView)};
    for (int c = 0; c < 4; ++c)
        if (!m_splitter.CreateView(0, c, panes[c], SIZE{500, 50}, context)) return FALSE;
    int labels = 5 * std::max(1, CNWControl::CharsToPixels(1));
    if (auto* names = dynamic_cast<CMixerModuleLabelView*>(m_splitter.GetPane(0, kColumnLabels)))
        labels = std::max(labels, names->WidthForNames());
    m_splitter.SetColumnInfo(0, labels, labels);
    for (int c = 1; c < 4; ++c) m_splitter.SetColumnInfo(c, 200, 20);
    m_splitter.SetColumnOrder({0, 3, 1, 2});
    m_splitter.RecalcLayout();
    m_panesCreated = TRUE;
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAccelerators));
    if (CMixerBaseView* buses = GetPane(1)) m_owner->SetActiveView(buses, FALSE);
    return TRUE;
}

BOOL CMixerViewFrame::TranslateKeys(MSG* msg) {
    if (!m_accel || !msg || !m_owner || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return TranslateAcceleratorW(m_owner->GetSafeHwnd(), m_accel, msg) ? TRUE : FALSE;
}

// The block: version, four reserved words, the manager's state, four reserved words, the frame's
// placement, five reserved words, the widths of the mains, track and bus columns, then the three
// panes' states.
BOOL CMixerViewFrame::SaveState(CFile* file, int mode) {
    if (!file || !m_panesCreated) return FALSE;
    if (!layout::WriteU32(file, kStateVersion) || !WriteZeros(file, 4)) return FALSE;
    std::vector<BYTE> manager;
    if (FAILED(m_manager.SaveState(&manager, FALSE))) return FALSE;
    if (!file->Write(manager.data(), UINT(manager.size()))) return FALSE;
    if (!WriteZeros(file, 4)) return FALSE;
    WINDOWPLACEMENT wp{};
    wp.length = layout::kPlacementSize;
    if (m_owner) m_owner->GetWindowPlacement(&wp);
    if (!layout::WritePlacement(file, wp) || !WriteZeros(file, 5)) return FALSE;
    for (int c : {kColumnMains, kColumnTracks, kColumnBuses}) {
        int width = 0, least = 0;
        m_splitter.GetColumnInfo(c, width, least);
        if (!layout::WriteU32(file, DWORD(width))) return FALSE;
    }
    if (mode == 0 && FAILED(StoreInProject())) return FALSE;
    for (int i = 0; i < 3; ++i) {
        CMixerBaseView* pane = GetPane(i);
        if (!pane || !pane->SaveState(file, mode != 0)) return FALSE;
    }
    return TRUE;
}

BOOL CMixerViewFrame::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    if (!file || !blockType || !MixerViewFactory().SupportsStateBlock(blockType, size)) return FALSE;
    if (IsOlderState(*blockType)) {
        file->Seek(LONGLONG(size), CFile::current);
        for (int i = 0; i < 3; ++i)
            if (CMixerBaseView* pane = GetPane(i)) pane->BuildStrips();
        m_splitter.RecalcLayout();
        FitColumnsToStrips();
        FitToContents();
        return TRUE;
    }
    const ULONGLONG start = file->GetPosition();
    // A version this console does not write is refused before anything is applied.
    DWORD version = 0;
    if (!layout::ReadU32(file, &version) || version != kStateVersion || !SkipWords(file, 4)) return FALSE;
    CMixerManager::CSuspend hold(m_manager);
    // The manager's state is read from what is left of the block, then the file is put after it.
    const ULONGLONG left = std::min<ULONGLONG>(layout::BytesLeft(file), size > 20 ? size - 20 : 0);
    std::vector<BYTE> rest(static_cast<size_t>(left));
    if (left && file->Read(rest.data(), UINT(left)) != UINT(left)) return FALSE;
    size_t used = 0;
    if (FAILED(m_manager.LoadState(rest.data(), rest.size(), FALSE, &used))) return FALSE;
    file->Seek(LONGLONG(start + 20 + used), CFile::begin);
    BOOL complete = SkipWords(file, 4);
    WINDOWPLACEMENT wp{};
    if (complete) complete = layout::ReadPlacement(file, &wp) && SkipWords(file, 5);
    DWORD widths[3] = {};
    for (DWORD& w : widths)
        if (complete) complete = layout::ReadU32(file, &w);
    if (complete) {
        if (m_owner && m_owner->GetSafeHwnd() && wp.length == layout::kPlacementSize) {
            m_owner->SetWindowPlacement(&wp);
            m_userSized = TRUE;
        }
        const int columns[3] = {kColumnMains, kColumnTracks, kColumnBuses};
        for (int i = 0; i < 3; ++i) {
            int width = 0, least = 0;
            m_splitter.GetColumnInfo(columns[i], width, least);
            m_splitter.SetColumnInfo(columns[i], int(std::min<DWORD>(widths[i], 30000)), least);
        }
    }
    if (m_doc && m_doc->GetSeq() && FAILED(m_manager.LoadFromProject(m_doc->GetSeq()))) complete = FALSE;
    for (int i = 0; complete && i < 3; ++i) {
        CMixerBaseView* pane = GetPane(i);
        if (!pane || !pane->LoadState(file, blockType, size, mode)) complete = FALSE;
    }
    if (!complete)
        for (int i = 0; i < 3; ++i)
            if (CMixerBaseView* pane = GetPane(i)) pane->BuildStrips();
    m_splitter.RecalcLayout();
    FitToContents();
    return complete;
}

// ---- window classes ----

IMPLEMENT_DYNCREATE(CMixerViewMDIFrame, CChildFrame)

BEGIN_MESSAGE_MAP(CMixerViewMDIFrame, CChildFrame)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CMixerViewMDIFrame::CMixerViewMDIFrame() : CChildFrame(TRUE, FALSE), CMixerViewFrame(this) { SetHostFrame(this); }

BOOL CMixerViewMDIFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreatePanes(context); }

int CMixerViewMDIFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CChildFrame::OnCreate(lpcs) == -1) return -1;
    RegisterViewInstance(this, m_doc);
    return 0;
}

void CMixerViewMDIFrame::OnDestroy() {
    StoreInProject();
    UnregisterViewInstance(this, m_doc, AppKey());
    CChildFrame::OnDestroy();
}

void CMixerViewMDIFrame::OnSize(UINT type, int cx, int cy) {
    // The splitter's panes follow the frame, and each lays out its strips when its own size changes.
    CChildFrame::OnSize(type, cx, cy);
    NoteFrameSized();
}

void CMixerViewMDIFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    CMDIChildWnd::OnUpdateFrameTitle(addToTitle);
    if (!(GetStyle() & FWS_ADDTOTITLE) || !addToTitle) return;
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

BOOL CMixerViewMDIFrame::PreTranslateMessage(MSG* msg) { return TranslateKeys(msg) || CChildFrame::PreTranslateMessage(msg); }

BOOL CMixerViewMDIFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    return RouteLabelCommand(id, code, extra, info) || CChildFrame::OnCmdMsg(id, code, extra, info);
}

void CMixerViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&MixerViewFactory(), at, &layout::kFloatingHost, dock, AppKey());
}

void CMixerViewMDIFrame::FitToContents() {
    if ((GetKeyState(VK_SHIFT) & 0x8000) || IsZoomed() || !GetSafeHwnd()) return;
    RECT r{};
    GetWindowRect(&r);
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
    const int height = std::max(GetPreferredHeight(), 20 * std::max(8, CNWControl::CharsToPixels(2)));
    const LONG top = std::max<LONG>(0, r.bottom - height);
    SetWindowPos(nullptr, r.left, top, r.right - r.left, r.bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
}

IMPLEMENT_DYNCREATE(CMixerViewFloatingFrame, CFloatingFrame)

BEGIN_MESSAGE_MAP(CMixerViewFloatingFrame, CFloatingFrame)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CMixerViewFloatingFrame::CMixerViewFloatingFrame() : CFloatingFrame(FALSE), CMixerViewFrame(this) { SetHostFrame(this); }

BOOL CMixerViewFloatingFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreatePanes(context); }

int CMixerViewFloatingFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CFloatingFrame::OnCreate(lpcs) == -1) return -1;
    RegisterViewInstance(this, m_doc);
    return 0;
}

void CMixerViewFloatingFrame::OnDestroy() {
    StoreInProject();
    UnregisterViewInstance(this, m_doc, AppKey());
    CFloatingFrame::OnDestroy();
}

void CMixerViewFloatingFrame::OnSize(UINT type, int cx, int cy) {
    // The splitter's panes follow the frame, and each lays out its strips when its own size changes.
    CFloatingFrame::OnSize(type, cx, cy);
    NoteFrameSized();
}

void CMixerViewFloatingFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    CFloatingFrame::OnUpdateFrameTitle(addToTitle);
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

BOOL CMixerViewFloatingFrame::PreTranslateMessage(MSG* msg) {
    return TranslateKeys(msg) || CFloatingFrame::PreTranslateMessage(msg);
}

BOOL CMixerViewFloatingFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    return RouteLabelCommand(id, code, extra, info) || CFloatingFrame::OnCmdMsg(id, code, extra, info);
}

void CMixerViewFloatingFrame::FitToContents() {
    if ((GetKeyState(VK_SHIFT) & 0x8000) || IsZoomed() || !GetSafeHwnd()) return;
    RECT r{};
    GetWindowRect(&r);
    const int height = std::max(GetPreferredHeight(), 20 * std::max(8, CNWControl::CharsToPixels(2)));
    const LONG top = std::max<LONG>(0, r.bottom - height);
    SetWindowPos(nullptr, r.left, top, r.right - r.left, r.bottom - top, SWP_NOZORDER);
}

// ---- factory ----

void CMixerViewFactory::GetViewType(GUID* out) { *out = CMixerViewFrame::kViewType; }

CRuntimeClass* CMixerViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CMixerViewFloatingFrame) : RUNTIME_CLASS(CMixerViewMDIFrame);
}

CRuntimeClass* CMixerViewFactory::GetViewClass() { return RUNTIME_CLASS(CMixerTrackView); }

void CMixerViewFactory::GetDefaultHost(GUID* out) { *out = layout::kMdiHost; }

BOOL CMixerViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    return type && (*type == CMixerViewFrame::kViewType || IsOlderState(*type));
}

CMixerViewFactory& MixerViewFactory() {
    static CMixerViewFactory factory;
    return factory;
}
