#include "app/views/staff/StaffTools.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/staff/StaffEdit.h"
#include "app/views/staff/StaffView.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoGroups.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/PropText.h"
#include "foundation/props/PitchStr.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "seqengine/MidiDevices.h"

namespace {
constexpr UINT kStaffDrawName = 16541, kStaffEraseName = 16542, kStaffMoveName = 16547, kStaffCopyName = 16548,
               kStaffDeleteName = 17221;
constexpr int kStaffHitNote = 1, kStaffHitEmpty = 3;
constexpr UINT kDragDelayMs = 300;
constexpr int kDragSlop = 3;

LONG WholeTicks(const CEvent& e) { return static_cast<LONG>((e.GetFixedTicks() + 0x8000) >> 16); }

// The key signature in force at a time of the shown row (its first measure's before it).
int KeyAt(const std::vector<MeasureSpan>& row, LONG ticks) {
    int key = row.empty() ? 0 : row.front().key;
    for (const MeasureSpan& span : row)
        if (span.tick <= ticks) key = span.key;
    return key;
}

// The line or space of a staff at y, as the hit test rounds it.
int StepAtY(const StaffRecord& staff, int y, int space) {
    const int q = 2 * (y - staff.y) + space / 2;
    const int halves = q >= 0 ? q / space : -((-q + space - 1) / space);
    return staff.topStep - halves;
}

// A note moved by steps of the staff, spelt in the key signature at its new time; -1 off the keys.
int KeyMovedBySteps(int key, int steps, int signature) {
    bool sharp = false;
    const int step = StepOfKey(key, &sharp) + steps;
    if (step < 0 || step > 77) return -1;
    const int moved = CPitchStr::StaffStepToNote((0x80 << 8) | (step & 0xFF), signature, nullptr);
    return moved >= 0 && moved <= 127 ? moved : -1;
}

// The metrics of a font as the window's screen gives them; zeros when no DC is had.
TEXTMETRICW FontMetricsIn(CWnd* window, HFONT font) {
    TEXTMETRICW tm{};
    HDC dc = ::GetDC(window->m_hWnd);
    if (!dc) return tm;
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ::ReleaseDC(window->m_hWnd, dc);
    return tm;
}
}  // namespace

// The notes and lyrics of a track in time order, for the lyric editor's steps.
struct TrackItem {
    LONG ticks;
    bool lyric;
    CStream* clip;
    LONG index;
    CString text;
};
// The item nearest the time, within the tolerance, of those take accepts (null when none).
template <class Take>
const TrackItem* NearestItem(const std::vector<TrackItem>& items, LONG ticks, LONG tolerance, Take take) {
    const TrackItem* nearest = nullptr;
    for (const TrackItem& it : items)
        if (take(it) && std::abs(it.ticks - ticks) <= tolerance &&
            (!nearest || std::abs(it.ticks - ticks) < std::abs(nearest->ticks - ticks)))
            nearest = &it;
    return nearest;
}
// The items `pick` makes of the track's events, in time order (false from it: none of that event).
template <class Pick>
std::vector<TrackItem> TrackItemsOf(CTrack* track, Pick pick) {
    std::vector<TrackItem> items;
    for (LONG c = 0, clips = track ? track->GetClipCount() : 0; c < clips; ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = 0, n = clip ? clip->GetEventCount() : 0; i < n; ++i) {
            CEvent e;
            clip->GetAbsoluteEventRef(e, i);
            TrackItem item{WholeTicks(e), false, clip, i, CString()};
            if (pick(e, &item)) items.push_back(item);
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const TrackItem& a, const TrackItem& b) { return a.ticks < b.ticks; });
    return items;
}

std::vector<TrackItem> NotesAndLyricsOf(CTrack* track) {
    return TrackItemsOf(track, [](const CEvent& e, TrackItem* item) {
        if (e.GetKind() == EventKind::LYRIC) {
            item->lyric = true;
            item->text = e.GetText();
            return true;
        }
        return e.GetKind() == EventKind::NOTE;
    });
}

// The track's expressions in time order (their clip, index, time and text).
std::vector<TrackItem> ExpressionsOf(CTrack* track) {
    return TrackItemsOf(track, [](const CEvent& e, TrackItem* item) {
        if (e.GetKind() != EventKind::EXPRESSION) return false;
        item->text = e.GetText();
        return true;
    });
}

// The next (or previous) place to type a lyric after one at ticks: the next note at least the
// tolerance away, or a lyric met before it or within the tolerance past it; -1 for none.
LONG NextLyricPlace(const std::vector<TrackItem>& items, LONG ticks, LONG tolerance, bool forward) {
    LONG note = -1, lyric = -1;
    if (forward) {
        for (const TrackItem& it : items)
            if (!it.lyric && it.ticks >= ticks + tolerance) {
                note = it.ticks;
                break;
            }
        for (const TrackItem& it : items)
            if (it.lyric && it.ticks >= ticks + tolerance && (note < 0 || it.ticks < note + tolerance)) {
                lyric = it.ticks;
                break;
            }
        return lyric >= 0 && (note < 0 || lyric < note) ? lyric : note;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!it->lyric && it->ticks <= ticks - tolerance) {
            note = it->ticks;
            break;
        }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->lyric && it->ticks <= ticks - tolerance && (note < 0 || it->ticks > note - tolerance)) {
            lyric = it->ticks;
            break;
        }
    return lyric >= 0 && lyric > note ? lyric : note;
}

// The note under x whose lyric a press at p would type: its time (-1 for none) and its staff.
LONG LyricNoteAt(const CStaffView* view, POINT p, int* staffOut) {
    const std::vector<StaffRecord>& staves = view->Staves();
    const std::vector<MeasureSpan>& row = view->Row();
    const int space = view->Metrics().staffSpace, head = view->Metrics().noteheadWidth;
    if (row.empty() || space <= 0) return -1;
    const LONG pageStart = row.front().tick, pageEnd = row.back().tick + row.back().ticks;
    const int y = p.y + view->ScrollY();
    for (size_t s = 0; s < staves.size(); ++s) {
        const StaffRecord& staff = staves[s];
        // From above the staff down through the line its lyrics sit on.
        if (y < staff.y - 2 * space || y > std::max(staff.extentBottom, staff.y + 4 * space) + 3 * space) continue;
        LONG best = -1;
        int bestDistance = head;
        for (const StaffNote& n : staff.notes) {
            if (n.tick < pageStart || n.tick >= pageEnd) continue;
            const int d = std::abs(view->TimeToX(n.tick) + head / 2 - p.x);
            if (d <= bestDistance) {
                best = n.tick;
                bestDistance = d;
            }
        }
        if (best >= 0 && view->IsEditableStaff(static_cast<int>(s))) {
            *staffOut = static_cast<int>(s);
            return best;
        }
    }
    return -1;
}

// ---- CStaffDragger ----

CStaffDragger::~CStaffDragger() = default;

BOOL CStaffDragger::Press(CWnd* window, UINT flags, int x, int y, BOOL bands) {
    CTrkEvtSelection* sel = m_view->GetSelection();
    if (!sel || m_state != kIdle) return FALSE;
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    const bool addKey = (flags & (MK_CONTROL | MK_SHIFT)) != 0;
    m_press = m_point = POINT{x, y};
    m_chromatic = FALSE;
    m_valid = TRUE;
    m_feedbackShown = FALSE;
    m_picked.clear();
    CTrack* track = hit.code == kStaffHitNote && m_view->IsEditableStaff(hit.staff)
                        ? m_view->TrackOf(m_view->Staves()[hit.staff].track)
                        : nullptr;
    CStream* clip = track && static_cast<LONG>(hit.stream) < track->GetClipCount()
                        ? track->GetClipAt(static_cast<LONG>(hit.stream))
                        : nullptr;
    if (clip && static_cast<LONG>(hit.event) < clip->GetEventCount()) {
        m_pressClip = clip;
        m_pressIndex = static_cast<LONG>(hit.event);
        m_pressStaff = hit.staff;
        CEvent e;
        m_pressTicks = WholeTicks(clip->GetAbsoluteEventRef(e, m_pressIndex));
        m_wasSelected = sel->IsEventInSelection(clip, m_pressIndex);
        if (!m_wasSelected) {
            if (!addKey) sel->Clear();
            sel->SelectEvent(clip, m_pressIndex);
        }
        m_state = kPending;
        m_timer = window->SetTimer(kDragTimer, kDragDelayMs, nullptr) != 0;
    } else {
        if (!bands) return FALSE;
        m_pressClip = nullptr;
        m_pressIndex = -1;
        m_pressStaff = hit.staff;
        if (!addKey && !sel->IsEmpty()) sel->Clear();
        m_state = kBand;
    }
    window->SetCapture();
    if (CFenwirthDoc* doc = m_view->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
    window->Invalidate(FALSE);
    window->UpdateWindow();
    return TRUE;
}

void CStaffDragger::BeginDrag(CWnd* window) {
    if (m_timer) window->KillTimer(kDragTimer);
    m_timer = FALSE;
    m_state = kDragging;
    // The selected notes of the shown staves, as they are now.
    CTrkEvtSelection* sel = m_view->GetSelection();
    const std::vector<StaffRecord>& staves = m_view->Staves();
    for (size_t s = 0; s < staves.size() && sel; ++s) {
        CTrack* track = m_view->IsEditableStaff(static_cast<int>(s)) ? m_view->TrackOf(staves[s].track) : nullptr;
        if (!track) continue;
        for (const StaffNote& n : staves[s].notes) {
            if (static_cast<LONG>(n.stream) >= track->GetClipCount()) continue;
            CStream* clip = track->GetClipAt(static_cast<LONG>(n.stream));
            const LONG index = static_cast<LONG>(n.event);
            if (!clip || index >= clip->GetEventCount() || !sel->IsEventInSelection(clip, index)) continue;
            CEvent e;
            clip->GetAbsoluteEventRef(e, index);
            if (e.GetKind() != EventKind::NOTE) continue;
            bool seen = false;
            for (const Picked& p : m_picked) seen = seen || (p.clip == clip && p.index == index);
            if (!seen) m_picked.push_back({clip, index, WholeTicks(e), e.GetKey(), static_cast<int>(s)});
        }
    }
    // The pressed note is the model of the notes entered next.
    if (m_pressClip && m_pressIndex < m_pressClip->GetEventCount()) {
        CEvent e;
        m_pressClip->GetAbsoluteEventRef(e, m_pressIndex);
        if (e.GetKind() == EventKind::NOTE)
            m_view->PickUpDuration(static_cast<LONG>(e.GetDurationTicks()), e.GetChannel(), e.GetVelocity());
    }
    ::SetCursor(CTool::GetSharedCursor((GetKeyState(VK_CONTROL) & 0x8000) ? CTool::kCopy : CTool::kMove));
}

BOOL CStaffDragger::DeltasAt(int x, int y, LONG* ticks, int* steps) const {
    *ticks = m_view->SnapTicks(m_view->TimeAtX(x)) - m_view->SnapTicks(m_view->TimeAtX(m_press.x));
    *steps = 0;
    const std::vector<StaffRecord>& staves = m_view->Staves();
    const int space = m_view->Metrics().staffSpace;
    if (m_pressStaff >= 0 && m_pressStaff < static_cast<int>(staves.size()) && space > 0 &&
        !staves[m_pressStaff].IsPercussion())
        *steps = StepAtY(staves[m_pressStaff], y + m_view->ScrollY(), space) -
                 StepAtY(staves[m_pressStaff], m_press.y + m_view->ScrollY(), space);
    for (const Picked& p : m_picked) {
        if (p.ticks + *ticks < 0) return FALSE;
        const int key = m_chromatic ? p.key + *steps
                                    : KeyMovedBySteps(p.key, *steps, KeyAt(m_view->Row(), p.ticks + *ticks));
        if (key < 0 || key > 127) return FALSE;
    }
    return TRUE;
}

void CStaffDragger::ToggleFeedback(CWnd* window) {
    // Drawn twice it leaves the pixels as they were.
    HDC dc = ::GetDC(window->m_hWnd);
    if (!dc) return;
    DrawFocusRect(dc, &m_feedback);
    ::ReleaseDC(window->m_hWnd, dc);
    m_feedbackShown = !m_feedbackShown;
}

void CStaffDragger::RepaintFeedback(HDC dc) const {
    if (m_feedbackShown) DrawFocusRect(dc, &m_feedback);
}

void CStaffDragger::Move(CWnd* window, UINT flags, int x, int y) {
    (void)flags;
    if (m_state == kIdle) return;
    m_point = POINT{x, y};
    if (m_state == kPending) {
        if (std::abs(x - m_press.x) < kDragSlop && std::abs(y - m_press.y) < kDragSlop) return;
        BeginDrag(window);
    }
    if (m_feedbackShown) ToggleFeedback(window);
    if (m_state == kBand) {
        m_feedback = RECT{std::min(m_press.x, x), std::min(m_press.y, y), std::max(m_press.x, x) + 1,
                          std::max(m_press.y, y) + 1};
        ToggleFeedback(window);
        return;
    }
    LONG ticks = 0;
    int steps = 0;
    m_valid = DeltasAt(x, y, &ticks, &steps);
    const bool copy = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    ::SetCursor(m_valid ? CTool::GetSharedCursor(copy ? CTool::kCopy : CTool::kMove) : LoadCursorW(nullptr, IDC_NO));
    if (!m_valid) return;
    // The notes' span, moved with the pointer.
    const int head = m_view->Metrics().noteheadWidth, space = m_view->Metrics().staffSpace;
    const int dx = m_view->TimeToX(m_pressTicks + ticks) - m_view->TimeToX(m_pressTicks);
    const int dy = -steps * space / 2;
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const HeadBox& h : m_view->Heads())
        for (const Picked& p : m_picked)
            if (p.staff == h.staff && p.index == static_cast<LONG>(h.event)) {
                box.left = std::min(box.left, h.box.left - head);
                box.right = std::max(box.right, h.box.right + head);
                box.top = std::min<LONG>(box.top, h.box.top - space);
                box.bottom = std::max<LONG>(box.bottom, h.box.bottom + space);
            }
    if (box.left > box.right) return;
    m_feedback = RECT{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
    ToggleFeedback(window);
}

void CStaffDragger::Timer(CWnd* window, UINT_PTR id) {
    if (id != kDragTimer) return;
    if (m_state == kPending) {
        BeginDrag(window);
        Move(window, 0, m_point.x, m_point.y);
    } else if (m_timer) {
        window->KillTimer(kDragTimer);
        m_timer = FALSE;
    }
}

void CStaffDragger::SelectBand(UINT flags) {
    CTrkEvtSelection* sel = m_view->GetSelection();
    if (!sel) return;
    const RECT band{std::min(m_press.x, m_point.x), std::min(m_press.y, m_point.y), std::max(m_press.x, m_point.x),
                    std::max(m_press.y, m_point.y)};
    LONG from = m_view->TimeAtX(band.left), thru = m_view->TimeAtX(band.right);
    // A band from a measure's start takes the notes played a little early too.
    const LONG tolerance = m_view->BandTolerance();
    for (const MeasureSpan& span : m_view->Row()) {
        if (from == span.tick) from = std::max<LONG>(0, from - tolerance);
        if (thru == span.tick) thru -= tolerance + 1;
    }
    const std::vector<StaffRecord>& staves = m_view->Staves();
    const int space = m_view->Metrics().staffSpace;
    const bool toggle = (flags & MK_CONTROL) != 0;
    for (size_t s = 0; s < staves.size(); ++s) {
        CTrack* track = m_view->TrackOf(staves[s].track);
        if (!track || track->IsAudioTrack()) continue;
        for (const StaffNote& n : staves[s].notes) {
            if (n.tick < from || n.tick > thru || static_cast<LONG>(n.stream) >= track->GetClipCount()) continue;
            bool sharp = false;
            const int y = StepY(staves[s].y, staves[s].topStep, StepOfKey(n.key, &sharp), space) - m_view->ScrollY();
            if (y < band.top || y > band.bottom) continue;
            CStream* clip = track->GetClipAt(static_cast<LONG>(n.stream));
            const LONG index = static_cast<LONG>(n.event);
            if (!clip || index >= clip->GetEventCount()) continue;
            if (!sel->IsEventInSelection(clip, index))
                sel->SelectEvent(clip, index);
            else if (toggle)
                sel->DeselectEvent(clip, index);
        }
    }
}

void CStaffDragger::End(CWnd* window) {
    if (m_feedbackShown) ToggleFeedback(window);
    if (m_timer) window->KillTimer(kDragTimer);
    m_timer = FALSE;
    m_state = kIdle;
    m_chromatic = FALSE;
    m_picked.clear();
    CTool::ReleaseCaptureOf(window);
}

void CStaffDragger::Cancel(CWnd* window) {
    if (m_state == kIdle) return;
    End(window);
    window->Invalidate(FALSE);
}

template <class Make>
BOOL CStaffDragger::FileByClip(std::vector<Picked> picked, UINT nameId, Make make) {
    CTrkEvtSelection* sel = m_view->GetSelection();
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(nameId));
    if (!sel || !group) {
        m_view->ReportEditFailure();
        return FALSE;
    }
    std::sort(picked.begin(), picked.end(), [](const Picked& a, const Picked& b) {
        return a.clip != b.clip ? a.clip < b.clip : a.index < b.index;
    });
    for (size_t i = 0; i < picked.size();) {
        size_t end = i;
        while (end < picked.size() && picked[end].clip == picked[i].clip) ++end;
        std::unique_ptr<CUndoAction> action = make(picked[i].clip, picked.data() + i, picked.data() + end);
        if (!action || !group->Add(std::move(action))) {
            group->Revert();
            m_view->ReportEditFailure();
            return FALSE;
        }
        i = end;
    }
    if (!FileUndoGroup(sel, std::move(group))) {
        m_view->ReportEditFailure();
        return FALSE;
    }
    return TRUE;
}

void CStaffDragger::DeleteInstead(CWnd* window) {
    if (m_state != kPending && m_state != kDragging) return;
    if (m_state == kPending) BeginDrag(window);
    std::vector<Picked> picked = std::move(m_picked);
    End(window);
    CTrkEvtSelection* sel = m_view->GetSelection();
    if (!sel || picked.empty()) return;
    const BOOL filed = FileByClip(std::move(picked), kStaffDeleteName, [&](CStream* clip, const Picked* first, const Picked* last) {
        std::vector<LONG> removed;
        for (const Picked* p = first; p != last; ++p) removed.push_back(p->index);
        return std::unique_ptr<CUndoAction>(CMoveEvents::Create(sel, clip, std::move(removed), {}));
    });
    if (!filed) return;
    sel->Clear();
    if (CFenwirthDoc* doc = m_view->GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
    m_view->NotifyEdited(-1);
}

void CStaffDragger::Release(CWnd* window, UINT flags, int x, int y) {
    if (m_state == kIdle) return;
    const State state = m_state;
    m_point = POINT{x, y};
    CTrkEvtSelection* sel = m_view->GetSelection();
    CFenwirthDoc* doc = m_view->GetProjectDocument();
    if (state == kBand) {
        End(window);
        SelectBand(flags);
        if (doc) doc->NotifySelectionChanged(nullptr);
        window->Invalidate(FALSE);
        return;
    }
    if (state == kPending) {
        // A Ctrl-click without a drag takes a selected note out again.
        if ((flags & MK_CONTROL) && m_wasSelected && sel && m_pressClip) {
            sel->DeselectEvent(m_pressClip, m_pressIndex);
            if (doc) doc->NotifySelectionChanged(nullptr);
        }
        End(window);
        window->Invalidate(FALSE);
        return;
    }
    LONG ticks = 0;
    int steps = 0;
    const BOOL valid = DeltasAt(x, y, &ticks, &steps);
    const BOOL chromatic = m_chromatic;
    std::vector<Picked> picked = std::move(m_picked);
    End(window);
    window->Invalidate(FALSE);
    if (!valid || !sel || picked.empty() || (ticks == 0 && steps == 0)) return;
    const BOOL copy = (flags & MK_CONTROL) != 0;
    struct Moved {
        CStream* clip;
        LONG ticks;
        int key;
    };
    std::vector<Moved> moved;
    // Each clip's notes out and their moved copies in as one action.
    const BOOL filed = FileByClip(std::move(picked), copy ? kStaffCopyName : kStaffMoveName,
                                  [&](CStream* clip, const Picked* first, const Picked* last) {
        std::vector<LONG> removed;
        std::vector<CEvent> added;
        for (const Picked* p = first; p != last; ++p) {
            CEvent e;
            clip->GetAbsoluteEventRef(e, p->index);
            const LONG at = p->ticks + ticks;
            const int key = chromatic ? p->key + steps : KeyMovedBySteps(p->key, steps, KeyAt(m_view->Row(), at));
            e.SetTicks(at);
            e.SetKey(key);
            if (!copy) removed.push_back(p->index);
            added.push_back(e);
            moved.push_back({clip, at, key});
        }
        return std::unique_ptr<CUndoAction>(CMoveEvents::Create(sel, clip, std::move(removed), std::move(added)));
    });
    if (!filed) return;
    // The notes where they went are the selection now.
    sel->Clear();
    for (const Moved& m : moved)
        for (LONG i = 0, n = m.clip->GetEventCount(); i < n; ++i) {
            CEvent e;
            m.clip->GetAbsoluteEventRef(e, i);
            if (e.GetKind() == EventKind::NOTE && WholeTicks(e) == m.ticks && e.GetKey() == m.key &&
                !sel->IsEventInSelection(m.clip, i)) {
                sel->SelectEvent(m.clip, i);
                break;
            }
        }
    if (doc) doc->NotifySelectionChanged(nullptr);
    m_view->NotifyEdited(-1);
}

// ---- CStaffToolSelect ----

void CStaffToolSelect::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    CTool::OnLButtonDown(window, flags, x, y);
    if (!m_drag.Press(window, flags, x, y, TRUE)) CTool::OnLButtonUp(window, flags, x, y);
}

// The right button during a drag turns its moves into semitones; it does nothing else yet.
void CStaffToolSelect::OnRButtonDown(CWnd* window, UINT flags, int, int) {
    if (m_drag.GetState() != CStaffDragger::kDragging) return;
    m_drag.BeginChromatic();
    m_drag.Move(window, flags, m_ptLast.x, m_ptLast.y);
}

void CStaffToolSelect::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CTool::OnMouseMove(window, flags, x, y);
    m_drag.Move(window, flags, x, y);
}

void CStaffToolSelect::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    m_drag.Release(window, flags, x, y);
    CEventTool::OnLButtonUp(window, flags, x, y);
}

void CStaffToolSelect::OnCancelMode(CWnd* window) {
    m_drag.Cancel(window);
    CTool::OnCancelMode(window);
}

void CStaffToolSelect::OnTimer(CWnd* window, UINT_PTR timerId) { m_drag.Timer(window, timerId); }

// The shared cursors are loaded by the base's constructor when the first tool is made: taken here,
// after it ran, so that a view's first tool has its own too.
CStaffToolDraw::CStaffToolDraw(CStaffView* view) : CStaffTool(view, nullptr, kDrawTool), m_drag(view) {
    m_hCursor = CTool::GetSharedCursor(kDraw);
}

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

HCURSOR CStaffToolDraw::CursorAt(POINT p) {
    if (m_view->PaletteMark() == EventKind::LYRIC) {
        int staff = -1;
        return LyricNoteAt(m_view, p, &staff) >= 0 ? GetOwnCursor() : LoadCursorW(nullptr, IDC_NO);
    }
    const StaffHit hit = m_view->HitTest(p);
    if (hit.code == kStaffHitNote || hit.code == 2 || m_view->MarkAt(p)) return LoadCursorW(nullptr, IDC_ARROW);
    if (hit.code == kStaffHitEmpty && m_view->IsEditableStaff(hit.staff)) return GetOwnCursor();
    return LoadCursorW(nullptr, IDC_NO);
}

void CStaffToolDraw::ShowGhost(CWnd* window, int staff, LONG ticks, int y) {
    RECT box{};
    const std::vector<StaffRecord>& staves = m_view->Staves();
    const int space = m_view->Metrics().staffSpace, head = m_view->Metrics().noteheadWidth;
    if (staff >= 0 && staff < static_cast<int>(staves.size()) && space > 0) {
        const int scroll = m_view->ScrollY();
        const int cy = StepY(staves[staff].y, staves[staff].topStep, StepAtY(staves[staff], y + scroll, space), space) - scroll;
        const int x = m_view->TimeToX(ticks);
        box = RECT{x, cy - space / 2, x + head, cy - space / 2 + space};
    }
    if (m_ghostShown && EqualRect(&box, &m_ghost)) return;
    HDC dc = ::GetDC(window->m_hWnd);
    if (!dc) return;
    if (m_ghostShown) PatBlt(dc, m_ghost.left, m_ghost.top, m_ghost.right - m_ghost.left, m_ghost.bottom - m_ghost.top, DSTINVERT);
    m_ghostShown = box.right > box.left;
    m_ghost = box;
    if (m_ghostShown) PatBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, DSTINVERT);
    ::ReleaseDC(window->m_hWnd, dc);
}

void CStaffToolDraw::RepaintFeedback(HDC dc) {
    m_drag.RepaintFeedback(dc);
    if (m_ghostShown) PatBlt(dc, m_ghost.left, m_ghost.top, m_ghost.right - m_ghost.left, m_ghost.bottom - m_ghost.top, DSTINVERT);
}

void CStaffToolDraw::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    CTool::OnLButtonDown(window, flags, x, y);
    if (m_view->PaletteMark() == EventKind::LYRIC) {
        // The lyric box opens at the release, over the note then under the pointer.
        int staff = -1;
        if (LyricNoteAt(m_view, POINT{x, y}, &staff) < 0) {
            MessageBeep(0);
            CTool::OnLButtonUp(window, flags, x, y);
            return;
        }
        m_bActive = true;
        window->SetCapture();
        return;
    }
    // A press on a mark enters nothing, so that a second one opens its properties; a hairpin or a
    // pedal mark becomes the model of new ones.
    if (const MarkBox* mark = m_view->MarkAt(POINT{x, y})) {
        CStream* clip = m_view->ClipOf(mark->staff, mark->stream);
        if (clip && static_cast<LONG>(mark->event) < clip->GetEventCount()) {
            CEvent e;
            clip->GetAbsoluteEventRef(e, static_cast<LONG>(mark->event));
            if (e.GetKind() == EventKind::HAIRPIN || e.GetKind() == EventKind::CONTROL) m_view->TakeMarkAsTemplate(e);
        }
        CTool::OnLButtonUp(window, flags, x, y);
        return;
    }
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    // A press on a note picks it up to drag, as the select tool does.
    if (hit.code == kStaffHitNote && m_drag.Press(window, flags, x, y, FALSE)) return;
    if (hit.code != kStaffHitEmpty || !m_view->IsEditableStaff(hit.staff)) {
        // Only an empty line or space takes a new note; a press elsewhere drops nothing.
        MessageBeep(0);
        CTool::OnLButtonUp(window, flags, x, y);
        return;
    }
    m_bActive = true;
    window->SetCapture();
    // A pedal mark sounds nothing and has no head to show.
    if (m_view->PaletteMark() != 0) return;
    Sound(m_view->Staves()[hit.staff].track, hit.key);
    ShowGhost(window, hit.staff, m_view->SnapTicks(hit.tick), y);
}

void CStaffToolDraw::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CTool::OnMouseMove(window, flags, x, y);
    if (m_drag.GetState() != CStaffDragger::kIdle) {
        m_drag.Move(window, flags, x, y);
        return;
    }
    if (!m_bActive || m_view->PaletteMark() != 0) return;
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    if (hit.code == kStaffHitEmpty && m_view->IsEditableStaff(hit.staff)) {
        Sound(m_view->Staves()[hit.staff].track, hit.key);
        ShowGhost(window, hit.staff, m_view->SnapTicks(hit.tick), y);
    } else {
        Sound(-1, -1);
        ShowGhost(window, -1, 0, 0);
    }
}

// The right button during a drag turns its moves into semitones; it does nothing else yet.
void CStaffToolDraw::OnRButtonDown(CWnd* window, UINT flags, int, int) {
    if (m_drag.GetState() != CStaffDragger::kDragging) return;
    m_drag.BeginChromatic();
    m_drag.Move(window, flags, m_ptLast.x, m_ptLast.y);
}

void CStaffToolDraw::OnTimer(CWnd* window, UINT_PTR timerId) { m_drag.Timer(window, timerId); }

void CStaffToolDraw::OnCancelMode(CWnd* window) {
    m_drag.Cancel(window);
    ShowGhost(window, -1, 0, 0);
    Sound(-1, -1);
    m_bActive = false;
    CTool::OnCancelMode(window);
    ReleaseCaptureOf(window);
}

void CStaffToolDraw::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    if (m_drag.GetState() != CStaffDragger::kIdle) {
        m_drag.Release(window, flags, x, y);
        CEventTool::OnLButtonUp(window, flags, x, y);
        return;
    }
    if (!m_bActive) {
        CEventTool::OnLButtonUp(window, flags, x, y);
        return;
    }
    m_bActive = false;
    Sound(-1, -1);
    ShowGhost(window, -1, 0, 0);
    if (m_view->PaletteMark() == EventKind::LYRIC) {
        CEventTool::OnLButtonUp(window, flags, x, y);
        int staff = -1;
        const LONG ticks = LyricNoteAt(m_view, POINT{x, y}, &staff);
        if (ticks >= 0) EditLyrics(window, staff, ticks);
        return;
    }
    // The place at the release decides: an invalid one drops nothing.
    const StaffHit hit = m_view->HitTest(POINT{x, y});
    CEventTool::OnLButtonUp(window, flags, x, y);
    if (hit.code != kStaffHitEmpty || !m_view->IsEditableStaff(hit.staff)) return;
    CTrack* track = m_view->TrackOf(m_view->Staves()[hit.staff].track);
    CTrkEvtSelection* sel = m_view->GetSelection();
    const LONG start = m_view->SnapTicks(hit.tick);
    const LONG trackId = m_view->Staves()[hit.staff].track;
    if (m_view->PaletteMark() == EventKind::CONTROL) {
        // The pedal goes down at the place and comes up again two quarters later, as one step.
        const LONG release = start + 2 * std::max(1, m_view->PulsesPerQuarter());
        std::vector<CEvent> pedal;
        const int down = StaffTemplates().pedalDown;
        for (const auto& [at, value] : {std::pair<LONG, int>{start, down}, std::pair<LONG, int>{release, 0}}) {
            CEvent e(EventKind::CONTROL, 64, value);
            e.SetChannel(static_cast<BYTE>(m_view->EntryChannel() & 0x0F));
            e.SetTicks(at);
            pedal.push_back(e);
        }
        InsertEvents(track, sel, pedal, trackId);
        return;
    }
    if (m_view->PaletteMark() == EventKind::HAIRPIN) {
        // As the last hairpin picked or edited, else a crescendo as long as the note the palette
        // would enter.
        const StaffMarkTemplates& model = StaffTemplates();
        CEvent hairpin(EventKind::HAIRPIN);
        hairpin.SetHairpinDirection(model.hairpinSet ? model.hairpinDirection : 1);
        hairpin.SetTicks(start);
        const LONG length = model.hairpinSet && model.hairpinTicks > 0 ? static_cast<LONG>(model.hairpinTicks) : m_view->EntryTicks();
        hairpin.SetDuration(static_cast<DWORD>(std::max<LONG>(1, length)));
        InsertEvents(track, sel, {hairpin}, trackId);
        return;
    }
    if (m_view->PaletteMark() == EventKind::EXPRESSION) {
        EditExpressions(window, hit.staff, start);
        return;
    }
    const LONG length = std::max<LONG>(1, m_view->EntryTicks());
    CEvent note(EventKind::NOTE, hit.key, m_view->EntryVelocity());
    note.SetChannel(static_cast<BYTE>(m_view->EntryChannel() & 0x0F));
    note.SetTicks(start);
    note.SetDuration(static_cast<DWORD>(length));
    // A place without a clip gets one, in the same undo step as the note.
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kStaffDrawName));
    const LONG span = m_view->IsTripletEntry() ? 3 * length : length;
    CStream* clip = track && sel && group ? ClipForNewNotesIn(track, sel, start, start + span, group.get()) : nullptr;
    // A triplet note on the first place of its group brings the group's other two.
    int count = 1;
    if (m_view->IsTripletEntry()) {
        LONG measure = 0;
        for (const MeasureSpan& span : m_view->Row())
            if (span.tick <= start) measure = span.tick;
        if ((start - measure) % (3 * length) == 0) count = 3;
    }
    bool ok = clip != nullptr;
    for (int i = 0; i < count && ok; ++i) {
        note.SetTicks(start + i * length);
        std::unique_ptr<CUndoAction> insert(CInsertEvent::Create(sel, clip, EventInsertIndex(clip, start + i * length), note));
        ok = insert && group->Add(std::move(insert));
    }
    if (!ok || !FileUndoGroup(sel, std::move(group))) {
        if (group) group->Revert();
        m_view->ReportEditFailure();
        return;
    }
    m_view->NotifyEdited(m_view->Staves()[hit.staff].track);
}

void CStaffToolDraw::InsertEvents(CTrack* track, CTrkEvtSelection* sel, const std::vector<CEvent>& events, LONG trackId) {
    if (events.empty()) return;
    const LONG start = WholeTicks(events.front()), end = WholeTicks(events.back()) + 1;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kStaffDrawName));
    CStream* clip = track && sel && group ? ClipForNewNotesIn(track, sel, start, end, group.get()) : nullptr;
    bool ok = clip != nullptr;
    for (const CEvent& e : events) {
        if (!ok) break;
        std::unique_ptr<CUndoAction> insert(CInsertEvent::Create(sel, clip, EventInsertIndex(clip, WholeTicks(e)), e));
        ok = insert && group->Add(std::move(insert));
    }
    if (!ok || !FileUndoGroup(sel, std::move(group))) {
        if (group) group->Revert();
        m_view->ReportEditFailure();
        return;
    }
    m_view->NotifyEdited(trackId);
}

void CStaffToolDraw::EditLyrics(CWnd* window, int staff, LONG ticks) {
    const LONG tolerance = (m_view->PulsesPerQuarter() + 8) / 16;
    const int head = m_view->Metrics().noteheadWidth;
    bool afterHyphen = false;
    for (;;) {
        if (staff < 0 || staff >= static_cast<int>(m_view->Staves().size()) || !m_view->LyricFont()) break;
        const LONG trackId = m_view->Staves()[staff].track;
        CTrack* track = m_view->TrackOf(trackId);
        CTrkEvtSelection* sel = m_view->GetSelection();
        if (!track || !sel) break;
        std::vector<TrackItem> items = NotesAndLyricsOf(track);
        const TrackItem* lyric = NearestItem(items, ticks, tolerance, [](const TrackItem& it) { return it.lyric; });
        const CString text = lyric ? lyric->text : CString();
        // One line of the lyric font, eight heads wide, centred under the note on the lyrics' line.
        const TEXTMETRICW tm = FontMetricsIn(window, m_view->LyricFont());
        RECT client{};
        window->GetClientRect(&client);
        const int x = m_view->TimeToX(ticks) + head / 2;
        const int height = tm.tmHeight + 2 + 2 * GetSystemMetrics(SM_CYBORDER);
        RECT box{x - 4 * head, m_view->Staves()[staff].extentBottom - m_view->ScrollY(), x + 4 * head, 0};
        OffsetRect(&box, std::max<LONG>(0, 1 - box.left), 0);
        OffsetRect(&box, std::min<LONG>(0, client.right - 1 - box.right), 0);
        box.top = std::clamp<LONG>(box.top, 1, std::max<LONG>(1, client.bottom - 1 - height));
        box.bottom = box.top + height;
        CPropLyric property(text, 31);
        CCellPropEditCtrl editor(nullptr, &property, 31);
        editor.BeginEdit(window, box, WS_BORDER | ES_AUTOHSCROLL, 0, 0, CFont::FromHandle(m_view->LyricFont()), 1,
                         text.GetString());
        if (!editor.IsAccepted()) break;
        const UINT key = editor.GetExitKey();
        CString typed = property.GetText();
        typed.Trim();
        // The hyphen that ended a syllable joins it to the next one.
        if (key == u'-' && !typed.IsEmpty() && typed.Right(1) != CString(u"-")) typed += u'-';
        // A space typed after a hyphen is the gap between the syllables, not an empty one.
        if (key == u' ' && typed.IsEmpty() && !lyric && afterHyphen) {
            afterHyphen = false;
            continue;
        }
        afterHyphen = key == u'-';
        bool edited = true, ok = true;
        if (lyric && typed.IsEmpty()) {
            ok = RemoveEventUndoable(sel, lyric->clip, lyric->index, kStaffDrawName) != FALSE;
        } else if (lyric && typed != lyric->text) {
            CEvent e;
            lyric->clip->GetAbsoluteEventRef(e, lyric->index);
            CEvent changed(e);
            ok = changed.SetText(typed.GetString()) &&
                 ReplaceEventUndoable(sel, lyric->clip, lyric->index, lyric->clip, changed);
        } else if (!lyric && !typed.IsEmpty()) {
            std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kStaffDrawName));
            CStream* clip = group ? ClipForNewNotesIn(track, sel, ticks, ticks + 1, group.get()) : nullptr;
            CEvent e(EventKind::LYRIC, typed.GetString());
            e.SetTicks(ticks);
            std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, EventInsertIndex(clip, ticks), e) : nullptr);
            ok = insert && group->Add(std::move(insert));
            if (!ok || !FileUndoGroup(sel, std::move(group))) {
                if (group) group->Revert();
                ok = false;
            }
        } else {
            edited = false;
        }
        if (!ok) {
            m_view->ReportEditFailure();
            return;
        }
        if (edited) {
            m_view->NotifyEdited(trackId);
            window->UpdateWindow();
        }
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool forward = (key == 9 && !shift) || key == u' ' || key == u'-' || key == VK_RIGHT;
        const bool back = (key == 9 && shift) || key == VK_LEFT;
        if (!forward && !back) break;
        const LONG next = NextLyricPlace(NotesAndLyricsOf(track), ticks, tolerance, forward);
        const std::vector<MeasureSpan>& row = m_view->Row();
        if (next < 0 || row.empty() || next < row.front().tick || next >= row.back().tick + row.back().ticks) {
            MessageBeep(0);
            break;
        }
        ticks = next;
    }
    window->Invalidate(FALSE);
    window->UpdateWindow();
    window->SetFocus();
}

void CStaffToolDraw::EditExpressions(CWnd* window, int staff, LONG ticks) {
    if (staff < 0 || staff >= static_cast<int>(m_view->Staves().size()) || !m_view->ExpressionFont()) return;
    const LONG trackId = m_view->Staves()[staff].track;
    const LONG tolerance = (m_view->PulsesPerQuarter() + 8) / 16;
    const int head = m_view->Metrics().noteheadWidth;
    for (;;) {
        CTrack* track = m_view->TrackOf(trackId);
        CTrkEvtSelection* sel = m_view->GetSelection();
        if (!track || !sel) break;
        const std::vector<TrackItem> marks = ExpressionsOf(track);
        const TrackItem* mark = NearestItem(marks, ticks, tolerance, [](const TrackItem&) { return true; });
        const CString text = mark ? mark->text : CString();
        const TEXTMETRICW tm = FontMetricsIn(window, m_view->ExpressionFont());
        // One line of the expression font, ten heads wide, centred on the time in the marks' band.
        RECT client{};
        window->GetClientRect(&client);
        const int x = m_view->TimeToX(ticks) + head / 2;
        const int height = tm.tmHeight + 2 + 2 * GetSystemMetrics(SM_CYBORDER);
        RECT box{x - 5 * head, m_view->MarkBandY(staff) - height / 2 - m_view->ScrollY(), x + 5 * head, 0};
        OffsetRect(&box, std::max<LONG>(0, 1 - box.left), 0);
        OffsetRect(&box, std::min<LONG>(0, client.right - 1 - box.right), 0);
        box.top = std::clamp<LONG>(box.top, 1, std::max<LONG>(1, client.bottom - 1 - height));
        box.bottom = box.top + height;
        CPropText property(text, 0x7FFFFFFF);
        CCellPropEditCtrl editor(nullptr, &property, -1);
        editor.BeginEdit(window, box, WS_BORDER | ES_AUTOHSCROLL, 0, 0, CFont::FromHandle(m_view->ExpressionFont()), 1,
                         text.GetString());
        if (!editor.IsAccepted()) break;
        const UINT key = editor.GetExitKey();
        CString typed = property.GetText();
        typed.Trim();
        bool ok = true, edited = true;
        if (mark && typed.IsEmpty()) {
            ok = RemoveEventUndoable(sel, mark->clip, mark->index, kStaffDrawName) != FALSE;
        } else if (mark && typed != mark->text) {
            CEvent e;
            mark->clip->GetAbsoluteEventRef(e, mark->index);
            CEvent changed(e);
            ok = changed.SetText(typed.GetString()) && ReplaceEventUndoable(sel, mark->clip, mark->index, mark->clip, changed);
        } else if (!mark && !typed.IsEmpty()) {
            CEvent e(EventKind::EXPRESSION, typed.GetString());
            e.SetTicks(ticks);
            // Reports its own failure.
            InsertEvents(track, sel, {e}, trackId);
            edited = false;
        } else {
            edited = false;
        }
        if (!ok) {
            m_view->ReportEditFailure();
            return;
        }
        if (edited) m_view->NotifyEdited(trackId);
        window->UpdateWindow();
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool forward = (key == VK_TAB && !shift) || key == VK_RIGHT;
        const bool back = (key == VK_TAB && shift) || key == VK_LEFT;
        if (!forward && !back) break;
        // Only to the expressions there are, never to notes.
        LONG next = -1;
        for (const TrackItem& it : ExpressionsOf(track)) {
            if (forward && it.ticks > ticks + tolerance) {
                next = it.ticks;
                break;
            }
            if (back && it.ticks < ticks - tolerance) next = it.ticks;
        }
        const std::vector<MeasureSpan>& row = m_view->Row();
        if (next < 0 || row.empty() || next < row.front().tick || next >= row.back().tick + row.back().ticks) {
            MessageBeep(0);
            break;
        }
        ticks = next;
    }
    window->Invalidate(FALSE);
    window->UpdateWindow();
    window->SetFocus();
}

CStaffToolErase::CStaffToolErase(CStaffView* view) : CStaffTool(view, nullptr, kEraseTool) {
    m_hCursor = CTool::GetSharedCursor(kErase);
}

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

CStaffToolScrub::CStaffToolScrub(CStaffView* view) : CStaffTool(view, nullptr, kScrubTool) {
    m_hCursor = CTool::GetSharedCursor(kScrub);
}

CStaffToolScrub::~CStaffToolScrub() {
    // A tool changed mid-scrub leaves no timer on the view.
    StopScrolling(m_view && m_view->GetSafeHwnd() ? m_view : nullptr);
    ScrubTo(nullptr, INT32_MIN);
}

void CStaffToolScrub::ToggleLine(CWnd* window) {
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    HDC dc = hwnd ? ::GetDC(hwnd) : nullptr;
    if (!dc) return;
    RepaintFeedback(dc);
    ::ReleaseDC(hwnd, dc);
}

void CStaffToolScrub::RepaintFeedback(HDC dc) {
    // Inverted, so that drawing it again takes it away.
    if (m_lineX == INT32_MIN) return;
    RECT client{};
    if (HWND hwnd = WindowFromDC(dc)) ::GetClientRect(hwnd, &client);
    PatBlt(dc, m_lineX, 0, 1, std::max<LONG>(client.bottom, 1), DSTINVERT);
}

void CStaffToolScrub::ScrubTo(CWnd* window, int x) {
    const LONG ticks = x == INT32_MIN ? -1 : m_view->TimeAtX(x);
    // A note shorter than this sounds for this much of the line's travel.
    const LONG shortest = std::max(1, m_view->PulsesPerQuarter() / 16);
    std::vector<std::pair<LONG, CEvent>> under;
    std::vector<LONG> tracks;
    for (const StaffRecord& staff : m_view->Staves())
        if (std::find(tracks.begin(), tracks.end(), staff.track) == tracks.end()) tracks.push_back(staff.track);
    for (LONG trackId : ticks < 0 ? std::vector<LONG>{} : tracks) {
        CTrack* track = m_view->TrackOf(trackId);
        if (!track || track->IsAudioTrack()) continue;
        for (LONG c = 0, clips = track->GetClipCount(); c < clips; ++c) {
            CStream* clip = track->GetClipAt(c);
            for (LONG i = 0, last = clip ? EventInsertIndex(clip, ticks) : 0; i < last; ++i) {
                CEvent e;
                clip->GetAbsoluteEventRef(e, i);
                if (e.GetKind() != EventKind::NOTE) continue;
                const LONG start = WholeTicks(e);
                if (start <= ticks && ticks < start + std::max<LONG>(shortest, static_cast<LONG>(e.GetDurationTicks())))
                    under.emplace_back(trackId, e);
            }
        }
    }
    auto same = [](const Sounding& s, LONG track, const CEvent& e) {
        return s.track == track && s.channel == e.GetChannel() && s.key == e.GetKey();
    };
    // Off first for the notes the line left, each as it was started.
    for (auto it = m_sounding.begin(); it != m_sounding.end();) {
        if (std::any_of(under.begin(), under.end(), [&](const auto& u) { return same(*it, u.first, u.second); })) {
            ++it;
            continue;
        }
        CEvent off(EventKind::NOTE, it->key, 0);
        off.SetChannel(static_cast<BYTE>(it->channel));
        AuditionEventOnTrack(m_view->TrackOf(it->track), off);
        it = m_sounding.erase(it);
    }
    for (const auto& entry : under) {
        const auto& [trackId, note] = entry;
        if (std::any_of(m_sounding.begin(), m_sounding.end(),
                        [&](const Sounding& s) { return same(s, entry.first, entry.second); }))
            continue;
        CEvent on(EventKind::NOTE, note.GetKey(), std::max(1, note.GetVelocity()));
        on.SetChannel(note.GetChannel());
        AuditionEventOnTrack(m_view->TrackOf(trackId), on);
        m_sounding.push_back(Sounding{trackId, note.GetChannel(), note.GetKey()});
    }
    if (x == m_lineX) return;
    if (window) ToggleLine(window);
    m_lineX = x;
    if (window) ToggleLine(window);
}

void CStaffToolScrub::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    if (m_bActive) return;
    CTool::OnLButtonDown(window, flags, x, y);
    m_bActive = true;
    window->SetCapture();
    RECT client{};
    window->GetClientRect(&client);
    ScrubTo(window, std::clamp<int>(x, 0, std::max<int>(0, client.right - 1)));
}

void CStaffToolScrub::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CTool::OnMouseMove(window, flags, x, y);
    if (!m_bActive) return;
    Follow(window, x, y);
}

void CStaffToolScrub::Follow(CWnd* window, int x, int y) {
    RECT client{};
    window->GetClientRect(&client);
    const int dx = x < 0 ? -1 : x >= client.right ? 1 : 0, dy = y < 0 ? -1 : y >= client.bottom ? 1 : 0;
    if ((dx || dy) && m_view->ScrollStep(dx, dy)) {
        // Painted at once: the picture under the line is the scrolled one before it moves.
        window->UpdateWindow();
        if (!m_scrolling) m_scrolling = window->SetTimer(kScrollTimer, kScrollMs, nullptr) != 0;
    } else if (!dx && !dy) {
        StopScrolling(window);
    }
    ScrubTo(window, std::clamp<int>(x, 0, std::max<int>(0, client.right - 1)));
}

void CStaffToolScrub::StopScrolling(CWnd* window) {
    if (m_scrolling && window) window->KillTimer(kScrollTimer);
    m_scrolling = FALSE;
}

void CStaffToolScrub::OnTimer(CWnd* window, UINT_PTR timerId) {
    if (timerId != kScrollTimer) return CTool::OnTimer(window, timerId);
    if (!m_bActive) return StopScrolling(window);
    POINT p{};
    ::GetCursorPos(&p);
    ::ScreenToClient(window->GetSafeHwnd(), &p);
    Follow(window, p.x, p.y);
}

void CStaffToolScrub::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    m_bActive = false;
    StopScrolling(window);
    ScrubTo(window, INT32_MIN);
    CTool::OnLButtonUp(window, flags, x, y);
}

void CStaffToolScrub::OnCancelMode(CWnd* window) {
    m_bActive = false;
    StopScrolling(window);
    ScrubTo(window, INT32_MIN);
    CTool::OnCancelMode(window);
}

std::unique_ptr<CStaffTool> MakeStaffTool(CStaffView* view, int toolId) {
    switch (toolId) {
        case CStaffTool::kSelectTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolSelect(view));
        case CStaffTool::kDrawTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolDraw(view));
        case CStaffTool::kEraseTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolErase(view));
        case CStaffTool::kScrubTool: return std::unique_ptr<CStaffTool>(new (std::nothrow) CStaffToolScrub(view));
        default: return nullptr;
    }
}
