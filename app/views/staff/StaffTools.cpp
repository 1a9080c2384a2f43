#include "app/views/staff/StaffTools.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/views/pianoroll/NoteTools.h"
#include "app/views/staff/StaffView.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoGroups.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "seqengine/MidiDevices.h"

namespace {
constexpr UINT kStaffDrawName = 16541, kStaffEraseName = 16542;
constexpr int kStaffHitNote = 1, kStaffHitEmpty = 3;
}  // namespace

CStaffToolDraw::CStaffToolDraw(CStaffView* view) : CStaffTool(view, CTool::GetSharedCursor(kDraw), kDrawTool) {}

CStaffToolDraw::~CStaffToolDraw() { Sound(-1, -1); }

void CStaffToolDraw::Sound(LONG track, int key) {
    if (track == m_soundTrack && key == m_soundKey) return;
    if (m_soundKey >= 0) {
        CEvent off(EventKind::NOTE, m_soundKey, 0);
        off.SetChannel(static_cast<BYTE>(m_view->EntryChannel() & 0x0F));
        AuditionEventOnTrack(m_view->TrackOf(m_soundTrack), off);
    }
    m_soundTrack = track;
    m_soundKey = key;
    if (key >= 0) {
        CEvent on(EventKind::NOTE, key, std::max(1, m_view->EntryVelocity()));
        on.SetChannel(static_cast<BYTE>(m_view->EntryChannel() & 0x0F));
        AuditionEventOnTrack(m_view->TrackOf(track), on);
    }
}

void CStaffToolDraw::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    CTool::OnLButtonDown(window, flags, x, y);
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    if (hit.code != kStaffHitEmpty || !m_view->IsEditableStaff(hit.staff)) {
        // Only an empty line or space takes a new note; a press elsewhere drops nothing.
        MessageBeep(0);
        CTool::OnLButtonUp(window, flags, x, y);
        return;
    }
    m_bActive = true;
    window->SetCapture();
    Sound(m_view->Staves()[hit.staff].track, hit.key);
}

void CStaffToolDraw::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CTool::OnMouseMove(window, flags, x, y);
    if (!m_bActive) return;
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    if (hit.code == kStaffHitEmpty && m_view->IsEditableStaff(hit.staff))
        Sound(m_view->Staves()[hit.staff].track, hit.key);
    else
        Sound(-1, -1);
}

void CStaffToolDraw::OnCancelMode(CWnd* window) {
    Sound(-1, -1);
    m_bActive = false;
    CTool::OnCancelMode(window);
    ReleaseCaptureOf(window);
}

void CStaffToolDraw::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    if (!m_bActive) {
        CEventTool::OnLButtonUp(window, flags, x, y);
        return;
    }
    m_bActive = false;
    Sound(-1, -1);
    // The place at the release decides: an invalid one drops nothing.
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    CEventTool::OnLButtonUp(window, flags, x, y);
    if (hit.code != kStaffHitEmpty || !m_view->IsEditableStaff(hit.staff)) return;
    CTrack* track = m_view->TrackOf(m_view->Staves()[hit.staff].track);
    CTrkEvtSelection* sel = m_view->GetSelection();
    const LONG start = m_view->SnapTicks(hit.tick);
    const LONG length = std::max<LONG>(1, m_view->EntryTicks());
    CEvent note(EventKind::NOTE, hit.key, m_view->EntryVelocity());
    note.SetChannel(static_cast<BYTE>(m_view->EntryChannel() & 0x0F));
    note.SetTicks(start);
    note.SetDuration(static_cast<DWORD>(length));
    // A place without a clip gets one, in the same undo step as the note.
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kStaffDrawName));
    CStream* clip = track && sel && group ? ClipForNewNotesIn(track, sel, start, start + length, group.get()) : nullptr;
    std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, EventInsertIndex(clip, start), note) : nullptr);
    if (!insert || !group->Add(std::move(insert)) || !FileUndoGroup(sel, std::move(group))) {
        if (group) group->Revert();
        m_view->ReportEditFailure();
        return;
    }
    m_view->NotifyEdited(m_view->Staves()[hit.staff].track);
}

CStaffToolErase::CStaffToolErase(CStaffView* view) : CStaffTool(view, CTool::GetSharedCursor(kErase), kEraseTool) {}

void CStaffToolErase::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    CTool::OnLButtonDown(window, flags, x, y);
    m_bActive = true;
    OnMouseMove(window, flags | MK_LBUTTON, x, y);
}

void CStaffToolErase::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    const POINT from = m_ptLast;
    CTool::OnMouseMove(window, flags, x, y);
    if (!m_bActive || !(flags & MK_LBUTTON)) return;
    // Every point of the path since the last move, so that a quick sweep passes over no head.
    const int dx = from.x < 0 ? 0 : x - from.x, dy = from.x < 0 ? 0 : y - from.y;
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / 2);
    for (int i = 1; i <= steps; ++i) {
        const POINT p{x - dx + dx * i / steps, y - dy + dy * i / steps};
        const StaffHit hit = m_view->HitTest(p);
        if (hit.code != kStaffHitNote || !m_view->IsEditableStaff(hit.staff)) continue;
        const LONG trackId = m_view->Staves()[hit.staff].track;
        CTrack* track = m_view->TrackOf(trackId);
        CStream* clip = track ? track->GetClipAt(static_cast<LONG>(hit.stream)) : nullptr;
        if (!clip || !RemoveEventUndoable(m_view->GetSelection(), clip, static_cast<LONG>(hit.event), kStaffEraseName)) {
            m_bActive = false;
            m_view->ReportEditFailure();
            return;
        }
        // The page laid out and painted again at once: the next point tests the heads as shown.
        m_view->NotifyEdited(trackId);
        window->UpdateWindow();
    }
}

void CStaffToolErase::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    m_bActive = false;
    CEventTool::OnLButtonUp(window, flags, x, y);
}

std::unique_ptr<CStaffTool> MakeStaffTool(CStaffView* view, int toolId) {
    switch (toolId) {
        case CStaffTool::kSelectTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolSelect(view));
        case CStaffTool::kDrawTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolDraw(view));
        case CStaffTool::kEraseTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolErase(view));
        default: return nullptr;
    }
}
