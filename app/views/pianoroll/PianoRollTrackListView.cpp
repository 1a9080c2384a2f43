/*
 * Shows the shown tracks of a piano roll window as two-line, owner-drawn rows and turns clicks,
 * keys and menu choices on them into changes to the frame, track and document. The view fills the
 * list from the frame's track order, storing a track id as each row's item data, and always adds
 * one extra row at the end, which is why row loops and checks stop at GetCount() - 1. Painting,
 * hit testing and tooltips take their rectangles from one set of member boxes that LayoutRow
 * overwrites, so it must run for a row before its boxes are used. Drawn and excluded states live
 * in the frame; mute, solo, arm and snap belong to the track.
 */
#include "app/views/pianoroll/PianoRollTrackListView.h"

#include <algorithm>

#include "app/AutomationValues.h"
#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "app/scales/ScaleLibrary.h"
#include "app/views/strips/controls/TVSnapToScale.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "model/PitchSnapper.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/AutomationFwd.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "seqengine/MidiDevices.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/BaseApp.h"

namespace {

// kSnapMenu is one menu resource with two submenus: 0 opens below the rows, 1 on a track. The root
// commands run without gaps, 34284 to 34295, which gives twelve ids for roots 0 to 11; the
// arithmetic in ShowSnapMenu relies on that.
enum : UINT {
    kDrawnTip = 18099, kExcludedTip = 18100, kSnapMenu = 2503, kCmdScaleManager = 34281,
    kCmdFirstRoot = 34284, kCmdLastRoot = 34295, kCmdSnapEnable = 34302, kCmdScaleSettings = 34305,
    kCmdShowAll = 33350, kCmdHideAll = 33351, kCmdInvertAll = 33354,
};
// These values must match the cases in OnUpdate, where 6 repaints this view.
constexpr LONG kHintTrackChanged = 6, kHintRecordArm = 8;

// {B7BDD963-001C-11D4-8544-009027DC745A}, {D9549631-7A75-4C7A-8F4B-FE9FA6D5007F}
constexpr GUID kTrackContainer = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kMuteParam = {0xD9549631, 0x7A75, 0x4C7A, {0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F}};

// The floor of 8 keeps the boxes clickable when g_lineHeight is small or not yet set: ButtonSide
// then gives 8 * 5 / 4 = 10 pixels.
int TrackListLineHeight() { return std::max(8, g_lineHeight); }
int TrackListCharWidth() { return std::max(1, CNWControl::CharsToPixels(1)); }

// One brush is made on first use and shared by every later call, so callers must not delete it.
HBRUSH TrackListFaceBrush() {
    static const HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return brush;
}

void TrackListFillBox(CDC* dc, const RECT& r, COLORREF colour) { dc->FillSolidRect(&r, colour); }

void TrackListSunkenFrame(CDC* dc, const RECT& r) { dc->Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)); }

}  // namespace

// ---- the list box ----

BEGIN_MESSAGE_MAP(CPianoRollTrackListBox, CDragListBox)
    ON_WM_CREATE()
    ON_WM_CTLCOLOR_REFLECT()
    ON_CONTROL_REFLECT(LBN_SELCHANGE, &CPianoRollTrackListBox::OnSelChange)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_KEYDOWN()
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CPianoRollTrackListBox::~CPianoRollTrackListBox() {
    if (m_tooltip.GetSafeHwnd()) m_tooltip.DestroyWindow();
}

// Runs before the window exists, so it can still strip the WS_BORDER that the view passes to
// Create. LBS_NOTIFY is needed for LBN_SELCHANGE to reach OnSelChange, LBS_OWNERDRAWFIXED for
// DrawItem and MeasureItem, and LBS_NOINTEGRALHEIGHT keeps the height set by the view's OnSize
// instead of rounding it to whole rows.
BOOL CPianoRollTrackListBox::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style &= ~WS_BORDER;
    cs.style |= LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_DISABLENOSCROLL;
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    return CDragListBox::PreCreateWindow(cs);
}

// The tooltip is created with the list because Refill adds tools to it soon afterwards. Returning
// -1 makes the creation of the list fail.
int CPianoRollTrackListBox::OnCreate(LPCREATESTRUCT lpcs) {
    if (CDragListBox::OnCreate(lpcs) == -1) return -1;
    return m_tooltip.Create(this) ? 0 : -1;
}

int CPianoRollTrackListBox::ButtonSide() { return TrackListLineHeight() * 5 / 4; }

// Gives null when the parent frame is of another class, so callers test the result.
CPianoRollViewFrame* CPianoRollTrackListBox::GetFrame() const {
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CPianoRollTrackListBox*>(this)->GetParentFrame());
}

CPianoRollTrackListView* CPianoRollTrackListBox::GetParentView() const {
    return dynamic_cast<CPianoRollTrackListView*>(GetParent());
}

// Turns a row into its track through the id in the item data. The result is null for the trailing
// row, a row out of range, a missing document or sequence, or an id the sequence does not find.
CTrack* CPianoRollTrackListBox::TrackOfRow(int row) const {
    if (row < 0 || row >= GetCount() - 1 || !m_document) return nullptr;
    CSeq* seq = m_document->GetSeq();
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrackById(static_cast<LONG>(GetItemData(row)), &track))) return nullptr;
    return track;
}

// Computes the row's boxes in client coordinates at the current scroll position; they hold only
// until the next call. With S = 20, W = 7 and a row starting at 0,0, the drawn box spans 1 to 21
// both ways, the excluded box x 21 to 41, and the name starts at x 44. The second line starts at y
// 24 and ends at 44, inside the row height of 2 * 20 + 5 = 45. A change to the spacing here needs
// a matching change in RowHeight.
void CPianoRollTrackListBox::LayoutRow(int row) {
    SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&m_itemRect));
    RECT client;
    GetClientRect(&client);
    const int S = ButtonSide(), W = TrackListCharWidth(), R = client.right;
    const RECT& I = m_itemRect;
    m_drawnBox = {I.left + 1, I.top + 1, I.left + 1 + S, I.top + 1 + S};
    m_excludedBox = m_drawnBox;
    OffsetRect(&m_excludedBox, S, 0);
    m_nameArea = {m_excludedBox.left + S + W / 2, m_excludedBox.top, R, m_excludedBox.bottom};
    m_muteBox = m_drawnBox;
    OffsetRect(&m_muteBox, 0, S + 3);
    m_soloBox = m_muteBox;
    OffsetRect(&m_soloBox, S, 0);
    m_armBox = m_soloBox;
    OffsetRect(&m_armBox, S, 0);
    m_portArea = {m_armBox.right + W / 2, m_armBox.top, R, m_armBox.bottom};
}

// Repaints just the drawn boxes, for when the drawn states or colours may have changed. Afterwards
// the member boxes describe the last track row.
void CPianoRollTrackListBox::InvalidateDrawnColumn() {
    for (int row = 0; row < GetCount() - 1; ++row) {
        LayoutRow(row);
        InvalidateRect(&m_drawnBox, TRUE);
    }
}

// Draws the left and top edges in one colour and the right and bottom in the other; swapping the
// two makes the button look pressed. Right and bottom are exclusive, hence the - 1: a box from 1
// to 21 has its edges on pixels 1 and 20.
void CPianoRollTrackListBox::DrawButtonFrame(CDC* dc, const RECT& r, BOOL pressed) {
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    CPen first(PS_SOLID, 1, pressed ? dark : light), second(PS_SOLID, 1, pressed ? light : dark);
    CPen* old = dc->SelectObject(&first);
    dc->MoveTo(r.left, r.bottom - 1);
    dc->LineTo(r.left, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->SelectObject(&second);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    // The old pen goes back first, because the two local pens are destroyed on return and must not
    // still be selected.
    dc->SelectObject(old);
}

// Ports count from 0 but are shown from 1, so port 0 named Synth reads "1-Synth". A negative port
// gives the name alone, and a null track an empty label.
CString CPianoRollTrackListBox::GetPortLabel(CTrack* track) {
    CString label;
    if (!track) return label;
    const LONG port = track->GetStrip().GetOutput();
    const CString name = track->GetOutputName();
    if (port < 0) return name;
    label.Format(u"%d-%s", port + 1, name.GetString());
    return label;
}

void CPianoRollTrackListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    if (mis->CtlType == ODT_LISTBOX && mis->CtlID == kControlId) {
        mis->itemHeight = static_cast<UINT>(RowHeight());
        return;
    }
    CDragListBox::MeasureItem(mis);
}

// Paints a row from back to front: background, selection frame, toggles, texts, then buttons. Both
// exits after the background set the mode back to OPAQUE, since the device context belongs to the
// caller.
void CPianoRollTrackListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
    if (dis->CtlType != ODT_LISTBOX || dis->CtlID != kControlId) {
        CDragListBox::DrawItem(dis);
        return;
    }
    const int row = static_cast<int>(dis->itemID);
    // The item id is -1 when the list box has no item to draw.
    if (row < 0) return;
    CDC* dc = CDC::FromHandle(dis->hDC);
    const BOOL selected = (dis->itemState & ODS_SELECTED) != 0;
    COLORREF back = GetSysColor(COLOR_BTNFACE);
    if (selected) back = LightenColor(back, 0.35);
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc->SetBkColor(back);
    // With a character count of zero, ETO_OPAQUE fills the whole row rectangle in the background
    // colour just set.
    dc->ExtTextOut(0, 0, ETO_OPAQUE, &dis->rcItem, u"", 0, nullptr);
    if (selected) TrackListSunkenFrame(dc, dis->rcItem);
    dc->SetBkMode(TRANSPARENT);
    CTrack* track = TrackOfRow(row);
    CPianoRollViewFrame* frame = GetFrame();
    // The trailing row, or one whose track or frame cannot be found, keeps only its background and
    // any selection frame.
    if (row == GetCount() - 1 || !track || !frame) {
        dc->SetBkMode(OPAQUE);
        return;
    }
    const LONG key = static_cast<LONG>(dis->itemData);
    LayoutRow(row);

    const BOOL drawn = frame->IsTrackDrawn(key);
    TrackListFillBox(dc, m_drawnBox, drawn ? frame->GetTrackDisplayColor(key) : GetSysColor(COLOR_WINDOW));
    const LONG drumTrack = frame->GetCurrentTrack(1);
    // Rows that are not drawn, and the drum track's own row, need no comparison of ports.
    if (drawn && drumTrack >= 0 && drumTrack != key && m_document) {
        // A drum track on another drum map than the one the drum grid shows.
        CTrack* current = m_document->GetTrack(drumTrack);
        CSeqPortList ports = CSeqPortList::OfProject(m_document->GetSeq());
        const LONG port = track->GetStrip().GetOutput();
        if (current && ports.IsOtherPort(static_cast<int>(port)) && port != current->GetStrip().GetOutput()) {
            CPatternFill stipple(dc->GetSafeHdc(), m_drawnBox.right - m_drawnBox.left, m_drawnBox.bottom - m_drawnBox.top,
                                 m_drawnBox.left, m_drawnBox.top, 0, 0x80, 0);
            stipple.Fill(dc->GetSafeHdc(), &m_drawnBox);
        }
    }
    // Framed after the fill and the stipple, which both cover the full box and would otherwise
    // paint over its edge.
    TrackListSunkenFrame(dc, m_drawnBox);
    TrackListFillBox(dc, m_excludedBox, frame->IsTrackExcluded(key) ? 0xC0C0C0 : GetSysColor(COLOR_WINDOW));
    TrackListSunkenFrame(dc, m_excludedBox);

    CFont* oldFont = dc->SelectObject(&g_fontNormal);
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    CString name;
    name.Format(u"%d: ", track->GetIndex() + 1);
    name += track->GetName();
    dc->TextOut(m_nameArea.left, m_nameArea.top, name);
    const CString port = GetPortLabel(track);
    dc->TextOut(m_portArea.left, m_portArea.top, port);

    CStrip& strip = track->GetStrip();
    struct Button {
        const RECT* box;
        BOOL on;
        COLORREF top, bottom;
        const char16_t* label;
    };
    // COLORREF keeps red in the lowest byte, so 0x00FFFF is yellow for mute, 0x00FF00 green for
    // solo and 0x0000FF red for arm, each with a paler second colour. M lights only for the
    // kMuteExplicit bit; other mute bits leave it off.
    const Button buttons[] = {
        {&m_muteBox, (strip.GetMuteBits() & CStrip::kMuteExplicit) != 0, 0x00FFFF, 0xC0FFFF, u"M"},
        {&m_soloBox, strip.GetSolo(), 0x00FF00, 0xC0FFC0, u"S"},
        {&m_armBox, strip.GetRecordArm(), 0x0000FF, 0xC0C0FF, u"R"},
    };
    for (const Button& b : buttons) {
        if (b.on) FillGradientV(dc->GetSafeHdc(), b.box, b.top, b.bottom, 0xFFFFFFFF);
        else TrackListFillBox(dc, *b.box, back);
        DrawButtonFrame(dc, *b.box, b.on);
        RECT text = *b.box;
        dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
        dc->DrawText(b.label, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (oldFont) dc->SelectObject(oldFont);
    dc->SetBkMode(OPAQUE);
}

HBRUSH CPianoRollTrackListBox::CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
    return TrackListFaceBrush();
}

// Makes the selected row's track current in the document. The trailing row can be selected but has
// no track, so it is turned away here.
void CPianoRollTrackListBox::OnSelChange() {
    const int row = GetCurSel();
    if (row < 0 || row >= GetCount() - 1 || !m_document) return;
    if (row >= m_document->GetTrackCount(FALSE)) return;
    m_document->SetCurrentTrack(static_cast<LONG>(GetItemData(row)), TRUE);
}

// Tests the toggles first, then the buttons, and passes the click to the base class only when none
// of them took it. A click on a toggle or button therefore does not go on to the base handler's
// row selection.
void CPianoRollTrackListBox::OnLButtonDown(UINT flags, CPoint point) {
    BOOL outside = FALSE;
    // The low word of the result is the nearest item, even for a point off the items, and the high
    // word is nonzero for a point outside. Both must be checked before the row is used.
    const LRESULT hit = SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    outside = HIWORD(hit) != 0;
    const int row = static_cast<int>(LOWORD(hit));
    if (outside || row < 0 || row >= GetCount() - 1) return;
    const LONG key = static_cast<LONG>(GetItemData(row));
    LayoutRow(row);
    CPianoRollViewFrame* frame = GetFrame();
    if (frame && PtInRect(&m_drawnBox, point)) {
        frame->SetTrackDrawn(key, !frame->IsTrackDrawn(key));
        InvalidateRect(&m_drawnBox, TRUE);
        return;
    }
    if (frame && PtInRect(&m_excludedBox, point)) {
        frame->SetTrackExcluded(key, !frame->IsTrackExcluded(key));
        InvalidateRect(&m_excludedBox, TRUE);
        return;
    }
    CTrack* track = TrackOfRow(row);
    if (!track || !m_document) {
        CDragListBox::OnLButtonDown(flags, point);
        return;
    }
    CStrip& strip = track->GetStrip();
    if (PtInRect(&m_muteBox, point)) {
        // The new state is the opposite of the explicit bit alone, matching what the M button
        // shows. A track with only other mute bits set is thus muted explicitly by the click.
        const BOOL mute = (strip.GetMuteBits() & CStrip::kMuteExplicit) == 0;
        track->SetMute(mute);
        IParamConnectionGroups* groups = nullptr;
        if (SUCCEEDED(track->GetParamConnectionGroups(&groups)) && groups) {
            NotifyParamGroups(groups, &kTrackContainer, &kMuteParam, mute ? 1.0 : 0.0, key);
            groups->Release();
        }
        // Without connection groups the synths and the other views still follow.
        track->PropagateMute(mute);
        m_document->NotifyViews(nullptr, kHintTrackChanged, -1);
        InvalidateRect(&m_muteBox, TRUE);
        return;
    }
    if (PtInRect(&m_soloBox, point)) {
        track->SetSolo(!strip.GetSolo());
        m_document->NotifyViews(nullptr, kHintTrackChanged, -1);
        InvalidateRect(&m_soloBox, TRUE);
        return;
    }
    // While the program plays, a click on R fails this test and goes on to the base class like a
    // click elsewhere in the row.
    if (PtInRect(&m_armBox, point) && !IsProgramPlaying()) {
        {
            // The inner braces end this guard before the views are notified, so it covers only the
            // change of the arm state.
            CTransportStopForEdit stop(m_document->GetSeq());
            track->SetRecordArm(!strip.GetRecordArm());
        }
        // This list's own view is named as the sender, unlike for mute and solo, and the box is
        // invalidated directly below.
        m_document->NotifyViews(GetParentView(), kHintRecordArm, key);
        InvalidateRect(&m_armBox, TRUE);
        return;
    }
    CDragListBox::OnLButtonDown(flags, point);
}

// Left and right scroll the note grid rather than reach the list box, which would move the
// selection with them. Other keys keep their usual effect.
void CPianoRollTrackListBox::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    if (ch == VK_LEFT || ch == VK_RIGHT) {
        CPianoRollViewFrame* frame = GetFrame();
        if (!frame) {
            CDragListBox::OnKeyDown(ch, repeat, flags);
            return;
        }
        CPianoRollView* grid = frame->GetPianoRollView();
        if (!grid) return;
        // The low byte of the scroll code is the horizontal action and the high byte the vertical
        // one; 0xFF there means no vertical scrolling.
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(grid->GetParent()))
            splitter->DoScroll(grid, (ch == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT) | 0xFF00, TRUE);
        return;
    }
    CDragListBox::OnKeyDown(ch, repeat, flags);
}

void CPianoRollTrackListBox::Dropped(int nSrcIndex, CPoint pt) {
    // An index of -1 clears the insertion mark left by the drag.
    DrawInsert(-1);
    const int dest = ItemFromPt(pt, TRUE);
    // The destination is the row to insert before, so both the source index and the one after it
    // leave the order as it is: row 2 dropped at 2 or 3 stays put.
    if (nSrcIndex == -1 || dest == -1 || dest == nSrcIndex || dest == nSrcIndex + 1) return;
    if (CPianoRollViewFrame* frame = GetFrame()) frame->MoveTrack(nSrcIndex, dest);
    // The rows hold copies of the track ids, so the list is rebuilt from the frame after the move.
    if (CPianoRollTrackListView* view = GetParentView()) view->Refill();
}

// Rows are hit-tested in client coordinates, while the menus open at the original screen point.
// The loop includes the trailing row, where no menu opens; the window's menu appears only below
// it.
void CPianoRollTrackListBox::OnContextMenu(CWnd*, CPoint point) {
    CPoint client = point;
    ScreenToClient(&client);
    for (int row = 0; row < GetCount(); ++row) {
        RECT r;
        if (SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR) continue;
        if (!PtInRect(&r, client)) continue;
        if (TrackOfRow(row)) ShowSnapMenu(row, point);
        return;
    }
    // Below the rows: which tracks the window shows. The frame (or the list) runs the command.
    CMenu menu;
    CMenu* popup = menu.LoadMenu(kSnapMenu) ? menu.GetSubMenu(0) : nullptr;
    if (!popup) return;
    // TPM_RETURNCMD hands back the chosen id instead of sending a command, and 0 when the menu is
    // dismissed.
    const UINT id = static_cast<UINT>(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, this));
    if (CWnd* owner = id ? GetParentFrame() : nullptr) owner->SendMessage(WM_COMMAND, id, 0);
}

// Opens the snap menu for a row and applies the choice. Without a snapper the menu still opens and
// its two dialog commands still work, but other choices do nothing.
void CPianoRollTrackListBox::ShowSnapMenu(int row, CPoint screen) {
    CTrack* track = TrackOfRow(row);
    CPitchSnapper* snapper = CPitchSnapper::OfTrack(track);
    CMenu menu;
    if (!track || !menu.LoadMenu(kSnapMenu)) return;
    CMenu* popup = menu.GetSubMenu(1);
    if (!popup) return;
    // Must come before the check marks are set, because CheckScaleMenuItem works on the menu
    // handle returned here.
    HMENU scales = ReplaceScalePlaceholder(popup);
    // The scale dialogs are the document's, not while a recording runs.
    const UINT dialogs = MF_BYCOMMAND | (IsProgramRecording() ? MF_GRAYED : MF_ENABLED);
    popup->EnableMenuItem(kCmdScaleManager, dialogs);
    popup->EnableMenuItem(kCmdScaleSettings, dialogs);
    if (snapper) {
        popup->CheckMenuItem(kCmdSnapEnable, MF_BYCOMMAND | (snapper->IsEnabled() ? MF_CHECKED : MF_UNCHECKED));
        // The clamp keeps the check mark within the twelve root items: root 9 marks 34284 + 9 =
        // 34293, and a stored 12 would mark 34295, the item for 11.
        popup->CheckMenuItem(kCmdFirstRoot + static_cast<UINT>(std::clamp<LONG>(snapper->GetRoot(), 0, 11)), MF_BYCOMMAND | MF_CHECKED);
        CheckScaleMenuItem(scales, snapper->GetScaleName());
    }
    const UINT id = static_cast<UINT>(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, this));
    if (id == 0) return;
    if (id == kCmdScaleManager || id == kCmdScaleSettings) {
        // Posted rather than sent, so the dialog opens after this handler has returned and its
        // menu is gone.
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, id, 0);
        return;
    }
    if (!snapper || !m_document) return;
    const LONG key = track->GetId();
    // The choice is one step of the undo history, as from the strip's own controls.
    void (*set)(CPitchSnapper*, LONG) = nullptr;
    // The offset from the first command is the root itself: 34293 gives 34293 - 34284 = 9.
    if (id >= kCmdFirstRoot && id <= kCmdLastRoot) {
        set = [](CPitchSnapper* s, LONG command) { s->SetRoot(command - LONG(kCmdFirstRoot)); };
    } else if (id == kCmdSnapEnable) {
        set = [](CPitchSnapper* s, LONG) { s->SetEnabled(!s->IsEnabled()); };
    } else if (id >= CScaleLibrary::kFirstScaleCommand && id <= CScaleLibrary::kLastScaleCommand) {
        set = [](CPitchSnapper* s, LONG command) {
            if (CScaleLibrary* library = GetScaleLibrary()) library->ApplyScaleMenuCommand(UINT(command), s);
        };
    } else {
        return;
    }
    // On failure the document is neither marked as modified nor are the views notified.
    if (!RecordPitchSnapperChange(m_document, track, set, LONG(id))) return;
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintTrackChanged, key);
}

// ---- the view ----

IMPLEMENT_DYNCREATE(CPianoRollTrackListView, CView)

BEGIN_MESSAGE_MAP(CPianoRollTrackListView, CView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_COMMAND(kCmdShowAll, &CPianoRollTrackListView::OnShowAll)
    ON_COMMAND(kCmdHideAll, &CPianoRollTrackListView::OnHideAll)
    ON_COMMAND(kCmdInvertAll, &CPianoRollTrackListView::OnInvertAll)
END_MESSAGE_MAP()

CPianoRollTrackListView::~CPianoRollTrackListView() = default;

CPianoRollViewFrame* CPianoRollTrackListView::GetFrame() const {
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CPianoRollTrackListView*>(this)->GetParentFrame());
}

// The order matters: CView::OnCreate attaches the document, creating the list also creates its
// tooltip, and Refill needs both the list and m_document, from which it reads the current track.
int CPianoRollTrackListView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    SetWindowText(u"Piano Roll Tracks");
    if (!m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, RECT{0, 0, 0, 0}, this,
                       CPianoRollTrackListBox::kControlId))
        return -1;
    m_list.SetWindowText(u"Piano Roll Track List");
    m_list.SetFont(&g_fontNormal, FALSE);
    m_list.m_document = dynamic_cast<CFenwirthDoc*>(GetDocument());
    Refill();
    return 0;
}

void CPianoRollTrackListView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // A minimized window reports a size of zero, so the list keeps its last size then.
    if (type != SIZE_MINIMIZED && m_list.GetSafeHwnd()) m_list.MoveWindow(0, 0, cx, cy);
}

// The base call reaches OnUpdate with hint 0, which does nothing there, so the fill has to be
// asked for explicitly.
void CPianoRollTrackListView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    m_list.m_document = dynamic_cast<CFenwirthDoc*>(GetDocument());
    Refill();
}

// Dispatches on the document's hint numbers. Some only repaint; 19 and 23 pass a track on to the
// frame, and 20 rebuilds the rows only if the frame reports that its track list changed.
void CPianoRollTrackListView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    CPianoRollViewFrame* frame = GetFrame();
    switch (hint) {
    case 5:
    case 6:
    case 9:
    case 26: Invalidate(TRUE); break;
    case 19:
        if (frame) frame->RemoveTrack(CFenwirthDoc::HintValue(object));
        break;
    case 20:
        if (frame && frame->ReconcileTracks()) Refill();
        break;
    case 23:
        if (frame && m_list.m_document) frame->SetCurrentTrack(m_list.m_document->GetCurrentTrack());
        break;
    default: break;
    }
}

// Rebuilds all rows and tooltip tools from the frame's shown tracks. It does nothing before the
// list window exists, and without a frame it leaves just the trailing row.
void CPianoRollTrackListView::Refill() {
    if (!m_list.GetSafeHwnd()) return;
    CPianoRollViewFrame* frame = GetFrame();
    // Redrawing is off while rows are removed and added, to avoid flicker; it must be switched on
    // again before the final Invalidate.
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    m_list.ResetContent();
    // Old tools are removed by the ids 0 to m_toolCount - 1, so this has to run before the count
    // is reset.
    for (int i = 0; i < m_list.m_toolCount; ++i) m_list.m_tooltip.DelTool(&m_list, static_cast<UINT_PTR>(i));
    m_list.m_toolCount = 0;
    CString drawnTip, excludedTip;
    drawnTip.LoadString(kDrawnTip);
    excludedTip.LoadString(kExcludedTip);
    int select = -1;
    const LONG current = m_list.m_document ? m_list.m_document->GetCurrentTrack() : -1;
    if (frame) {
        const std::vector<LONG>& shown = frame->GetShownTracks();
        for (size_t i = 0; i < shown.size(); ++i) {
            const int row = m_list.AddString(u"");
            // Going through DWORD keeps the id to 32 bits without sign extension on 64-bit builds;
            // readers cast it back to LONG.
            m_list.SetItemData(row, static_cast<DWORD_PTR>(static_cast<DWORD>(shown[i])));
            if (shown[i] == current) select = row;
            m_list.LayoutRow(row);
            // Two tools per row, so that the drawn and excluded boxes keep their own texts.
            if (!drawnTip.IsEmpty()) m_list.m_tooltip.AddRectTool(&m_list, drawnTip, &m_list.m_drawnBox, 2 * row);
            if (!excludedTip.IsEmpty())
                m_list.m_tooltip.AddRectTool(&m_list, excludedTip, &m_list.m_excludedBox, 2 * row + 1);
            // Counts two ids per row whether or not both texts loaded: row 3 uses ids 6 and 7 and
            // sets the count to 8.
            m_list.m_toolCount = 2 * row + 2;
        }
    }
    const int trailing = m_list.AddString(u"");
    // As a LONG this value reads -1, the same as no current track, so searches by id must leave
    // out the last row.
    m_list.SetItemData(trailing, CPianoRollTrackListBox::kTrailingRow);
    // If the current track is not shown, select is still -1, which clears the selection. Setting
    // it from code sends no LBN_SELCHANGE, so OnSelChange does not run.
    m_list.SetCurSel(select);
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    m_list.Invalidate(TRUE);
}

// Moves the selection to the document's current track without rebuilding the rows. When that track
// has no row, the selection stays where it was; the drawn boxes are repainted in either case.
void CPianoRollTrackListView::SyncCurrentTrack() {
    if (!m_list.GetSafeHwnd() || !m_list.m_document) return;
    const LONG current = m_list.m_document->GetCurrentTrack();
    for (int row = 0; row < m_list.GetCount() - 1; ++row)
        if (static_cast<LONG>(m_list.GetItemData(row)) == current) {
            m_list.SetCurSel(row);
            break;
        }
    m_list.InvalidateDrawnColumn();
}

// A value of 1 sets, 0 clears and -1 inverts each track separately, so a mixed list stays mixed.
// Shift applies the same to the excluded state instead.
void CPianoRollTrackListView::SetAll(int on) {
    CPianoRollViewFrame* frame = GetFrame();
    if (!frame) return;
    const BOOL shift = GetKeyState(VK_SHIFT) < 0;
    // The ids are copied, so the loop stays valid even if a setter alters the frame's own list.
    const std::vector<LONG> keys = frame->GetShownTracks();
    for (LONG key : keys) {
        if (shift) frame->SetTrackExcluded(key, on < 0 ? !frame->IsTrackExcluded(key) : on);
        else frame->SetTrackDrawn(key, on < 0 ? !frame->IsTrackDrawn(key) : on);
    }
    Invalidate(TRUE);
}
