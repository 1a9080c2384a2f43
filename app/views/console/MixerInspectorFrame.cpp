/*
 * Hosts a single inspector view in a child frame, with four module buttons drawn beneath it. The
 * buttons are no windows: painting and hit testing both take their places from ButtonRect, which
 * builds on GetStripAreaRect, so the two agree. A click or a routed command ends in RunCommand,
 * which steps a module's state in m_manager and then has the view lay itself out again. CreateIn
 * must succeed before there is a view; most methods test m_view for that reason.
 */
#include "app/views/console/MixerInspectorFrame.h"

#include <algorithm>
#include <cmath>

#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerInspectorView.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/View.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"

namespace {
// For a child window the menu handle carries the control ID, hence the casts where this is used.
constexpr UINT kInspectorId = 0xE8F0;
constexpr int kEqModule = 7, kSendsModule = 6;
}  // namespace

// Each entry holds the command, the module it steps and the label. The order is the order on
// screen, as ButtonRect places buttons by index.
const CMixerViewInspectorFrame::Button CMixerViewInspectorFrame::kButtons[4] = {
    {33888, 4, u"M"}, {33881, 1, u"V"}, {33887, kSendsModule, u"S"}, {33889, 5, u"F"}};

BEGIN_MESSAGE_MAP(CMixerViewInspectorFrame, CFrameWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CMixerViewInspectorFrame::CMixerViewInspectorFrame() : CMixerViewFrame(this) {}

// The window starts hidden and with no size; SetShown and the parent's layout give it both. m_doc
// is set before CreateEx because OnCreateClient runs inside that call. It is null when the
// context's document is of another class.
BOOL CMixerViewInspectorFrame::CreateIn(CFrameWnd* parent, CCreateContext* context) {
    if (!parent || !context) return FALSE;
    m_parent = parent;
    m_doc = dynamic_cast<CFenwirthDoc*>(context->m_pCurrentDoc);
    if (!CreateEx(0, nullptr, u"inspector", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent->GetSafeHwnd(),
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(kInspectorId)), context))
        return FALSE;
    // The views get their initial update here, once the whole window tree exists.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
    return TRUE;
}

BOOL CMixerViewInspectorFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // This follows the base call because MFC's frame class adds the client edge there.
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    cs.hMenu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(kInspectorId));
    return TRUE;
}

BOOL CMixerViewInspectorFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (!context) return FALSE;
    auto* view = new CMixerInspectorView;
    if (!view->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, AFX_IDW_PANE_FIRST, context))
        return FALSE;
    // Stored only once the view has its window, so a failed creation leaves m_view null and makes
    // the frame's own creation fail.
    m_view = view;
    m_panesCreated = TRUE;
    return TRUE;
}

// The one view answers for all three pane indices, 0 to 2.
CMixerBaseView* CMixerViewInspectorFrame::GetPane(int index) const {
    return index >= 0 && index <= 2 ? m_view : nullptr;
}

BOOL CMixerViewInspectorFrame::WideStrip() const { return !m_view || m_view->GetTargetWidthMode() != 0; }

int CMixerViewInspectorFrame::ButtonRows() const { return WideStrip() ? 1 : 2; }

// Takes no room while hidden. Shown, the frame is never narrower than one row of its buttons: four
// widths in wide mode, two in narrow.
int CMixerViewInspectorFrame::GetLayoutWidth() const {
    if (!m_shown || !m_view) return 0;
    return std::max(m_view->GetPaneWidth(), kButtonWidth * (WideStrip() ? 4 : 2));
}

void CMixerViewInspectorFrame::GetStripAreaRect(RECT* out) const {
    if (!out) return;
    RECT rc{0, 0, 0, 0};
    if (GetSafeHwnd()) GetClientRect(&rc);
    // One button row takes kButtonHeight + 4 pixels, two rows take 2 * kButtonHeight + 6. In a
    // frame lower than that the height is cut to 0 below.
    rc.bottom -= 2 + (kButtonHeight + 2) * ButtonRows();
    // The strips lie at the pane's own top left.
    *out = RECT{0, 0, m_view ? m_view->GetPaneWidth() : rc.right, std::max<LONG>(rc.bottom, 0)};
}

RECT CMixerViewInspectorFrame::ButtonRect(int index) const {
    RECT rc{0, 0, 0, 0};
    if (GetSafeHwnd()) GetClientRect(&rc);
    const int perRow = WideStrip() ? 4 : 2;
    // The spare width is shared among the gaps between and outside the buttons, rounded to the
    // nearest pixel. With four in a row and 7 pixels spare, 7 / 5 = 1.4 gives gaps of 1.
    const int gap = int(std::floor(double(rc.right - rc.left - perRow * kButtonWidth) / double(perRow + 1) + 0.5));
    RECT strip{};
    GetStripAreaRect(&strip);
    // Button 2 is in row 0, column 2 when wide, but in row 1, column 0 when narrow.
    const int row = index / perRow, column = index % perRow;
    const int top = strip.bottom + 2 + row * (kButtonHeight + 2);
    const int left = rc.left + gap + column * (kButtonWidth + gap);
    return RECT{left, top, left + kButtonWidth, top + kButtonHeight};
}

void CMixerViewInspectorFrame::RecalcLayout(BOOL) {
    if (!GetSafeHwnd() || !m_view || !m_view->GetSafeHwnd()) return;
    RECT strip{};
    GetStripAreaRect(&strip);
    // The area starts at 0, 0, so its right and bottom serve as width and height.
    m_view->SetWindowPos(nullptr, 0, 0, strip.right, strip.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    RefreshStripPanes();
    Invalidate(FALSE);
}

void CMixerViewInspectorFrame::SetShown(BOOL show) {
    show = show ? TRUE : FALSE;
    // Worked out before m_shown changes, so a repeated show does not call Reappear again.
    const BOOL appearing = show && !m_shown;
    m_shown = show;
    if (m_view) {
        // Hidden, it followed nothing: what was made current meanwhile, or a default for a target
        // gone meanwhile.
        if (appearing) m_view->Reappear();
        else if (!show) m_view->DestroyAllStrips();
        m_view->SetStripsActive(show);
    }
    ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

BOOL CMixerViewInspectorFrame::RunCommand(UINT id) {
    if (id == kCmdPictureRow) {
        const size_t states = m_manager.GetAllowedStates(CMixerManager::kPictureModule).size();
        // Steps to the next state and wraps: with three states, 2 goes to (2 + 1) % 3 = 0. The
        // test for zero states guards the remainder.
        if (states) m_manager.SetModuleState(CMixerManager::kPictureModule,
                                             int(size_t(m_manager.GetModuleState(CMixerManager::kPictureModule) + 1) % states), TRUE);
    } else {
        const Button* button = std::find_if(std::begin(kButtons), std::end(kButtons), [&](const Button& b) { return b.command == id; });
        if (button == std::end(kButtons)) return FALSE;
        const size_t states = m_manager.GetAllowedStates(button->module).size();
        // The command is ours even when the module has no states to step through, so it still
        // counts as handled.
        if (!states) return TRUE;
        const int next = int(size_t(m_manager.GetModuleState(button->module) + 1) % states);
        m_manager.SetModuleState(button->module, next, TRUE);
        // The EQ row comes and goes with the sends.
        if (button->module == kSendsModule) m_manager.SetModuleState(kEqModule, next == 1 || next == 2 ? 1 : 0, TRUE);
    }
    if (m_view) m_view->RebuildLayout();
    RefreshStripPanes();
    Invalidate(FALSE);
    return TRUE;
}

BOOL CMixerViewInspectorFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    const BOOL ours = id == kCmdPictureRow ||
                      std::any_of(std::begin(kButtons), std::end(kButtons), [&](const Button& b) { return b.command == id; });
    if (ours && code == CN_UPDATE_COMMAND_UI) {
        if (extra) static_cast<CCmdUI*>(extra)->Enable(TRUE);
        return TRUE;
    }
    if (ours && code == CN_COMMAND) {
        // With info set, MFC is only asking whether a handler exists, so nothing may run.
        if (!info) RunCommand(id);
        return TRUE;
    }
    return CFrameWnd::OnCmdMsg(id, code, extra, info);
}

void CMixerViewInspectorFrame::OnLButtonDown(UINT, CPoint point) {
    for (int i = 0; i < 4; ++i) {
        const RECT r = ButtonRect(i);
        // Right and bottom edges are exclusive, so a point belongs to at most one of two touching
        // buttons.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            RunCommand(kButtons[i].command);
            return;
        }
    }
}

void CMixerViewInspectorFrame::OnPaint() {
    CPaintDC dc(this);
    RECT rc{};
    GetClientRect(&rc);
    RECT strip{};
    GetStripAreaRect(&strip);
    RECT below{rc.left, strip.bottom, rc.right, rc.bottom};
    dc.FillSolidRect(&below, MixerScreenColor(224));
    if (strip.right < rc.right) {
        RECT side{strip.right, rc.top, rc.right, strip.bottom};
        dc.FillSolidRect(&side, MixerScreenColor(224));
    }
    dc.SetBkMode(TRANSPARENT);
    if (CFont* font = CNWControl::NormalFont()) dc.SelectObject(font);
    for (int i = 0; i < 4; ++i) {
        RECT r = ButtonRect(i);
        // Off, shown and enlarged in three shades, as the console's row buttons.
        const int state = m_manager.GetModuleState(kButtons[i].module);
        // States above 2 take the third shade, which keeps the index inside the table.
        dc.FillSolidRect(&r, viewcolours::kConsoleButtonFaces[std::clamp(state, 0, 2)]);
        dc.SetTextColor(viewcolours::kConsoleButtonText);
        dc.DrawText(kButtons[i].label, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The edge it shares with the track panes.
    RECT edge{rc.right - 1, rc.top, rc.right, rc.bottom};
    dc.FillSolidRect(&edge, viewcolours::kInspectorEdge);
}

BOOL CMixerViewInspectorFrame::PreTranslateMessage(MSG* msg) {
    // Ctrl+F4 closes the track window, whichever of its panes has the keys.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F4 && (GetKeyState(VK_CONTROL) & 0x8000)) {
        // Posted, not sent, so the window is not destroyed while this message is still being
        // handled.
        if (m_parent) m_parent->PostMessage(WM_CLOSE);
        return TRUE;
    }
    return FALSE;
}

BOOL CMixerViewInspectorFrame::SaveState(CFile* file, int mode) {
    return m_view && m_view->SaveState(file, mode != 0);
}

BOOL CMixerViewInspectorFrame::PersistViewSettings(CFile* file, int mode) {
    if (!m_view || !file) return FALSE;
    // Modes 0 and 2 load; any other mode saves, and only kSaveAsTemplate sets the view's flag.
    if (mode != 0 && mode != 2) return m_view->SaveState(file, mode == kSaveAsTemplate);
    const BOOL ok = m_view->LoadState(file, mode);
    // Done even after a failed load. The view goes first because RecalcLayout sizes it from its
    // own pane width.
    m_view->RebuildLayout();
    RecalcLayout();
    return ok;
}
