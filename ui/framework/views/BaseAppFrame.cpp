/*
 * Holds the state that a view's host frame carries through a saved layout, and works out where a
 * floating frame lands. SaveState writes a GUID-tagged record; LoadState reads the tag, picks the
 * matching layout and, on failure, returns FALSE with the file back at the record's start. Loading
 * only fills fields. Moving the window is the work of RestorePosition, which has to run after
 * LoadState to act on what was loaded; it chooses between Dock and Float and passes floating
 * rectangles through BringOnScreen.
 */
#include "ui/framework/views/BaseAppFrame.h"

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

CBaseAppFrame::CBaseAppFrame(const GUID& host) : m_host(host), m_placement{} {
    m_placement.length = layout::kPlacementSize;
    // Four times -1 marks a placement that was never set; RestorePosition tests for exactly this
    // rectangle and asks for the default one instead.
    m_placement.rcNormalPosition = {-1, -1, -1, -1};
}

void CBaseAppFrame::Float(const RECT*) { m_floating = TRUE; }

void CBaseAppFrame::Dock(const GUID* site, int) {
    // A null site keeps the one already stored.
    if (site) m_dock.site = *site;
    m_floating = FALSE;
}

CBaseAppMDIFrame::CBaseAppMDIFrame() : CBaseAppFrame(layout::kMdiHost) {}

BOOL CBaseAppMDIFrame::SaveState(CFile* file) {
    return layout::WriteGuid(file, layout::kMdiFrame) && layout::WriteU32(file, 1) &&
           layout::WriteU32(file, DWORD(m_lock));
}

BOOL CBaseAppMDIFrame::LoadState(CFile* file) {
    const ULONGLONG start = file->GetPosition();
    auto back = [&] {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    };
    GUID tag;
    if (!layout::ReadGuid(file, &tag)) return back();
    if (tag == layout::kOldFrame) {
        // The tag's 16 bytes are already read, so 88 - 16 = 72 must remain. The test is needed
        // because seeking past the end of a file can succeed, and a cut record would then pass as
        // whole.
        if (layout::BytesLeft(file) < layout::kOldFrameSize - 16) return back();
        file->Seek(layout::kOldFrameSize - 16, CFile::current);
        return TRUE;
    }
    if (tag == layout::kMdiFrame) {
        DWORD version, lock;
        if (!layout::ReadU32(file, &version) || !layout::ReadU32(file, &lock)) return back();
        m_lock = int(lock);
        return TRUE;
    }
    if (tag == layout::kDockingFrame) {
        // The docking reader expects the tag too, so the file goes back to it. What the dummy
        // reads is dropped: this only moves the file past the record, and this frame's own lock
        // stays as it was.
        file->Seek(LONGLONG(start), CFile::begin);
        CDummyDockingFrame dummy;
        if (dummy.LoadState(file)) return TRUE;
        return back();
    }
    return back();
}

CBaseAppDockingFrame::CBaseAppDockingFrame() { m_host = layout::kFloatingHost; }

BOOL CBaseAppDockingFrame::SaveState(CFile* file) {
    GetWindowPlacement(&m_placement);
    return layout::WriteGuid(file, layout::kDockingFrame) && layout::WriteU32(file, 2) &&
           layout::WriteU32(file, IsFloating() ? 1 : 0) && layout::WritePlacement(file, m_placement) &&
           layout::WriteU32(file, DWORD(m_lock));
}

BOOL CBaseAppDockingFrame::LoadState(CFile* file) {
    const ULONGLONG start = file->GetPosition();
    auto back = [&] {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    };
    GUID tag;
    DWORD version, floating;
    WINDOWPLACEMENT wp{};
    if (!layout::ReadGuid(file, &tag) || tag != layout::kDockingFrame) return back();
    if (!layout::ReadU32(file, &version) || !layout::ReadU32(file, &floating) || !layout::ReadPlacement(file, &wp))
        return back();
    // Records up to version 1 end before the lock, so the current lock is the fallback. Later ones
    // add a word: 16 + 4 + 4 + 44 + 4 = 72 bytes, kDockingFrameSize.
    DWORD lock = DWORD(m_lock);
    if (version > 1 && !layout::ReadU32(file, &lock)) return back();
    // The record is whole: only now does it change the frame.
    if (IsFloating() && floating) m_placement = wp;
    // Changed only after the placement test above, which needs the flag from before the load.
    m_floating = floating ? TRUE : FALSE;
    m_lock = int(lock);
    return TRUE;
}

void CBaseAppDockingFrame::RestorePosition(IDockingFramePlaces* places) {
    if (!IsFloating() && places->IsRegisteredDockSite(m_dock.site)) {
        // Dock gets a copy because it writes m_dock.site, which the pointer would otherwise alias.
        GUID site = m_dock.site;
        Dock(&site, 0);
        return;
    }
    RECT r = m_placement.rcNormalPosition;
    if (r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1) r = places->GetDefaultFloatingRect();
    r = BringOnScreen(r, places->GetWorkAreas());
    Float(&r);
}

namespace {
bool FrameRectsMeet(const RECT& a, const RECT& b) {
    // The comparisons are strict, so rectangles that share only an edge do not meet: a frame whose
    // left is 1920 is off an area that ends at 1920.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

RECT BringOnScreen(const RECT& rect, const std::vector<RECT>& workAreas) {
    if (workAreas.empty()) return rect;
    for (const RECT& area : workAreas)
        if (FrameRectsMeet(rect, area)) return rect;
    const RECT& area = workAreas.front();
    const LONG areaW = area.right - area.left, areaH = area.bottom - area.top;
    LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
    // An empty or inverted side takes the area's whole side, as does one that is too long. A 400 x
    // 200 frame at (5000, 5000) with the single area (0, 0, 1920, 1080) becomes (0, 0, 400, 200).
    if (w <= 0 || w > areaW) w = areaW;
    if (h <= 0 || h > areaH) h = areaH;
    return RECT{area.left, area.top, area.left + w, area.top + h};
}

// The counter is wrapped to 0..8 on entry, so the tenth frame starts at the corner again. With a
// caption height of 20 the step is 30; for the client (0, 0, 1000, 800) and a counter of 2 the
// result is (60, 60, 810, 660) and the counter becomes 3.
RECT DefaultFloatingRect(int* counter, const RECT* client, int captionHeight) {
    *counter %= 9;
    RECT r{0, 0, 400, 200};
    if (client) {
        const int step = int(captionHeight * 1.5);
        r.left = client->left + *counter * step;
        r.top = client->top + *counter * step;
        r.right = LONG((client->right - client->left) * 0.75 + r.left);
        r.bottom = LONG((client->bottom - client->top) * 0.75 + r.top);
        ++*counter;
    }
    return r;
}
