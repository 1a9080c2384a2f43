/*
 * Turns presses, drags and double clicks in the clip pane into mute edits. A press fixes the mode
 * and the clip half it hit; each move and the release pass through Follow, which keeps the band
 * and its inverted picture. The release copies the band, ends the press in Finish, and hands the
 * band with a mode number from 0 to 3 to the pane's ApplyMuteTool, which picks the clips and
 * builds one undo composite. A double click skips the band and builds its composite in the tool
 * itself. The inverted band has to be taken off exactly once, so m_bandVisible and m_bandShown
 * must always match the screen.
 */
#include "app/views/clips/ClipsMuteTool.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/AppRegKey.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

// Given to the undo composite by both the double click and the band edit, so the two carry the
// same identifier in the history.
constexpr UINT kMuteToolName = 18573;
// Clip mode with Ctrl, time mode with Ctrl, clip mode upper half, time mode upper half, clip mode
// lower half, time mode lower half.
constexpr UINT kMuteToolCursorIds[6] = {0x8E3, 0x8E5, 0x946, 0x2023, 0x40F, 0x8E4};
// Snapping starts this far from the press; a release closer than kMuteClickSlack in x is a click.
constexpr LONG kMuteMoveSlack = 3, kMuteClickSlack = 2;

HCURSOR MuteToolCursor(UINT id) {
    HINSTANCE module = AfxGetResourceHandle();
    return module ? LoadCursorW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

// GetKeyState returns a negative value while the key is down; the toggle bit in the lowest
// position is ignored by testing the sign.
BOOL MuteToolKeyDown(int vk) { return GetKeyState(vk) < 0 ? TRUE : FALSE; }

// A null clip counts as not muted. The result is exactly TRUE or FALSE, which callers rely on when
// they compare it with a wanted state using ==.
BOOL MuteToolClipMuted(CStream* s) { return s && s->TestClipFlags(1) ? TRUE : FALSE; }

// The stretch of equal mute state around t inside [cs, ce): from the last change of the mute
// envelope's value at or before t to the first one after it. Without an envelope, the whole clip.
void MuteToolSection(CStream* clip, LONGLONG t, LONGLONG cs, LONGLONG ce, LONGLONG* from, LONGLONG* thru) {
    *from = cs;
    *thru = ce;
    CStream* content = clip->GetClipContentStream();
    CStream* envelope = CCmdClipMuteByTime::FindMuteEnvelope(content ? content : clip);
    if (!envelope) return;
    // Before the first node the clip sounds.
    double before = 0.0;
    // Only a node whose start value differs from the value before it counts as a change. For a
    // clip 0 to 1000 with value 1 from 200 and 0 from 600, a click at 300 gives 200 to 600, a
    // click at 100 gives 0 to 200 and one at 700 gives 600 to 1000. The early return relies on the
    // events being in time order.
    for (LONG i = 0; i < envelope->GetEventCount(); ++i) {
        LONGLONG a = 0, b = 0;
        GetEventSpan(envelope, i, &a, &b, TRUE);
        CEvent* e = envelope->GetEventAt(i);
        const CShapeEvent* shape = e ? e->GetShapeEvent() : nullptr;
        if (!shape) continue;
        if (shape->GetStartValue() != before) {
            if (a <= t) {
                *from = std::max(cs, a);
            } else {
                *thru = std::min(ce, a);
                return;
            }
        }
        // An event without length has no stretch to reach its end value, so its start value is
        // carried on to the next comparison.
        before = b > a ? shape->GetEndValue() : shape->GetStartValue();
    }
}

}  // namespace

// The base gets no cursor of its own, since SetToolCursor picks one of six by mode, Ctrl and clip
// half. A missing setting means time mode, and a stored value other than 0 is read as 1.
CMuteTool::CMuteTool(CClipsView* host) : CMouseTool(kMute, nullptr, host) {
    CAppRegKey key(u"ToolView", FALSE);
    m_timeDragMode = key.ReadDWord(u"TimeDragMode", 1) ? 1 : 0;
    for (int i = 0; i < 6; ++i) m_cursors[i] = MuteToolCursor(kMuteToolCursorIds[i]);
}

CMuteTool::~CMuteTool() {
    for (HCURSOR c : m_cursors)
        if (c) DestroyCursor(c);
}

// The setting is written at once. A drag in progress is not switched by it, because the press
// works from its own copy in m_byTime.
void CMuteTool::SetTimeDragMode(int mode) {
    m_timeDragMode = mode ? 1 : 0;
    CAppRegKey key(u"ToolView", TRUE);
    key.WriteDWord(u"TimeDragMode", DWORD(m_timeDragMode));
}

// Alt inverts the stored mode: stored 1 with Alt down gives clip mode, stored 0 with Alt down
// gives time mode. During a press the Alt state kept with the press is used, otherwise the key as
// it is now, so the hover cursor follows the key.
BOOL CMuteTool::TimeMode() const {
    const BOOL alt = m_pressed ? m_alt : MuteToolKeyDown(VK_MENU);
    return (m_timeDragMode != 0) != (alt != FALSE) ? TRUE : FALSE;
}

BOOL CMuteTool::SetToolCursor(CClipsView*) {
    if (!m_active) return FALSE;
    const BOOL time = m_pressed ? m_byTime : TimeMode();
    const BOOL ctrl = m_pressed ? m_ctrl : MuteToolKeyDown(VK_CONTROL);
    // Ctrl picks entry 0 or 1 whatever the half. Without it the half picks the pair and the mode
    // the entry within it: lower half in time mode is 4 + 1 = 5, upper half in clip mode is 2 + 0
    // = 2. This must stay in step with the order of kMuteToolCursorIds.
    const int index = ctrl ? (time ? 1 : 0) : (m_lowerHalf ? 4 : 2) + (time ? 1 : 0);
    HCURSOR c = m_cursors[index];
    SetCursor(c ? c : LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

// Narrows only the answer, not the list: TRUE needs at least one clip of stream kind 0 or 1, but
// clips of other kinds stay in out. A caller that edits the list has to test the kind again, as
// the double click does.
BOOL CMuteTool::HitTestClips(std::vector<CStream*>* out, BOOL* lowerHalf, LONG x, LONG y) {
    if (!CMouseTool::HitTestClips(out, lowerHalf, x, y)) return FALSE;
    return std::any_of(out->begin(), out->end(), [](CStream* s) {
        const LONG kind = s->GetStreamKind();
        return kind == 0 || kind == 1;
    });
}

// Escape counts as a cancel for the whole length of a press, even before the pointer has moved.
BOOL CMuteTool::OnKeyDown(CClipsView* view, UINT key, UINT, UINT) { return CancelOnEscape(view, key, m_pressed); }

BOOL CMuteTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    if (view->IsTransportRecording() || IsFolderRowAt(x, y)) return FALSE;
    // A press while a band is out (a lost release) ends that one first.
    if (m_pressed) OnCancelMode(view);
    m_moved = FALSE;
    std::vector<CStream*> clips;
    m_lowerHalf = FALSE;
    // The answer is ignored on purpose of the band: a press on empty ground may start one too.
    // What matters here is the half, which later decides between muting and unmuting in time mode.
    HitTestClips(&clips, &m_lowerHalf, x, y);
    BeginPress(x, y, flags);
    // Comes after BeginPress because TimeMode reads the press's own Alt state once m_pressed is
    // set. From here on the mode holds until the release, whatever happens to Alt.
    m_byTime = TimeMode();
    // Time mode works along the layer that was pressed, so without a row there is nothing to work
    // on. Clip mode goes on, as its band may still reach rows.
    if (m_byTime && m_pressRow < 0) {
        EndPress();
        return FALSE;
    }
    SetToolCursor(view);
    m_band.start = m_band.end = m_pressTime;
    m_band.top = m_band.bottom = y;
    view->SetCapture();
    view->SetFocus();
    // Pending painting is done before the band is inverted. Painted afterwards, it would wipe part
    // of the inversion, and the next inversion would then leave a trace instead of removing it.
    view->UpdateWindow();
    m_bandShown = BandRect(view, m_band);
    view->InvertToolBand(nullptr, m_bandShown);
    m_bandVisible = TRUE;
    return TRUE;
}

// Recomputes the band from the press point on every call rather than extending the last one, so
// rounding and snapping do not add up. Both OnMouseMove and OnLButtonUp use it, which makes the
// released band the one computed for the final pointer position.
void CMuteTool::Follow(CClipsView* view, LONG x, LONG y) {
    RECT client;
    view->GetClientRect(&client);
    // Stays set until the press ends: a pointer that once went 3 pixels away keeps its band
    // snapped even when it comes back.
    if (!m_moved && (std::labs(x - m_pressX) >= kMuteMoveSlack || std::labs(y - m_pressY) >= kMuteMoveSlack))
        m_moved = TRUE;
    m_band.start = m_pressTime;
    // Captured moves can lie outside the pane, so x is held to the client area and the time is
    // kept from going below 0.
    m_band.end = std::max<LONGLONG>(0, view->XToAbsTime(std::clamp<LONG>(x, 0, client.right)));
    if (m_moved) {
        m_band.start = view->SnapToolTime(m_band.start);
        m_band.end = view->SnapToolTime(m_band.end);
    }
    // Time mode works along the press layer alone.
    m_band.top = m_pressY;
    m_band.bottom = m_byTime ? m_pressY : std::clamp<LONG>(y, 0, std::max<LONG>(0, client.bottom - 1));
    // Done after snapping, so that a snapped start and end cannot turn a click into a span. With
    // the press at x 100 and the pointer at 101 the band has no width; at 102 it has. An upright
    // drag in clip mode thus spans rows at a single time.
    if (std::labs(x - m_pressX) < kMuteClickSlack) m_band.end = m_band.start;
    const RECT next = BandRect(view, m_band);
    view->InvertToolBand(m_bandVisible ? &m_bandShown : nullptr, next);
    m_bandShown = next;
    m_bandVisible = TRUE;
}

BOOL CMuteTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    // The refusing cursor is shown only while idle; a drag that has begun may pass over folder
    // rows.
    if (IsFolderRowAt(x, y) && !m_pressed) {
        SetCursor(LoadCursorW(nullptr, IDC_NO));
        return FALSE;
    }
    if (view->IsTransportRecording()) return FALSE;
    CMouseTool::OnMouseMove(view, flags, x, y);
    if (!m_pressed) {
        if (!m_active) return FALSE;
        std::vector<CStream*> clips;
        m_lowerHalf = FALSE;
        HitTestClips(&clips, &m_lowerHalf, x, y);
        SetToolCursor(view);
        return TRUE;
    }
    Follow(view, x, y);
    return TRUE;
}

// Shared end of a press for release and cancel. Inverting the shown rectangle a second time
// restores the pixels, and the visible flag is cleared before the capture goes, so the nested
// cancel cannot invert it again.
void CMuteTool::Finish(CClipsView* view) {
    if (m_bandVisible) view->InvertToolBand(nullptr, m_bandShown);
    m_bandVisible = FALSE;
    // Idle before the mouse goes: letting it go cancels again.
    ReleasePress(view);
    m_moved = FALSE;
}

BOOL CMuteTool::OnLButtonUp(CClipsView* view, UINT, LONG x, LONG y) {
    // A release can arrive after Escape or a lost capture has already ended the press; it must not
    // edit anything.
    if (EndIdlePress(m_pressed)) return FALSE;
    // Recording may have started during the drag. The band is then taken down and no clip is
    // changed.
    if (view->IsTransportRecording()) {
        Finish(view);
        return FALSE;
    }
    Follow(view, x, m_byTime ? m_pressY : y);
    ClipsToolBand band = m_band;
    band.Normalize();
    // Needs both the earlier movement and a final x distance of at least 2 pixels. A drag that
    // returns to its starting column is a click again, and so is a purely upright one.
    const BOOL dragged = m_moved && std::labs(x - m_pressX) >= kMuteClickSlack ? TRUE : FALSE;
    // The modes of ApplyMuteTool: 0 mutes and 1 unmutes along the press lane, 2 toggles each
    // covered clip, 3 unmutes the lanes inside the band and mutes the others. Ctrl outranks the
    // clip half and the time or clip mode.
    const int mode = m_ctrl ? 3 : !m_byTime ? 2 : m_lowerHalf ? 0 : 1;
    const BOOL byTime = m_byTime;
    const LONG pressY = m_pressY, lastY = byTime ? m_pressY : y;
    const LONG lane = m_pressLane;
    // The press ends and the mouse goes before the edit: whatever the edit does, nothing holds it.
    Finish(view);
    view->ApplyMuteTool(band, byTime, mode, dragged, pressY, lastY, lane);
    return TRUE;
}

// Finish lets the capture go, which calls this again. By then m_pressed is off, so EndIdlePress
// answers TRUE and the recursion stops there.
void CMuteTool::OnCancelMode(CClipsView* view) {
    if (!EndIdlePress(m_pressed)) Finish(view);
}

// The half under the pointer is the wanted state: lower mutes, upper unmutes. It works on whole
// clips in both modes, and clips already in that state are left out of the undo step.
BOOL CMuteTool::OnLButtonDblClk(CClipsView* view, UINT, LONG x, LONG y) {
    if (view->IsTransportRecording() || IsFolderRowAt(x, y)) return FALSE;
    std::vector<CStream*> clips;
    BOOL lower = FALSE;
    if (!HitTestClips(&clips, &lower, x, y)) return FALSE;
    m_lowerHalf = lower;
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!history) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kMuteToolName));
    if (!group) return FALSE;
    for (CStream* s : clips) {
        const LONG kind = s->GetStreamKind();
        if ((kind != 0 && kind != 1) || MuteToolClipMuted(s) == lower) continue;
        // All or nothing: when one action is refused, those already in the composite are reverted
        // before it is dropped.
        if (!group->Add(std::unique_ptr<CUndoAction>(CCmdClipMute::Create(s, lower)))) {
            group->Revert();
            return FALSE;
        }
    }
    // Nothing changed: no undo step.
    if (group->IsEmpty()) return TRUE;
    if (!ClipsToolCommit(doc, std::move(group))) return FALSE;
    for (CStream* s : clips) view->InvalidateClip(s);
    return TRUE;
}

// ---- The pane's side ----

BOOL CClipsView::IsMuteToolActive() const {
    CMouseTool* t = GetTool(CMouseTool::kMute);
    return t && t->IsActive();
}

// Works as a switch: called while the tool is active, it goes back to the select tool.
void CClipsView::ToggleMuteTool() {
    if (IsMuteToolActive()) {
        UseSelectTool();
        return;
    }
    ActivateOnly(CMouseTool::kMute);
    // The edge tools stay at hand beside it.
    if (CMouseTool* crop = GetTool(CMouseTool::kCrop)) crop->SetActive(TRUE);
    if (CMouseTool* fade = GetTool(CMouseTool::kFade)) fade->SetActive(TRUE);
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope)) envelope->SetActive(TRUE);
    RefreshToolCursor();
}

// Works in two passes: the first only reads and collects what should change, the second builds the
// actions. Every toggle is therefore decided from the mute states before the gesture. Expects a
// normalised band, since a start after the end would be taken for a click.
void CClipsView::ApplyMuteTool(const ClipsToolBand& band, BOOL byTime, int mode, BOOL dragged, LONG pressY,
                               LONG lastY, LONG bandLane) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!history) return;
    // The rows and lanes from the press to the release; on one row the lanes between them.
    LONG pressRow = 0, pressLane = 0, lastRow = 0, lastLane = 0;
    if (YToRow(std::max<LONG>(0, pressY), &pressRow, &pressLane, nullptr) != S_OK) return;
    // A release below the last row extends the band to the end of that row, with every lane
    // included. A press that hits no row, by contrast, ends the edit above.
    if (YToRow(std::max<LONG>(0, lastY), &lastRow, &lastLane, nullptr) != S_OK) {
        lastRow = std::max<LONG>(0, GetRowCount() - 1);
        lastLane = 0x7FFFFFFF;
    }
    LONG firstRow = pressRow, firstLane = pressLane, endRow = lastRow, endLane = lastLane;
    // An upward drag swaps row and lane together: a press at row 5 lane 1 released at row 2 lane 0
    // becomes row 2 lane 0 to row 5 lane 1.
    if (lastRow < pressRow) {
        std::swap(firstRow, endRow);
        std::swap(firstLane, endLane);
    } else if (lastRow == pressRow) {
        firstLane = std::min(pressLane, lastLane);
        endLane = std::max(pressLane, lastLane);
    }
    // Each clip keeps its own span: a click's stretch is that clip's.
    struct Entry {
        CStream* clip;
        BOOL mute;
        LONGLONG from, thru;
    };
    std::vector<Entry> entries;
    for (LONG r = std::max<LONG>(0, firstRow); r <= endRow && r < GetRowCount(); ++r) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(r, &folder);
        CTrack* track = id >= 0 && !folder ? doc->GetTrack(id) : nullptr;
        if (!track) continue;
        // Only the first and last rows are cut by lanes. From row 2 lane 1 to row 4 lane 0, row 2
        // counts from lane 1 on, row 3 in full and row 4 with lane 0 alone.
        const LONG lo = r == firstRow ? firstLane : 0;
        const LONG hi = r == endRow ? endLane : 0x7FFFFFFF;
        const bool lanes = GetLaneCount(r) > 1;
        for (LONG i = track->GetClipCount() - 1; i >= 0; --i) {
            CStream* s = track->GetClipAt(i);
            const LONG kind = s ? s->GetStreamKind() : -1;
            if (kind != 0 && kind != 1) continue;
            // Spans are half open: a clip that ends exactly where the band starts is not touched,
            // nor is one that starts where the band ends.
            const LONGLONG cs = s->GetAbsStart().GetFixedTicks(), ce = s->GetAbsEnd().GetFixedTicks();
            // A click takes the clip under it; a band the clips it overlaps.
            const bool overlaps = band.end > band.start ? cs < band.end && ce > band.start
                                                        : cs <= band.start && ce > band.start;
            if (!overlaps) continue;
            const LONG lane = lanes ? ClipsRowLane(s) : 0;
            const bool inside = lane >= lo && lane <= hi;
            BOOL mute = FALSE;
            // Ctrl mode is the only one that also changes clips outside the lanes, but still only
            // in rows the band reaches and at times it overlaps.
            if (mode == 3) {
                mute = inside ? FALSE : TRUE;
            } else if (mode == 2) {
                if (!inside) continue;
                mute = MuteToolClipMuted(s) ? FALSE : TRUE;
            } else {
                if (lane != (lanes ? bandLane : 0)) continue;
                mute = mode == 0 ? TRUE : FALSE;
            }
            Entry e{s, mute, band.start, band.end};
            // A plain click in time mode has no width, so its span is taken from the clip's own
            // mute envelope. This must come before the clamping below, which would drop the empty
            // span.
            if (byTime && !dragged && mode != 3) MuteToolSection(s, band.start, cs, ce, &e.from, &e.thru);
            if (byTime) {
                // A region's audio is muted whole or not at all.
                if (CClipsView::HasClipModeFlag(s)) continue;
                // A band may reach past the clip: with a clip from 100 to 500 and a band from 300
                // to 700, the edit covers 300 to 500.
                e.from = std::max(e.from, cs);
                e.thru = std::min(e.thru, ce);
                // A Ctrl click has no width either, and takes the whole clip instead of a stretch.
                if (mode == 3 && !dragged) {
                    e.from = cs;
                    e.thru = ce;
                }
                if (e.thru <= e.from) continue;
            } else if (MuteToolClipMuted(s) == mute) {
                continue;
            }
            entries.push_back(e);
        }
    }
    // Nothing to change means no undo step; only the area of the band is painted again.
    if (entries.empty()) {
        RECT rc{AbsTimeToX(band.start), band.top, AbsTimeToX(band.end) + 1, band.bottom + 1};
        InvalidateRect(&rc, TRUE);
        return;
    }
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kMuteToolName));
    if (!group) return;
    for (const Entry& e : entries) {
        // The action depends on the mode: time mode edits a span of the clip, clip mode the mute
        // state of the clip as a whole.
        CUndoAction* action = byTime ? static_cast<CUndoAction*>(CCmdClipMuteByTime::Create(doc, e.clip, e.from, e.thru,
                                                                                           e.mute ? 1 : 0))
                                     : static_cast<CUndoAction*>(CCmdClipMute::Create(e.clip, e.mute));
        if (!group->Add(std::unique_ptr<CUndoAction>(action))) {
            group->Revert();
            return;
        }
    }
    if (!ClipsToolCommit(doc, std::move(group))) return;
    // Repainting waits until the history has taken the step; a refused step is reverted and leaves
    // the function before this.
    for (const Entry& e : entries) InvalidateClip(e.clip);
}
