/*
 * Shows a chain of plug-ins as a short scrolling list and lets the mouse, the Delete key, a menu
 * and drag and drop change it. The control holds view state (count, first line shown, selection,
 * pressed box, drop mark) and asks its chain object about the plug-ins by index. After an
 * insertion, a removal or a drop, Reload must run to read the count again and bring selection and
 * scrolling back into range; Select then marks a newly placed plug-in. The drop target only
 * forwards drags to the bin and clears the mark when they end.
 */
#include "app/views/strips/TVFXChainControl.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/PlugInMenus.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/KeptKeys.h"

namespace {

constexpr UINT kTvBinTitle = 17094, kTvBinEmpty = 17388, kTvBinRemove = 17362, kTvBinBypass = 17603;
constexpr COLORREF kTvBinText = 0x00E0E0E0, kTvBinBoxOn = 0x0040C0F0, kTvBinBoxOff = 0x00404040,
                   kTvBinBypassedGround = 0x00303030;

}  // namespace

// ---- The drop target ----

DROPEFFECT CTVFxBinDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    // Decided once per drag and kept for the moves and the drop that follow; OnDrop and
    // OnDragLeave reset it, so no answer carries over to the next drag.
    m_accept = m_bin && m_bin->Core().AcceptsDrop(data);
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CTVFxBinDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) {
    if (!m_bin || !m_accept) return DROPEFFECT_NONE;
    const BOOL ok = m_bin->DragOver(POINT{point.x, point.y}, data);
    m_bin->SetDropMark(ok);
    if (!ok) return DROPEFFECT_NONE;
    // Ctrl is looked at on each move, so pressing or releasing it during the drag switches between
    // copy and move.
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CTVFxBinDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    const BOOL done = m_bin && m_accept && m_bin->Drop(POINT{point.x, point.y}, data, effect);
    // The mark goes whether or not the drop succeeded, since no OnDragLeave follows a drop.
    if (m_bin) m_bin->SetDropMark(FALSE);
    m_accept = FALSE;
    return done;
}

void CTVFxBinDropTarget::OnDragLeave(CWnd*) {
    m_accept = FALSE;
    if (m_bin) m_bin->SetDropMark(FALSE);
}

// ---- The bin ----

CTVFXChainControl::CTVFXChainControl(CNWControlSite* site, CFenwirthDoc* doc, LONG nodeId)
    : CTVFXChainControl(site, std::make_unique<CStripFxBinCore>(doc, nodeId)) {}

// Takes ownership of the chain. The other constructor comes through here too, with a
// CStripFxBinCore for the document's node.
CTVFXChainControl::CTVFXChainControl(CNWControlSite* site, std::unique_ptr<IFxBinChain> chain)
    : CNWControl(site), m_chain(std::move(chain)) {
    SetName(FxBinText(kTvBinTitle, u"FX"));
}

CTVFXChainControl::~CTVFXChainControl() = default;

int CTVFXChainControl::TitleWidth() const { return 5 * CNWControl::CharsToPixels(1) - 6; }

// The line's rectangle right of the title column, or an empty one when the index is scrolled out
// of view or past the end. With m_top 2, item 3 is the second line and starts at m_rect.top + 1 +
// kLineHeight.
RECT CTVFXChainControl::ItemRect(int index) const {
    if (index < m_top || index >= m_top + kVisibleLines || index >= m_count) return RECT{0, 0, 0, 0};
    const int top = m_rect.top + 1 + (index - m_top) * kLineHeight;
    return RECT{m_rect.left + TitleWidth(), top, m_rect.right - 1, top + kLineHeight};
}

// The bypass box, 6 pixels square. It is empty for a line not shown, so no point can hit it.
RECT CTVFXChainControl::BoxRect(int index) const {
    RECT r = ItemRect(index);
    if (r.right <= r.left) return r;
    return RECT{r.left + 3, r.top + 4, r.left + 9, r.top + 10};
}

// Index of the plug-in under the point, or -1 over the title column and below the last line.
// Callers read -1 as "no plug-in here", and for a drop mark as the end of the list.
int CTVFXChainControl::HitItem(POINT pt) const {
    for (int i = m_top; i < m_count && i < m_top + kVisibleLines; ++i) {
        const RECT r = ItemRect(i);
        if (pt.y >= r.top && pt.y < r.bottom && pt.x >= m_rect.left + TitleWidth() && pt.x < m_rect.right) return i;
    }
    return -1;
}

void CTVFXChainControl::Redraw() {
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVFXChainControl::Reload() {
    m_count = int(m_chain->GetCount());
    if (m_selected >= m_count) m_selected = m_count - 1;
    // Scrolls up far enough to show the selection: of 6 plug-ins with m_top 4 and item 2 selected,
    // m_top becomes 2. Without a selection the list returns to its top.
    m_top = std::clamp(std::min(m_top, std::max(m_selected, 0)), 0, std::max(0, m_count - 1));
    if (m_selected >= m_top + kVisibleLines) m_top = m_selected - kVisibleLines + 1;
    Redraw();
}

// Scrolls just enough to show the item; -1 clears the selection and leaves the scrolling alone.
// The index is not checked against m_count, so after a change to the chain Reload has to come
// first.
void CTVFXChainControl::Select(int index) {
    m_selected = index;
    if (index >= 0 && index < m_top) m_top = index;
    if (index >= m_top + kVisibleLines) m_top = index - kVisibleLines + 1;
    Redraw();
}

void CTVFXChainControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc || !dc->RectVisible(&m_rect)) return;
    // The bin lies on the strip's own face, under a rule; a bypassed chain greys it.
    if (m_chain->IsChainBypassed()) dc->FillSolidRect(&m_rect, kTvBinBypassedGround);
    const RECT rule{m_rect.left, m_rect.top, m_rect.right, m_rect.top + 1};
    dc->FillSolidRect(&rule, kRule);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc->SetTextColor(kTvBinText);
    CFont* font = NormalFont();
    CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
    RECT title{m_rect.left + 1, m_rect.top, m_rect.left + TitleWidth(), m_rect.top + kLineHeight};
    dc->DrawText(GetName(), &title, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (m_count == 0) {
        RECT hint{m_rect.left + TitleWidth(), m_rect.top, m_rect.right, m_rect.top + kLineHeight};
        dc->DrawText(FxBinText(kTvBinEmpty, u"(none)"), &hint, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    CPen dotted(PS_DOT, 1, 0xFFFFFF);
    for (int i = m_top; i < m_count && i < m_top + kVisibleLines; ++i) {
        const RECT r = ItemRect(i);
        const RECT box = BoxRect(i);
        dc->FillSolidRect(&box, m_chain->IsPlugInBypassed(i) ? kTvBinBoxOff : kTvBinBoxOn);
        RECT text{box.right + 2, r.top, r.right, r.bottom - 1};
        dc->DrawText(m_chain->GetDisplayName(i), &text, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
        // The dotted frame starts at the control's left edge and so takes in the title column,
        // unlike the item's own rectangle.
        if (i == m_selected) {
            CPen* old = dc->SelectObject(&dotted);
            dc->MoveTo(m_rect.left + 1, r.top);
            dc->LineTo(r.right - 1, r.top);
            dc->LineTo(r.right - 1, r.bottom - 1);
            dc->LineTo(m_rect.left + 1, r.bottom - 1);
            dc->LineTo(m_rect.left + 1, r.top);
            dc->SelectObject(old);
        }
    }
    // -2 means no mark and -1 a mark at the end of the list: under the last visible line, or at
    // the top edge when the bin is empty. From 0 up the mark lies above that item.
    if (m_dropLine != -2) {
        CPen red(PS_SOLID, 3, viewcolours::kPunchMark);
        CPen* old = dc->SelectObject(&red);
        int y = m_rect.top + 1;
        if (m_dropLine >= 0) y = ItemRect(m_dropLine).top;
        else if (m_count > 0) y = ItemRect(std::min(m_count, m_top + kVisibleLines) - 1).bottom;
        dc->MoveTo(m_rect.left + TitleWidth() + 1, y);
        dc->LineTo(m_rect.right - 2, y);
        dc->SelectObject(old);
    }
    // The font, text colour and background mode go back as they were, because the caller goes on
    // using the same device context.
    if (oldFont) dc->SelectObject(oldFont);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
}

void CTVFXChainControl::OnLButtonDown(UINT flags, const POINT* pt) {
    m_pressBox = -1;
    if (!pt) return;
    // The bin takes keys (Delete): the strip takes the keyboard for it.
    if (CWnd* owner = m_site ? m_site->GetWnd() : nullptr; owner && ::GetFocus() != owner->GetSafeHwnd()) owner->SetFocus();
    const int i = HitItem(*pt);
    CNWControl::OnLButtonDown(flags, pt);
    if (i < 0) {
        Select(-1);
        return;
    }
    Select(i);
    const RECT box = BoxRect(i);
    if (PtInRect(&box, *pt)) {
        // The bypass flips on the release.
        m_pressBox = i;
        return;
    }
    CWnd* wnd = m_site ? m_site->GetWnd() : nullptr;
    // While recording, a press still selects the line but cannot start a drag.
    if (!wnd || FxBinRecording(m_chain->GetDocument())) return;
    RECT r = ItemRect(i);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    m_site->ClientToScreen(&tl);
    m_site->ClientToScreen(&br);
    const RECT screen{tl.x, tl.y, br.x, br.y};
    if (!FxBinDragLeaves(wnd->GetSafeHwnd(), screen)) return;
    ClearPressed();
    const HRESULT hr = m_chain->BeginDrag(i, (flags & MK_CONTROL) ? TRUE : FALSE, &screen);
    // Only S_OK reloads the list; any other result, other success codes included, leaves the view
    // as it is.
    if (hr == S_OK) Reload();
    if (wnd->GetSafeHwnd() && GetCapture() == wnd->GetSafeHwnd()) ReleaseCapture();
}

// Windows sends the second press of a quick pair as a double click. On a box or beside the items
// it is handled as a plain press, so two fast clicks on a box flip the bypass twice.
void CTVFXChainControl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    const int i = pt ? HitItem(*pt) : -1;
    const RECT box = i >= 0 ? BoxRect(i) : RECT{};
    if (i < 0 || PtInRect(&box, *pt)) {
        OnLButtonDown(flags, pt);
        return;
    }
    Select(i);
    m_chain->ShowProperties(i);
}

void CTVFXChainControl::OnLButtonUp(UINT flags, const POINT* pt) {
    const int pressed = m_pressBox;
    m_pressBox = -1;
    CNWControl::OnLButtonUp(flags, pt);
    if (pressed < 0 || !pt) return;
    const RECT box = BoxRect(pressed);
    // Releasing outside the box cancels the flip. The new state is the opposite of what the chain
    // reports now, not of what it was at the press.
    if (PtInRect(&box, *pt) && SUCCEEDED(m_chain->SetPlugInBypass(pressed, m_chain->IsPlugInBypassed(pressed) ? FALSE : TRUE)))
        Redraw();
}

BOOL CTVFXChainControl::OnAction(int code) {
    if (code == NWA_DELETE) {
        if (m_selected < 0) return FALSE;
        if (FxBinRecording(m_chain->GetDocument())) {
            MessageBeep(UINT(-1));
            return FALSE;
        }
        m_chain->RemovePlugIn(m_selected);
        // The selected index stays, so it now names the next plug-in: removing item 1 of 3 leaves
        // item 1, formerly item 2, selected. Removing the last one selects the new last.
        Reload();
        return TRUE;
    }
    return CNWControl::OnAction(code);
}

// TRUE only when a removal was carried out. With nothing selected, or while recording, the key
// counts as not taken.
BOOL CTVFXChainControl::TakeDeleteKey(UINT message, WPARAM wParam) {
    return message == WM_KEYDOWN && wParam == VK_DELETE && m_site && m_site->GetFocusControl() == this &&
           OnAction(NWA_DELETE);
}

LRESULT CTVFXChainControl::KeptKeys(LPARAM message) const {
    return m_site && m_site->GetFocusControl() == this ? AnswerKeptKeys(message, {VK_DELETE}) : 0;
}

// The commands act on the line under the pointer, not on the selection, and opening the menu does
// not change the selection.
void CTVFXChainControl::ShowContextMenu(POINT client) {
    if (FxBinRecording(m_chain->GetDocument())) {
        MessageBeep(UINT(-1));
        return;
    }
    const int under = HitItem(client);
    // Built again once the plug-in lists changed.
    if (!m_menu || m_menuLists != PlugInListsGeneration()) {
        m_menuLists = PlugInListsGeneration();
        auto menu = std::make_unique<CMenu>();
        if (!menu->CreatePopupMenu()) return;
        menu->AppendMenu(MF_STRING, kFxCmdRemove, FxBinText(kTvBinRemove, u"&Delete").GetString());
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kFxCmdBypassAll, FxBinText(kTvBinBypass, u"&Bypass Bin").GetString());
        menu->AppendMenu(MF_SEPARATOR);
        m_chain->AppendInsertMenus(menu.get(), TRUE);
        m_menu = std::move(menu);
    }
    // The menu is kept between openings, so the grey and check states must be set anew each time.
    m_menu->EnableMenuItem(kFxCmdRemove, MF_BYCOMMAND | (under >= 0 ? MF_ENABLED : MF_GRAYED));
    m_menu->CheckMenuItem(kFxCmdBypassAll, MF_BYCOMMAND | (m_chain->IsChainBypassed() ? MF_CHECKED : MF_UNCHECKED));
    POINT screen = client;
    if (m_site) m_site->ClientToScreen(&screen);
    CWnd* wnd = m_site ? m_site->GetWnd() : nullptr;
    const UINT command = UINT(m_menu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, wnd));
    // TPM_RETURNCMD makes the call return the chosen id, and 0 when the menu is dismissed.
    if (command == 0) return;
    if (m_chain->IsInsertCommand(command)) {
        if (SUCCEEDED(m_chain->InsertFromCommand(command, under))) {
            Reload();
            Select(int(m_chain->LastPlaced()));
        }
        return;
    }
    if (command == kFxCmdRemove && under >= 0) {
        m_chain->RemovePlugIn(under);
        Reload();
        return;
    }
    if (command == kFxCmdBypassAll && SUCCEEDED(m_chain->ToggleChainBypass())) Redraw();
}

BOOL CTVFXChainControl::DragOver(POINT client, COleDataObject* data) {
    if (!PtInRect(&m_rect, client) || !m_chain->AcceptsDrop(data)) return FALSE;
    const int line = HitItem(client);
    // On the first move m_dropLine is still -2, which no hit result equals, so the mark appears at
    // once, even for -1.
    if (line != m_dropLine) {
        m_dropLine = line;
        Redraw();
    }
    return TRUE;
}

BOOL CTVFXChainControl::Drop(POINT client, COleDataObject* data, DROPEFFECT effect) {
    if (!PtInRect(&m_rect, client)) return FALSE;
    if (!m_chain->Drop(data, effect, HitItem(client))) return FALSE;
    // Reload comes before Select: it reads the new count, without which the placed plug-in's line
    // could not be drawn or hit.
    Reload();
    Select(int(m_chain->LastPlaced()));
    return TRUE;
}

void CTVFXChainControl::SetDropMark(BOOL on) {
    // DragOver redraws when the mark's line changes: a drag held still over the bin repaints
    // nothing, only the mark's removal is left here.
    if (on || m_dropLine == -2) return;
    m_dropLine = -2;
    Redraw();
}
