/*
 * Shows the effects chain of one clip as a list of rows and edits it by mouse, keyboard, menu and
 * drop, either floating over the clips view or embedded in a dialog. The window stores the clip's
 * id, not its pointer, and looks up clip and chain anew for an action, so a clip that has gone
 * yields null. Clips of stream kind 1 go through m_core, the others through m_midi. After an edit,
 * Reload brings the cached row count, the focus and the window's height up to date; hit testing
 * relies on that count.
 */
#include "app/views/clips/ClipFxBinWnd.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/PlugInMenus.h"
#include "app/views/clips/ClipsView.h"

#include <algorithm>
#include <vector>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/fx/ClipEffectsBin.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kClipBinTitle = 17094, kClipBinEmpty = 17388, kClipBinRemove = 17362, kClipBinBypass = 17603;
// A COLORREF holds blue, green and red from the high byte down, so 0x0040C0F0 is red F0, green C0,
// blue 40: an amber box for a plug-in that is not bypassed.
constexpr COLORREF kClipBinGround = 0x00403830, kClipBinTitleGround = 0x00806040, kClipBinText = 0x00E0E0E0,
                   kClipBinBoxOn = 0x0040C0F0, kClipBinBoxOff = 0x00404040, kClipBinBypassedGround = 0x00303030;

// The width of the left column, which holds the bypass boxes and, in the title, the close box. Row
// rectangles begin to the right of it.
int ClipBinColumn() { return 18; }

}  // namespace

// ---- The drop target ----

DROPEFFECT CClipFxBinDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    // The data is judged once, on entry; the moves that follow rely on m_accept.
    m_accept = m_bin && m_bin->CanTake(data);
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CClipFxBinDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD keyState, CPoint point) {
    if (!m_bin || !m_accept) return DROPEFFECT_NONE;
    m_bin->SetDropMark(m_bin->HitRowAt(POINT{point.x, point.y}));
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CClipFxBinDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    const BOOL done = m_bin && m_accept && m_bin->Drop(POINT{point.x, point.y}, data, effect);
    if (m_bin) m_bin->SetDropMark(-2);
    m_accept = FALSE;
    return done;
}

void CClipFxBinDropTarget::OnDragLeave(CWnd*) {
    m_accept = FALSE;
    if (m_bin) m_bin->SetDropMark(-2);
}

BEGIN_MESSAGE_MAP(CClipFxBinWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONUP()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CClipFxBinWnd::CClipFxBinWnd(CFenwirthDoc* doc, CStream* clip)
    : m_doc(doc), m_core(doc, [this] { return FindBin(); }, [this] { TrackTakesChain(); }) {
    if (clip) clip->GetClipId(&m_clipId);
    // Whether m_midi exists decides between the MIDI and the audio path in the rest of the class.
    // Both adapters are given callbacks that search for the chain, not a chain pointer, since
    // effects can be created or released while the window is open.
    if (clip && clip->GetStreamKind() != 1)
        m_midi = std::make_unique<CMidiFxBinChain>(
            doc, m_clipId, [this](BOOL create) { return FindMidiChain(create); }, [this] { MidiChainEdited(); });
}

CClipFxBinWnd::~CClipFxBinWnd() = default;

// Walks every track's clips until the id matches. Null when there is no project, the id is null or
// the clip is no longer on a track, so callers must test the result.
CStream* CClipFxBinWnd::FindClip() const {
    CSeq* project = m_doc ? m_doc->GetSeq() : nullptr;
    if (!project || IsEqualGUID(m_clipId, GUID_NULL)) return nullptr;
    const LONG tracks = project->GetTrackCount(FALSE);
    for (LONG t = 0; t < tracks; ++t) {
        CTrack* track = nullptr;
        if (project->GetTrack(t, &track) != S_OK || !track) continue;
        for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) {
            CStream* clip = track->GetClipAt(c);
            GUID id{};
            if (clip) clip->GetClipId(&id);
            if (clip && IsEqualGUID(id, m_clipId)) return clip;
        }
    }
    return nullptr;
}

// The result is a borrowed pointer: ask for it again for each use and do not store it, as its
// lifetime is the stream's affair.
CClip* CClipFxBinWnd::ClipObject() const {
    CStream* stream = FindClip();
    IClip* object = nullptr;
    if (!stream || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    object->Release();  // the stream keeps it
    return clip;
}

CEffectsBin* CClipFxBinWnd::FindBin() const {
    CClip* clip = ClipObject();
    CClipFxBin* bin = clip ? CClipFxBin::From(clip->GetAudioEffectsBin()) : nullptr;
    return bin ? &bin->Bin() : nullptr;
}

CMidiFxChain* CClipFxBinWnd::FindMidiChain(BOOL create) const {
    CClip* clip = ClipObject();
    if (!clip) return nullptr;
    // Effects are created on request and only where the clip has none. A clip whose effects are of
    // a kind other than 2 still gives null, even with create set.
    if (create && !clip->GetEffects() && FAILED(clip->CreateEffects())) return nullptr;
    CSeqEffectsBin* effects = clip->GetEffects();
    IClipMidiChain* chain = effects && effects->GetKind() == 2 ? effects->GetMidiChain() : nullptr;
    return chain ? chain->GetPlayedChain() : nullptr;
}

void CClipFxBinWnd::MidiChainEdited() {
    CStream* stream = FindClip();
    CClip* clip = ClipObject();
    // A chain without effects is not kept: the clip saves as one that never had one.
    if (clip && clip->GetEffectsKind() == 2) {
        // The empty chain is released before the project is notified below, so that the notice
        // already finds the clip without effects.
        CMidiFxChain* chain = FindMidiChain(FALSE);
        if (!chain || chain->GetCount() == 0) clip->ReleaseEffects();
    }
    // The play takes the clip's chain as it now is (or its leaving).
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    if (CSeq* project = track ? track->GetProject() : nullptr) project->NoteClipEnvelopeEdit();
    if (CClipsView* view = OwnerView(); view && stream) view->InvalidateClip(stream);
}

// Asks without creating, so that drawing a menu state does not add effects to the clip.
BOOL CClipFxBinWnd::HasChain() const {
    if (m_midi) return FindMidiChain(FALSE) ? TRUE : FALSE;
    return FindBin() ? TRUE : FALSE;
}

void CClipFxBinWnd::TrackTakesChain() {
    CStream* stream = FindClip();
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    CSeq* project = track ? track->GetProject() : nullptr;
    // The track's streams take the chain as it now is, a new plug-in primed.
    if (project) ProjectServicesOf(project).clipEffects->RefreshAudioRoute(project, track);
    // The clip's badge shows whether the bin holds plug-ins and whether it is bypassed.
    if (CClipsView* view = OwnerView(); view && stream) view->InvalidateClip(stream);
}

CClipsView* CClipFxBinWnd::OwnerView() const {
    // A floating bin is a child of the clips view itself. An embedded one has a dialog as its
    // parent and uses the view handed to CreateEmbedded.
    return m_floating ? dynamic_cast<CClipsView*>(GetParent()) : m_view;
}

int CClipFxBinWnd::HeightFor(LONG count) {
    // Two rows more than the plug-ins, held between 3 and 12 row heights. Three plug-ins ask for 5
    // * (kRowHeight + 1); twenty would ask for 22 rows and are cut to 12 * kRowHeight, and the
    // rows that do not fit are not drawn.
    return std::clamp(int(count + 2) * (kRowHeight + 1), 3 * kRowHeight, 12 * kRowHeight);
}

BOOL CClipFxBinWnd::CreateFloating(CWnd* parent, POINT at) {
    if (!parent) return FALSE;
    RECT client;
    parent->GetClientRect(&client);
    const int width = kDefaultWidth, height = HeightFor(Chain().GetCount());
    // Keeps the bin inside the parent. A bin 200 wide asked for at x = 400 in a parent 500 wide
    // lands at 300; in a parent narrower than the bin the outer max wins and the left edge stays
    // at 0.
    const int x = std::max(0, std::min(int(at.x), int(client.right) - width));
    const int y = std::max(0, std::min(int(at.y), int(client.bottom) - height));
    const RECT rc{x, y, x + width, y + height};
    // Set before Create, because messages such as WM_CREATE are handled inside that call and must
    // find the right mode.
    m_floating = TRUE;
    return Create(nullptr, u"Bin", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS, rc, parent, kControlId);
}

BOOL CClipFxBinWnd::CreateEmbedded(CWnd* parent, const RECT& rc, CClipsView* view) {
    if (!parent) return FALSE;
    m_floating = FALSE;
    m_view = view;
    return Create(nullptr, u"Bin", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, rc, parent, kControlId);
}

int CClipFxBinWnd::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    m_count = int(Chain().GetCount());
    // The back pointer is set before registration, so that the first drag to arrive finds its bin.
    // OnDestroy undoes the two in the opposite order.
    m_dropTarget.m_bin = this;
    m_dropTarget.Register(this);
    return 0;
}

void CClipFxBinWnd::OnDestroy() {
    m_dropTarget.Revoke();
    m_dropTarget.m_bin = nullptr;
    CWnd::OnDestroy();
}

// A row number marks the place before that row, -1 the place after the last row, and -2 means no
// mark. An unchanged value returns early, which spares a repaint on each mouse move of a drag.
void CClipFxBinWnd::SetDropMark(int row) {
    if (row == m_dropRow) return;
    m_dropRow = row;
    Invalidate(FALSE);
}

BOOL CClipFxBinWnd::Drop(POINT client, COleDataObject* data, DROPEFFECT effect) {
    // A bin over a MIDI chain takes no drops.
    if (m_midi || !m_core.CanAccept(data)) return FALSE;
    // A clip without effects gets its bin with the dropped plug-in.
    CClip* clip = ClipObject();
    if (!clip || FAILED(clip->CreateEffects()) || !FindBin()) return FALSE;
    BOOL done = FALSE;
    {
        // The chain changes inside the project's edit pause, as every edit of it here.
        CDocEditPause pause(m_doc ? m_doc->GetSeq() : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        done = m_core.Drop(data, effect, HitRow(client));
    }
    // The core decides where the plug-in ends up, so the focus follows LastPlaced and not the row
    // under the pointer.
    if (done) m_focus = int(m_core.LastPlaced());
    Reload();
    return done;
}

void CClipFxBinWnd::Reload() {
    m_count = int(Chain().GetCount());
    // Deleting the last of three plug-ins with focus 2 leaves a count of 2 and moves the focus to
    // 1. An empty chain gives -1, which means no focus.
    if (m_focus >= m_count) m_focus = m_count - 1;
    // An embedded bin keeps the place its dialog gave it.
    if (GetSafeHwnd() && !m_floating) Invalidate(FALSE);
    if (GetSafeHwnd() && m_floating) {
        RECT r;
        GetWindowRect(&r);
        CWnd* parent = GetParent();
        // MoveWindow places a child in its parent's client coordinates, while GetWindowRect
        // answers in screen coordinates.
        if (parent) parent->ScreenToClient(&r);
        const int height = HeightFor(m_count);
        if (r.bottom - r.top != height) MoveWindow(r.left, r.top, r.right - r.left, height);
        Invalidate(FALSE);
    }
}

RECT CClipFxBinWnd::RowRect(int index) const {
    RECT client;
    GetClientRect(&client);
    // Rows follow each other at kRowHeight + 1 without a gap. The index is not checked: OnPaint
    // passes the row count itself to find the place after the last row.
    const int top = RowsTop() + index * (kRowHeight + 1);
    return RECT{client.left + ClipBinColumn(), top, client.right, top + kRowHeight + 1};
}

RECT CClipFxBinWnd::BoxRect(int index) const {
    const RECT r = RowRect(index);
    // A square three pixels inside the row at top and bottom, centred in the 18-pixel column. With
    // a row height of 18 the side is 19 - 6 = 13, and the box runs from 9 - 6 = 3 to 16.
    const int side = r.bottom - r.top - 6;
    const int cx = ClipBinColumn() / 2;
    return RECT{cx - side / 2, r.top + 3, cx - side / 2 + side, r.top + 3 + side};
}

RECT CClipFxBinWnd::CloseBox() const { return RECT{0, 0, ClipBinColumn(), kRowHeight}; }

// Tests the height alone, so a point in the bypass column also counts as its row. The title and
// the space below the last row give -1.
int CClipFxBinWnd::HitRow(POINT pt) const {
    for (int i = 0; i < m_count; ++i) {
        const RECT r = RowRect(i);
        if (pt.y >= r.top && pt.y < r.bottom) return i;
    }
    return -1;
}

void CClipFxBinWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    IFxBinChain& chain = Chain();
    // The chain may have changed since the last Reload, so the count is read again before rows are
    // drawn or hit.
    m_count = int(chain.GetCount());
    dc.FillSolidRect(&client, chain.IsChainBypassed() ? kClipBinBypassedGround : kClipBinGround);
    const RECT title{client.left, client.top, client.right, client.top + kRowHeight};
    if (m_floating) dc.FillSolidRect(&title, kClipBinTitleGround);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc.SetTextColor(kClipBinText);
    // The close box: a cross.
    if (m_floating) {
        CPen pen(PS_SOLID, 2, kClipBinText);
        CPen* old = dc.SelectObject(&pen);
        const RECT box = CloseBox();
        const int side = std::min(box.right - box.left, box.bottom - box.top) - 6;
        const int x0 = (box.left + box.right - side) / 2, y0 = (box.top + box.bottom - side) / 2;
        dc.MoveTo(x0, y0);
        dc.LineTo(x0 + side, y0 + side);
        dc.MoveTo(x0 + side, y0);
        dc.LineTo(x0, y0 + side);
        dc.SelectObject(old);
    }
    CString name;
    if (CClip* clip = ClipObject()) clip->GetDisplayName(&name);
    if (name.IsEmpty()) name = FxBinText(kClipBinTitle, u"FX");
    RECT nameRect{ClipBinColumn() + 2, title.top, title.right - 2, title.bottom};
    if (m_floating) dc.DrawText(name, &nameRect, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
    if (m_count == 0) {
        RECT hint = RowRect(0);
        dc.DrawText(FxBinText(kClipBinEmpty, u"(none)"), &hint, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    // GDI draws dotted lines only with a pen one pixel wide. The pen is put back after each use
    // below, since a pen must not be destroyed while it is selected in a device context.
    CPen dotted(PS_DOT, 1, 0xFFFFFF);
    for (int i = 0; i < m_count; ++i) {
        const RECT r = RowRect(i);
        if (r.top >= client.bottom) break;
        const RECT box = BoxRect(i);
        dc.FillSolidRect(&box, chain.IsPlugInBypassed(i) ? kClipBinBoxOff : kClipBinBoxOn);
        RECT text{r.left + 2, r.top, r.right, r.bottom - 1};
        dc.DrawText(chain.GetDisplayName(i), &text, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
        if (i == m_focus) {
            CPen* old = dc.SelectObject(&dotted);
            // The focus frame starts at the client edge, not at the row's left, so that it takes
            // in the bypass box.
            dc.MoveTo(client.left + 1, r.top);
            dc.LineTo(r.right - 1, r.top);
            dc.LineTo(r.right - 1, r.bottom - 1);
            dc.LineTo(client.left + 1, r.bottom - 1);
            dc.LineTo(client.left + 1, r.top);
            dc.SelectObject(old);
        }
    }
    if (m_dropRow != -2) {
        CPen red(PS_SOLID, 3, viewcolours::kPunchMark);
        CPen* old = dc.SelectObject(&red);
        // With three plug-ins a mark of -1 becomes row 3, whose top is the lower edge of the last
        // plug-in.
        const int at = m_dropRow >= 0 ? m_dropRow : m_count;
        const RECT r = RowRect(at);
        dc.MoveTo(r.left + 1, r.top);
        dc.LineTo(r.right - 2, r.top);
        dc.SelectObject(old);
    }
    dc.SetTextColor(oldText);
    dc.SetBkMode(oldMode);
}

// In a dialog the arrow keys would otherwise move between controls and not reach OnKeyDown.
UINT CClipFxBinWnd::OnGetDlgCode() { return DLGC_WANTALLKEYS; }

void CClipFxBinWnd::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    const POINT pt{point.x, point.y};
    const int row = HitRow(pt);
    const RECT close = CloseBox();
    m_closePressed = m_floating && PtInRect(&close, pt);
    // A press outside the rows moves the focus to the first plug-in, or to none in an empty bin.
    m_focus = row >= 0 ? row : (m_count > 0 ? 0 : -1);
    if (row >= 0) {
        const RECT box = BoxRect(row);
        if (PtInRect(&box, pt)) {
            // The bypass box answers during recording as well; dragging does not.
            Chain().SetPlugInBypass(row, Chain().IsPlugInBypassed(row) ? FALSE : TRUE);
        } else if (!FxBinRecording(m_doc)) {
            // The new focus is painted now, because the drag test that follows holds the mouse
            // until it has an answer.
            Invalidate(FALSE);
            UpdateWindow();
            // A press that leaves the row drags its plug-in (Ctrl from the press: a copy).
            RECT r = RowRect(row);
            POINT tl{r.left, r.top}, br{r.right, r.bottom};
            ClientToScreen(&tl);
            ClientToScreen(&br);
            const RECT screen{tl.x, tl.y, br.x, br.y};
            const HWND self = GetSafeHwnd();
            SetCapture();
            const BOOL leaves = FxBinDragLeaves(self, screen);
            if (::GetCapture() == self) ReleaseCapture();
            if (!leaves) return;
            // The saved handle is tested after the drag and before members are used again, as the
            // window may have been destroyed meanwhile.
            if (Chain().BeginDrag(row, (flags & MK_CONTROL) ? TRUE : FALSE, &screen) == S_OK && ::IsWindow(self)) {
                // A plug-in moved out leaves the chain: the track takes it as it now is.
                TrackTakesChain();
                Reload();
            }
            return;
        }
    } else if (m_floating && point.y < kRowHeight && point.x >= ClipBinColumn()) {
        Invalidate(FALSE);
        RunMove(pt);
        return;
    }
    Invalidate(FALSE);
}

void CClipFxBinWnd::OnLButtonDblClk(UINT flags, CPoint point) {
    const POINT pt{point.x, point.y};
    const int row = HitRow(pt);
    const RECT box = row >= 0 ? BoxRect(row) : RECT{};
    // Windows sends a double click in place of the second press, so on a bypass box it is handled
    // as a press: two quick clicks toggle twice.
    if (row < 0 || PtInRect(&box, pt)) {
        OnLButtonDown(flags, point);
        return;
    }
    m_focus = row;
    Invalidate(FALSE);
    Chain().ShowProperties(row);
}

void CClipFxBinWnd::OnLButtonUp(UINT, CPoint point) {
    const RECT close = CloseBox();
    const POINT pt{point.x, point.y};
    // The press must have been ours too: the button-up of the click that opened the bin over
    // the pointer would close it at once.
    const BOOL pressed = m_closePressed;
    m_closePressed = FALSE;
    if (!m_closing && pressed && PtInRect(&close, pt)) {
        // Set before DestroyWindow, so that a further button-up cannot start a second close.
        // Nothing of the object is used after that call.
        m_closing = TRUE;
        DestroyWindow();
    }
}

// Moves the floating bin with a message loop of its own until the button is let go. Escape, a lost
// capture or the end of the loop cancels and puts the bin back at the saved place, which is kept
// in the parent's coordinates.
void CClipFxBinWnd::RunMove(POINT start) {
    CWnd* parent = GetParent();
    if (!parent) return;
    RECT saved;
    GetWindowRect(&saved);
    parent->ScreenToClient(&saved);
    POINT last = start;
    ClientToScreen(&last);
    SetCapture();
    BOOL cancel = FALSE;
    for (;;) {
        MSG m;
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageW returned 0 for WM_QUIT, which this loop has now consumed; it is posted
            // again for the outer loop to end the program.
            if (got == 0) PostQuitMessage(int(m.wParam));
            cancel = TRUE;
            break;
        }
        if (GetCapture() != this) {
            cancel = TRUE;
            break;
        }
        if (m.message == WM_MOUSEMOVE) {
            POINT now = m.pt;
            RECT bounds, r;
            parent->GetClientRect(&bounds);
            GetWindowRect(&r);
            parent->ScreenToClient(&r);
            const int w = r.right - r.left, h = r.bottom - r.top;
            // The pointer's step is added to the present place. At the left edge, 30 pixels
            // further left change nothing, and 10 back to the right then bring the bin to x = 10.
            // The inner max keeps the upper bound from falling below 0, which std::clamp does not
            // allow.
            const int x = std::clamp(int(r.left + now.x - last.x), 0, std::max(0, int(bounds.right) - w));
            const int y = std::clamp(int(r.top + now.y - last.y), 0, std::max(0, int(bounds.bottom) - h));
            MoveWindow(x, y, w, h);
            last = now;
            continue;
        }
        if (m.message == WM_LBUTTONUP) break;
        if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP) && m.wParam == VK_ESCAPE) {
            cancel = TRUE;
            break;
        }
        if (m.message == WM_RBUTTONDOWN) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (GetCapture() == this) ReleaseCapture();
    if (cancel) MoveWindow(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top);
    Invalidate(FALSE);
}

void CClipFxBinWnd::OnRButtonUp(UINT, CPoint point) { ShowContextMenu(POINT{point.x, point.y}); }

void CClipFxBinWnd::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_DELETE) {
        if (m_focus < 0 || FxBinRecording(m_doc)) return;
        // A pending Ctrl move is given up, since its row number belongs to the order before the
        // removal.
        m_reorderFrom = -1;
        {
            CDocEditPause pause(m_doc ? m_doc->GetSeq() : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            Chain().RemovePlugIn(m_focus);
        }
        Reload();
        return;
    }
    if (key != VK_UP && key != VK_DOWN) return;
    // With Ctrl the focused plug-in is carried along; it lands when Ctrl is let go.
    if (GetKeyState(VK_CONTROL) < 0 && m_reorderFrom < 0 && m_focus >= 0) m_reorderFrom = m_focus;
    // The arrows change the focus alone and stop at both ends. The chain keeps its order until
    // EndReorder runs.
    if (key == VK_UP && m_focus > 0) --m_focus;
    else if (key == VK_DOWN && m_focus >= 0 && m_focus + 1 < m_count) ++m_focus;
    Invalidate(FALSE);
}

void CClipFxBinWnd::OnKeyUp(UINT key, UINT, UINT) {
    if (key == VK_CONTROL) EndReorder();
}

void CClipFxBinWnd::EndReorder() {
    const int from = m_reorderFrom, to = m_focus;
    // Cleared before the tests, so that a move refused here is not taken up again at the next
    // release of Ctrl.
    m_reorderFrom = -1;
    if (from < 0 || to < 0 || from == to || from >= m_count || to >= m_count || FxBinRecording(m_doc)) return;
    HRESULT hr = E_FAIL;
    {
        // For four plug-ins, a move from 1 to 3 gives the audio core 4, before the end, and the
        // MIDI chain 3, the final row. A move from 3 up to 1 gives both of them 1.
        CDocEditPause pause(m_doc ? m_doc->GetSeq() : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        // Within one bin the audio core counts the place before which the plug-in lands.
        hr = m_midi ? m_midi->MovePlugIn(from, to) : m_core.MovePlugIn(m_core.Bin(), from, to > from ? to + 1 : to);
    }
    // A failed move leaves the order as it was, so the focus goes back to the plug-in it was
    // carrying.
    if (FAILED(hr)) m_focus = from;
    else if (!m_midi) TrackTakesChain();
    Reload();
}

void CClipFxBinWnd::ShowContextMenu(POINT client) {
    if (FxBinRecording(m_doc)) {
        MessageBeep(UINT(-1));
        return;
    }
    // The row is taken before the menu opens; Delete and the insert commands act on it and not on
    // the focused row.
    const int under = HitRow(client);
    // Built again once the plug-in lists changed.
    if (!m_menu || m_menuLists != PlugInListsGeneration()) {
        m_menuLists = PlugInListsGeneration();
        auto menu = std::make_unique<CMenu>();
        if (!menu->CreatePopupMenu()) return;
        menu->AppendMenu(MF_STRING, kFxCmdRemove, FxBinText(kClipBinRemove, u"&Delete").GetString());
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kFxCmdBypassAll, FxBinText(kClipBinBypass, u"&Bypass Bin").GetString());
        menu->AppendMenu(MF_SEPARATOR);
        Chain().AppendInsertMenus(menu.get(), TRUE);
        m_menu = std::move(menu);
    }
    // The menu is kept between openings, so its enabled and checked states are set each time.
    m_menu->EnableMenuItem(kFxCmdRemove, MF_BYCOMMAND | (under >= 0 ? MF_ENABLED : MF_GRAYED));
    m_menu->EnableMenuItem(kFxCmdBypassAll, MF_BYCOMMAND | (HasChain() ? MF_ENABLED : MF_GRAYED));
    m_menu->CheckMenuItem(kFxCmdBypassAll, MF_BYCOMMAND | (Chain().IsChainBypassed() ? MF_CHECKED : MF_UNCHECKED));
    POINT screen = client;
    ClientToScreen(&screen);
    const UINT command = UINT(m_menu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
    // TPM_RETURNCMD makes the call return the chosen command, 0 for none. The window handle is
    // tested because messages run while the menu is open and may destroy the window.
    if (command == 0 || !GetSafeHwnd()) return;
    if (m_midi && m_midi->IsInsertCommand(command)) {
        // A clip without effects gets its chain with the first effect; one refused leaves none.
        HRESULT hr = E_FAIL;
        {
            CDocEditPause pause(m_doc ? m_doc->GetSeq() : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            hr = m_midi->InsertFromCommand(command, under);
        }
        // On failure MidiChainEdited releases a chain that was created for this insertion and
        // stayed empty.
        if (SUCCEEDED(hr)) m_focus = int(m_midi->LastPlaced());
        else MidiChainEdited();
        Reload();
        return;
    }
    if (!m_midi && m_core.IsInsertCommand(command)) {
        // A clip without effects gets its bin with the first plug-in.
        CClip* clip = ClipObject();
        // The bin must exist before the insertion starts; if it cannot be made, the user is told
        // and the chain is left alone.
        if (!clip || FAILED(clip->CreateEffects()) || !FindBin()) {
            AfxMessageBox(FxBinText(17334, u"The plug-in could not be inserted into this effects bin.").GetString(),
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        HRESULT hr = E_FAIL;
        {
            CDocEditPause pause(m_doc ? m_doc->GetSeq() : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            hr = m_core.InsertFromCommand(command, under);
        }
        if (SUCCEEDED(hr)) m_focus = int(m_core.LastPlaced());
        Reload();
        return;
    }
    if (command == kFxCmdRemove && under >= 0) {
        {
            CDocEditPause pause(m_doc ? m_doc->GetSeq() : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            Chain().RemovePlugIn(under);
        }
        Reload();
        return;
    }
    if (command == kFxCmdBypassAll && HasChain()) {
        Chain().ToggleChainBypass();
        // Bypass changes the background colour but no row, so a repaint is enough and Reload is
        // not needed.
        Invalidate(FALSE);
    }
}
