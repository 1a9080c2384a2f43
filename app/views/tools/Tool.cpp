/*
 * Keeps the state a mouse gesture needs from press to release, and the cursor table the tools
 * share. A button-down handler samples the modifiers, then sets its flag; the button-up and cancel
 * handlers clear both and give the capture back. CEventTool adds the touched events, held in a
 * vector for their copies and in a set of (stream, index) keys for the duplicate test, and the two
 * must change together. Construction and destruction count the tools, which decides when the
 * cursor table is filled and emptied.
 */
#include "app/views/tools/Tool.h"

#include "app/views/tools/DragTip.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"

namespace {

// Resource numbers of the shared cursors (0: a system cursor, below).
constexpr int kCursorResources[CTool::kSharedCursorCount] = {1342, 1343, 1357, 1356, 1353, 1380, 0,
                                                              0,    1358, 1364, 1365, 2518, 2530, 8215};

struct SharedCursors {
    int instances = 0;
    HCURSOR cursors[CTool::kSharedCursorCount] = {};
};

SharedCursors& Shared() {
    static SharedCursors shared;
    return shared;
}

void LoadSharedCursors() {
    SharedCursors& s = Shared();
    HINSTANCE module = AfxGetResourceHandle();
    for (int i = 0; i < CTool::kSharedCursorCount; ++i) {
        // Entries with number 0 are passed over here and filled after the loop by their enum
        // names, so a 0 in the table and a system cursor below go together.
        if (kCursorResources[i]) {
            s.cursors[i] = module ? LoadCursorW(module, MAKEINTRESOURCEW(kCursorResources[i])) : nullptr;
        }
    }
    s.cursors[CTool::kSizeVertical] = LoadCursorW(nullptr, IDC_SIZENS);
    s.cursors[CTool::kSizeHorizontal] = LoadCursorW(nullptr, IDC_SIZEWE);
}

void ReleaseSharedCursors() {
    SharedCursors& s = Shared();
    for (HCURSOR& c : s.cursors) {
        if (c) DestroyCursor(c);
        c = nullptr;
    }
}

}  // namespace

CTool::CTool(HCURSOR cursor, int toolId) : m_hCursor(cursor), m_nToolId(toolId) {
    if (Shared().instances++ == 0) LoadSharedCursors();
}

CTool::~CTool() {
    if (--Shared().instances == 0) ReleaseSharedCursors();
}

HCURSOR CTool::GetSharedCursor(SharedCursor which) {
    return which >= 0 && which < kSharedCursorCount ? Shared().cursors[which] : nullptr;
}

int CTool::GetInstanceCount() { return Shared().instances; }

void CTool::ReleaseCaptureOf(CWnd* window) {
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (hwnd && ::GetCapture() == hwnd) ::ReleaseCapture();
}

void CTool::SetCursor(HCURSOR cursor) {
    if (cursor && cursor != m_hCursor) {
        m_bCursorOverride = TRUE;
        ::SetCursor(cursor);
        return;
    }
    m_bCursorOverride = FALSE;
    if (m_hCursor) ::SetCursor(m_hCursor);
}

void CTool::RefreshCursor() {
    POINT pt;
    if (GetCursorPos(&pt)) SetCursorPos(pt.x, pt.y);
}

void CTool::CaptureModifiers(UINT flags) {
    // Masked bits, not 0 or 1: shift is 4, control 8 and Alt 0x8000 when held, so test them
    // against zero.
    m_dwShift = flags & kShiftFlag;
    m_dwCtrl = flags & kCtrlFlag;
    // Mouse flags carry no Alt bit, so the key state is read; its high bit means held, and the
    // mask drops the low toggle bit (0xFF81 gives 0x8000).
    m_dwAlt = static_cast<DWORD>(static_cast<WORD>(GetKeyState(VK_MENU))) & kAltKeyDown;
}

void CTool::OnLButtonDown(CWnd*, UINT flags, int x, int y) {
    // Must run before the flag is set, or IsButtonDown would be true already and the modifiers
    // never sampled. With control held for the left press and let go before the right one,
    // m_dwCtrl stays 8.
    if (!IsButtonDown()) CaptureModifiers(flags);
    m_ptDown = POINT{x, y};
    m_bLButtonDown = TRUE;
}

void CTool::OnRButtonDown(CWnd*, UINT flags, int, int) {
    if (!IsButtonDown()) CaptureModifiers(flags);
    m_bRButtonDown = TRUE;
}

void CTool::OnLButtonDblClk(CWnd*, UINT flags, int, int) {
    if (!IsButtonDown()) CaptureModifiers(flags);
    m_bLButtonDown = TRUE;
}

void CTool::OnMouseMove(CWnd*, UINT, int x, int y) { m_ptLast = POINT{x, y}; }

void CTool::OnLButtonUp(CWnd* window, UINT, int, int) {
    SharedDragTip().Show(window, FALSE);
    ClearModifiers();
    m_bLButtonDown = FALSE;
    ReleaseCaptureOf(window);
    m_ptDown = POINT{-1, -1};
}

void CTool::OnRButtonUp(CWnd* window, UINT, int, int) {
    ClearModifiers();
    m_bRButtonDown = FALSE;
    ReleaseCaptureOf(window);
}

void CTool::OnCancelMode(CWnd* window) {
    ClearModifiers();
    m_bLButtonDown = m_bRButtonDown = FALSE;
    // ReleaseCapture sends WM_CAPTURECHANGED at once, so the flags are cleared first and a handler
    // it reaches finds no button down.
    ReleaseCaptureOf(window);
}

void CTool::OnCopyKeyChanged(CWnd*, BOOL) {}
void CTool::OnHoverRefresh(CWnd*, UINT) {}
void CTool::OnTimer(CWnd*, UINT_PTR) {}
void CTool::DrawFeedback(CWnd*) {}
void CTool::OnViewScrolled(CWnd*, int, int) {}

BOOL CTool::CanAutoScroll(BOOL* horizontal, BOOL* vertical) {
    if (horizontal) *horizontal = TRUE;
    if (vertical) *vertical = TRUE;
    return TRUE;
}

void CEventTool::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    ClearHits();
    CTool::OnLButtonUp(window, flags, x, y);
}

void CEventTool::AddHit(CStream* stream, int index, const CEvent& event) {
    // The first copy must stand: a later add could put an already edited event into evBefore.
    if (HasHit(stream, index)) return;
    CEventHit hit;
    hit.evBefore = event;
    hit.evWorking = event;
    hit.pStream = stream;
    hit.nIndex = index;
    m_hits.push_back(std::move(hit));
    try {
        m_hitKeys.insert({stream, index});
    } catch (...) {
        m_hits.pop_back();  // the two stay in step
        throw;
    }
}

void CEventTool::ClearHits() {
    m_hits.clear();
    m_hitKeys.clear();
}
