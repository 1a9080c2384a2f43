// The controller pane's kind: its labels, the kinds in use on a track, the kind menu and the
// drop-down over the scale that opens it.
#include <algorithm>
#include <tuple>

#include "app/documents/EditCommandDlgs.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/ControllerPane.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"
#include "ui/controls/NWEdit.h"

namespace {

constexpr UINT kVelocityText = 17193, kWheelText = 16729, kAftertouchText = 16728, kControllerText = 17967,
               kRpnText = 16991, kNrpnText = 16992, kChannelText = 17313, kCurrentVelocityText = 18018,
               kKindTip = 18019, kOtherKindText = 16198, kOtherKindCaption = 17968;
constexpr UINT kKindSkin = 1043, kLaneSkin = 2483, kLaneShownSkin = 2485, kLaneTip = 17975;

// A string that fails to load or is empty falls back to the built-in text. The label formats, such
// as "Channel %d", therefore still have their placeholder.
CString Resource(UINT id, const char16_t* fallback) {
    CString text;
    text.LoadString(id);
    if (text.IsEmpty()) text = fallback;
    return text;
}

// The number leads the order, so kinds mix in the menu: RPN 1 comes before controller 7, and the
// kind and channel only break ties.
auto KindOrder(const ControllerSpec& k) { return std::make_tuple(k.number, k.kind, k.channel); }

}  // namespace

namespace valuepane {

// Builds the text shown for a kind in the caption and the menu. Channels are stored from 0 and
// shown from 1: kind 3, number 7, channel 0 without a name list reads "Controller: 7 (Channel 1)"
// in the fallback texts. A null seq is allowed and only costs the instrument's names.
CString KindLabel(CSeq* seq, const ControllerSpec& kind, LONG port) {
    CString channel;
    channel.Format(Resource(kChannelText, u"Channel %d").GetString(), static_cast<int>(kind.channel + 1));
    CString out;
    // Shared by the three numbered kinds, which differ only in their word and in the instrument
    // method that gives the name list. That method is passed as a member pointer.
    auto named = [&](UINT what, const char16_t* fallback, CNameList* (IInstrument::*names)() const) {
        // A negative channel has no instrument of its own, so the names come from channel 0.
        IInstrument* instrument = seq ? seq->GetInstrument(port, std::max<LONG>(0, kind.channel)) : nullptr;
        CNameList* list = instrument ? (instrument->*names)() : nullptr;
        CString name = list ? list->GetName(kind.number) : CString();
        // The name is already in its own string here, so the list can be released before the label
        // is put together.
        if (list) list->Release();
        // A number the instrument does not name is shown as the number itself, never as an empty
        // name.
        if (name.IsEmpty()) name.Format(u"%d", static_cast<int>(kind.number));
        out.Format(u"%s: %s (%s)", Resource(what, fallback).GetString(), name.GetString(), channel.GetString());
    };
    switch (kind.kind) {
    case 0: out = Resource(kVelocityText, u"Velocity"); break;
    case 1: out.Format(u"%s (%s)", Resource(kWheelText, u"Pitch Wheel").GetString(), channel.GetString()); break;
    case 2:
        out.Format(u"%s (%s)", Resource(kAftertouchText, u"Channel Aftertouch").GetString(), channel.GetString());
        break;
    case 3: named(kControllerText, u"Controller", &IInstrument::GetControllerNames); break;
    case 4: named(kRpnText, u"RPN", &IInstrument::GetRPNNames); break;
    case 5: named(kNrpnText, u"NRPN", &IInstrument::GetNRPNNames); break;
    default: break;
    }
    return out;
}

// Collects each distinct kind found in the clips, null clips being skipped. The list is seeded
// with a default kind, so it is never empty, and RunValueKindMenu refuses an empty list.
std::vector<ControllerSpec> KindsInUse(const std::vector<CStream*>& clips) {
    std::vector<ControllerSpec> out{ControllerSpec{}};
    for (CStream* clip : clips) {
        if (!clip) continue;
        for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i) {
            ControllerSpec k;
            const CEvent* e = clip->GetEventAt(i);
            if (!e || !KindOfEvent(*e, &k)) continue;
            // The channel is compared exactly here, not with SameKind, where a negative channel
            // matches any other. The same controller on two channels has to give two menu items.
            const bool known = std::any_of(out.begin(), out.end(), [&](const ControllerSpec& o) {
                return o.kind == k.kind && o.number == k.number && o.channel == k.channel;
            });
            if (!known) out.push_back(k);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ControllerSpec& a, const ControllerSpec& b) { return KindOrder(a) < KindOrder(b); });
    return out;
}

}  // namespace valuepane

// Shows the menu at a screen position, with the current kind checked. The kind behind current is
// written only when TRUE is returned. A dismissed menu, a cancelled dialog or a menu that could
// not be made leaves it alone.
BOOL RunValueKindMenu(CWnd* owner, CSeq* seq, LONG port, int x, int y, const std::vector<ControllerSpec>& kinds,
                      ControllerSpec* current) {
    if (!owner || !current || kinds.empty()) return FALSE;
    HMENU menu = CreatePopupMenu();
    if (!menu) return FALSE;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const ControllerSpec& k = kinds[i];
        const CString label = k.kind == 0 ? Resource(kCurrentVelocityText, u"Velocity") : valuepane::KindLabel(seq, k, port);
        const bool checked = k.kind == current->kind && k.number == current->number && k.channel == current->channel;
        // Item ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed. With
        // three kinds the ids are 1 to 3, and the entry for another kind gets 4.
        AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0), static_cast<UINT_PTR>(i + 1), label.GetString());
    }
    // Kinds not in use yet (aftertouch, an RPN, ...) are named in a dialog.
    const UINT other = static_cast<UINT>(kinds.size() + 1);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, other, Resource(kOtherKindText, u"Other Kind...").GetString());
    // With TPM_RETURNCMD the chosen id comes back as the result and no command message is sent, so
    // these ids cannot clash with the program's commands.
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, 0, owner->GetSafeHwnd(), nullptr));
    DestroyMenu(menu);
    if (chosen == other) {
        // The dialog covers kinds 1 to 5 only. From velocities (kind 0) it opens on kind 3, a
        // controller, and a negative channel opens as channel 0.
        LONG type = current->kind >= 1 && current->kind <= 5 ? current->kind : 3;
        LONG number = current->number, channel = current->channel >= 0 ? current->channel : 0;
        const CString caption = Resource(kOtherKindCaption, u"Choose the Pane's Kind");
        CMidiEnvelopeDlg dialog(&type, &number, &channel, caption.GetString(), owner);
        if (dialog.DoModal() != IDOK || type < 1 || type > 5) return FALSE;
        ControllerSpec k;
        k.kind = type;
        // Only controllers, RPNs and NRPNs have a number. Wheel and aftertouch get 0, so that a
        // number left over in the dialog does not make a second kind of them.
        k.number = type >= 3 ? number : 0;
        k.channel = channel;
        *current = k;
        return TRUE;
    }
    if (chosen < 1 || chosen > kinds.size()) return FALSE;
    *current = kinds[chosen - 1];
    current->shown = 1;
    return TRUE;
}

// ---- CControllerLabelView ----

IMPLEMENT_DYNCREATE(CControllerLabelView, CView)

BEGIN_MESSAGE_MAP(CControllerLabelView, CView)
    ON_WM_CREATE()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CControllerLabelView::CControllerLabelView() = default;

// Both out values are written even when no track is found. A returned track implies that the frame
// and the seq are not null, and the callers use them without testing again.
CTrack* CControllerLabelView::CurrentTrack(CPianoRollViewFrame** frameOut, CSeq** seqOut) {
    auto* frame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
    CFenwirthDoc* doc = frame ? frame->GetDocument() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    const LONG key = frame ? frame->GetCurrentTrack(2) : -1;
    if (!seq || key < 0 || FAILED(seq->GetTrackById(key, &track))) track = nullptr;
    *frameOut = frame;
    *seqOut = seq;
    return track;
}

CControllerLabelView::~CControllerLabelView() { RemoveAllControls(); }

int CControllerLabelView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // A window text a user does not see, but tools looking for the cell do.
    SetWindowText(u"Piano Roll Controller Kind");
    GetToolTip();  // made first, so that each control added gets its tool
    KeepDrawnCells(true);
    m_laneControl = new CNWBitmapDropDownCtrl(this, kLaneSkin, kLaneShownSkin, 0, 10);
    // Both skins are drop faces: one arrow at the right end, not one stretched under the text.
    m_laneControl->SetArrowFace(TRUE);
    m_laneControl->SetTextAreaClicks(TRUE);
    m_laneControl->SetName(Resource(kLaneTip, u"Show or hide the lanes"));
    AddControl(m_laneControl, TRUE, FALSE);
    m_kindControl = new CNWBitmapDropDownCtrl(this, kKindSkin, 0, 0, 10);
    m_kindControl->SetArrowFace(TRUE);
    // Its face writes the kind; the name is its tip.
    m_kindControl->SetStyleField(NWS_NAME, 0);
    m_kindControl->SetStyleField(NWS_VALUETEXT, 1);
    CString tip = Resource(kKindTip, u"The kind of value the pane shows and edits");
    m_kindControl->SetName(tip);
    AddControl(m_kindControl, TRUE, FALSE);
    RefreshCaption();
    return 0;
}

// A size message can come before OnCreate has made the controls, hence the early return. OnSize
// calls this again for later sizes.
void CControllerLabelView::RecalcLayout() {
    if (!m_kindControl || !m_laneControl || !m_hWnd) return;
    RECT rc;
    GetClientRect(&rc);
    // The lane switch at (2, 1), at most eight characters wide; the kind's drop-down under it.
    const int height = std::max<int>(8, (rc.bottom - rc.top - 3) / 2);
    const int width = std::max<int>(8, rc.right - rc.left - 4);
    m_laneControl->SetSize(SIZE{std::min(width, 8 * std::max(1, CNWControl::CharsToPixels(1))), height}, FALSE);
    m_laneControl->MoveTo(POINT{2, 1}, FALSE);
    m_kindControl->SetSize(SIZE{width, height}, FALSE);
    m_kindControl->MoveTo(POINT{2, 2 + height}, FALSE);
    Invalidate();
}

void CControllerLabelView::RefreshControl(CNWControl* control) {
    auto* frame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
    // The switch mirrors the frame's state and holds none of its own: 1 when at least one lane is
    // shown, otherwise 0. The test for a null control keeps a null argument from matching a
    // control that is not made yet.
    if (control && control == m_laneControl && frame) m_laneControl->SetValue(frame->IsAnyLaneShown() ? 1.0 : 0.0, FALSE);
    if (control && control == m_kindControl) RefreshCaption();
}

// Only the lane switch acts on a click. The kind's drop-down does its work in
// OnControlContextMenu.
void CControllerLabelView::OnControlClicked(CNWControl* control, UINT) {
    auto* frame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
    if (!frame || control != m_laneControl) return;
    // The frame changes the lanes first. The switch is then read back from it, so the face shows
    // what the frame really did.
    frame->ToggleAllLanes();
    RefreshControl(m_laneControl);
}

void CControllerLabelView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    RecalcLayout();
}

CString CControllerLabelView::GetCaption() const { return m_kindControl ? m_kindControl->GetDisplayText() : CString(); }

void CControllerLabelView::RefreshCaption() {
    CPianoRollViewFrame* frame = nullptr;
    CSeq* seq = nullptr;
    CTrack* track = CurrentTrack(&frame, &seq);
    // Without a current track the caption stays as it was.
    if (!m_kindControl || !track) return;
    const ControllerSpec& kind = frame->GetControllerSpec();
    // The pane's own velocity label has a separate text from the one KindLabel gives.
    // RunValueKindMenu makes the same exception, so caption and menu agree.
    const CString text = kind.kind == 0 ? Resource(kCurrentVelocityText, u"Velocity")
                                        : valuepane::KindLabel(seq, kind, track->GetStrip().GetOutput());
    // OnUpdate comes here for every hint, so the text is set only when it differs.
    if (text != m_kindControl->GetDisplayText()) m_kindControl->SetText(text);
}

void CControllerLabelView::OnUpdate(CView*, LPARAM, CObject*) {
    RefreshControl(m_laneControl);
    RefreshCaption();
    Invalidate();
}

void CControllerLabelView::OnDraw(CDC* pDC) {
    RECT rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    pDC->FillSolidRect(rc.left, rc.bottom - 1, rc.right - rc.left, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    Paint(pDC);
    PublishDrawnCells(m_hWnd);
}

LRESULT CControllerLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A second quick press is a press: the lane switch toggles again.
    if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
    // Mouse messages go to the controls first, and one that a control handles stops here. A lost
    // capture or a cancel is passed on to the base class even when handled, because the window has
    // to end its own state too.
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE ||
        message == WM_CAPTURECHANGED || message == WM_CANCELMODE) {
        LRESULT result = 0;
        if (RouteMessage(message, wParam, lParam, &result) && message != WM_CAPTURECHANGED && message != WM_CANCELMODE)
            return result;
    }
    if (message == WM_NOTIFY) {
        // The tips ask for their text: a shown control's, cut to the request's buffer.
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (info && info->hdr.code == TTN_NEEDTEXTW) {
            CString text;
            CNWControl* c = FindControlById(static_cast<int>(info->hdr.idFrom));
            // A hidden or unknown control leaves the text empty, and the request is still answered
            // with that.
            if (c && c->IsVisible()) c->GetTooltipText(&text);
            CopyControlTipText(info, text);
            return TRUE;
        }
    }
    return CView::WindowProc(message, wParam, lParam);
}

// Opens the kind menu under the drop-down and applies the choice. The kinds offered are those in
// the current track's clips, and without a current track nothing opens.
void CControllerLabelView::OnControlContextMenu(CNWControl* control, UINT, CMenu*) {
    CPianoRollViewFrame* frame = nullptr;
    CSeq* seq = nullptr;
    CTrack* track = CurrentTrack(&frame, &seq);
    if (!control || !track) return;
    const LONG key = frame->GetCurrentTrack(2);
    std::vector<CStream*> clips;
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) clips.push_back(track->GetClipAt(c));
    if (control != m_kindControl) return;
    SIZE size{};
    control->GetSize(&size);
    // The drop-down starts at row 2 + height and is one height tall, so its lower edge is at 2 + 2
    // * height. With a height of 20 the menu opens at row 42. This must follow any change in
    // RecalcLayout.
    POINT at{2, 2 + 2 * size.cy};
    ClientToScreen(&at);
    // The menu works on a copy, so the frame's kind changes only after a choice was made.
    ControllerSpec kind = frame->GetControllerSpec();
    if (!RunValueKindMenu(this, seq, track->GetStrip().GetOutput(), at.x, at.y, valuepane::KindsInUse(clips), &kind))
        return;
    // The lane is shown before its kind becomes the edited one, so the pane does not edit a kind
    // it hides.
    frame->ShowLane(kind);
    frame->SetControllerSpec(kind);
    // The label, the scale and the pane show the new kind.
    if (CFenwirthDoc* doc = frame->GetDocument()) doc->NotifyViews(nullptr, 6, key);
}
