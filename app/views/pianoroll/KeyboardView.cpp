/*
 * Draws a key or a name for each visible row of the note grid and turns mouse presses into notes
 * sent to a track. Row positions come from the grid, reached through the parent frame, so drawing
 * and hit testing follow the same rows. The shared state is m_soundingKey and m_soundingTrack:
 * Sound and Silence change the key, and OnDraw reads it to colour the row. A press sets the track
 * before it calls Sound; release, cancel and loss of the capture end in Silence.
 */
#include "app/views/pianoroll/KeyboardView.h"

#include <algorithm>
#include <cstdio>

#include "app/views/ViewColours.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MidiArith.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "seqengine/MidiDevices.h"

IMPLEMENT_DYNCREATE(CPianoRollKeyboardView, CView)

BEGIN_MESSAGE_MAP(CPianoRollKeyboardView, CView)
    ON_WM_CREATE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_MOUSEWHEEL()
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

int CPianoRollKeyboardView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    SetWindowText(u"Piano Roll Keys");
    return 0;
}

CPianoRollViewFrame* CPianoRollKeyboardView::GetFrame() const {
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CPianoRollKeyboardView*>(this)->GetParentFrame());
}

// Null when the parent frame is missing or of another class, because the cast in GetFrame then
// fails. Callers test the result before they use it.
CPianoRollView* CPianoRollKeyboardView::Grid() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetPianoRollView() : nullptr;
}

// Without a grid the answer is -1, which Sound treats as no key.
int CPianoRollKeyboardView::KeyAt(int y) const {
    CPianoRollView* grid = Grid();
    return grid ? grid->YToKey(y) : -1;
}

void CPianoRollKeyboardView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(FALSE); }

// Reports the background as erased, since OnDraw fills the whole client area itself; erasing first
// would only add flicker.
BOOL CPianoRollKeyboardView::OnEraseBkgnd(CDC*) { return TRUE; }

void CPianoRollKeyboardView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    RECT client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, viewcolours::kWhite);
    CPianoRollView* grid = Grid();
    CPianoRollViewFrame* frame = GetFrame();
    if (!grid || !frame) return;
    const LONG h = grid->GetRowHeight();
    if (h <= 0) return;
    const int blackWidth = client.right * 3 / 5;
    const CNameList* names = grid->GetNoteNames();
    // With no list there are no names to show, so the keys are drawn. The names branch in the loop
    // can therefore use the pointer without a test.
    const bool keyboard = !names || (names->IsGenerated() && names->IsNoteNameList());
    HPEN line = CreatePen(PS_SOLID, 0, viewcolours::kKeyLine);
    HGDIOBJ old = SelectObject(dc, line);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (int row = grid->GetTopRow(); row < 128; ++row) {
        // Rows count down from the highest key: with top row 40 and height 10, row 43 is key 84
        // and starts at y = 30.
        const int key = 127 - row;
        const LONG top = (row - grid->GetTopRow()) * h;
        if (top >= client.bottom) break;
        RECT r{0, top, client.right, top + h};
        if (key == m_soundingKey) pDC->FillSolidRect(&r, viewcolours::kSoundingWhiteKey);
        if (!keyboard) {
            MoveToEx(dc, 0, top, nullptr);
            LineTo(dc, client.right, top);
            const CString name = names->GetName(key);
            SetTextColor(dc, viewcolours::kKeyName);
            RECT t{2, top, client.right - 2, top + h};
            if (h >= 8) DrawTextW(dc, name.GetString(), name.GetLength(), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            continue;
        }
        if (IsBlackKey(key)) {
            RECT b{0, top, blackWidth, top + h};
            pDC->FillSolidRect(&b, key == m_soundingKey ? viewcolours::kSoundingBlackKey : viewcolours::kBlackKey);
        }
        // Remainders 11 and 4 are B and E, whose upper neighbours C and F are white too. No black
        // key separates these pairs, so a line at the top of the row does.
        if (key % 12 == 11 || key % 12 == 4) {
            MoveToEx(dc, 0, top, nullptr);
            LineTo(dc, client.right, top);
        }
        // A multiple of 12 is a C. Rows lower than 8 pixels get no text.
        if (key % 12 == 0 && h >= 8) {
            const CString name = frame->GetNoteName(key);
            SetTextColor(dc, viewcolours::kKeyName);
            RECT t{blackWidth, top, client.right - 2, top + h};
            DrawTextW(dc, name.GetString(), name.GetLength(), &t, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    // The old objects go back first because a pen must not be deleted while it is selected. The
    // stock font needs no deletion.
    SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteObject(line);
}

// Keeps at most one key sounding. The same key again returns early, so it is not restarted. A key
// outside 0..127 still stops the old one and leaves m_soundingKey at -1, which the loop in
// OnMouseMove needs to end.
void CPianoRollKeyboardView::Sound(int key) {
    if (key == m_soundingKey) return;
    Silence();
    CPianoRollView* grid = Grid();
    if (!grid || key < 0 || key > 127 || m_soundingTrack < 0) return;
    CEvent on(EventKind::NOTE, key, 100);
    AuditionEventOnTrack(grid->GetTrack(m_soundingTrack), on);
    m_soundingKey = key;
    Invalidate(FALSE);
}

void CPianoRollKeyboardView::Silence() {
    if (m_soundingKey < 0) return;
    // The key stops on the track it started on, whatever track is current now.
    if (CPianoRollView* grid = Grid()) {
        CEvent off(EventKind::NOTE, m_soundingKey, 0);
        AuditionEventOnTrack(grid->GetTrack(m_soundingTrack), off);
    }
    // Cleared even when there is no grid to send through, so a second call does nothing and a drag
    // cannot loop on a key that never changes.
    m_soundingKey = -1;
    Invalidate(FALSE);
}

void CPianoRollKeyboardView::OnLButtonDown(UINT, CPoint point) {
    CPianoRollView* grid = Grid();
    if (!grid) return;
    SetCapture();
    // Set before Sound, which refuses a negative track. It then stays fixed for the whole drag.
    m_soundingTrack = grid->GetCurrentTrack();
    Sound(KeyAt(point.y));
}

void CPianoRollKeyboardView::OnMouseMove(UINT flags, CPoint point) {
    if ((flags & MK_LBUTTON) && m_soundingKey >= 0) {
        // Going from key 60 to 63 sounds 61, 62 and 63. If the target is -1, the steps run down
        // past key 0, where Sound only silences and the loop stops.
        const int target = KeyAt(point.y);
        // Every key passed sounds in turn.
        while (m_soundingKey >= 0 && m_soundingKey != target)
            Sound(m_soundingKey + (target > m_soundingKey ? 1 : -1));
    }
}

void CPianoRollKeyboardView::OnLButtonUp(UINT, CPoint) {
    // Must come before the track is reset, as the stopping event is sent to m_soundingTrack.
    // Releasing the capture can call OnCaptureChanged, whose Silence then finds no key.
    Silence();
    m_soundingTrack = -1;
    if (GetCapture() == this) ReleaseCapture();
}

void CPianoRollKeyboardView::OnCancelMode() {
    Silence();
    if (GetCapture() == this) ReleaseCapture();
    CView::OnCancelMode();
}

void CPianoRollKeyboardView::OnCaptureChanged(CWnd* other) {
    // Once another window has the capture, the button release may not arrive here, so the key is
    // stopped now.
    if (other != this) Silence();
    CView::OnCaptureChanged(other);
}

BOOL CPianoRollKeyboardView::OnMouseWheel(UINT flags, short delta, CPoint point) {
    CPianoRollView* grid = Grid();
    // The point is passed on unconverted: wheel messages carry screen coordinates, which are the
    // same for both windows.
    return grid ? grid->OnMouseWheel(flags, delta, point) : FALSE;
}

void CPianoRollKeyboardView::OnContextMenu(CWnd*, CPoint) {
    // Stops a held key before the names are chosen, so that it does not sound on meanwhile.
    Silence();
    CPianoRollView* grid = Grid();
    if (grid && grid->ChooseNoteNames()) {
        Invalidate(FALSE);
        grid->Invalidate(FALSE);
    }
}
