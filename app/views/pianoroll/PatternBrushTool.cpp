/*
 * Turns pointer travel into notes and writes them to the track only at the release. The press
 * fixes the track, the start tick and a copy of what is to be laid, so a pattern chosen later
 * waits for the next stroke. Each move compares the pointer with m_paintedTo, the tick up to which
 * the stroke is laid: beyond it the missing span is added to m_painted, before it notes are
 * dropped. The release hands m_painted to MergePainted, while a cancel just clears it. Every end
 * of a gesture also stops the sounding preview note.
 */
#include "app/views/pianoroll/PatternBrushTool.h"

#include <algorithm>
#include <new>

#include "app/views/pianoroll/PatternSplit.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr UINT kPaintName = 16541;
constexpr LONGLONG kTick = xtime::kFixedPerTick;

// Half a tick is added before the 16 fraction bits are dropped, so a time rounds to the nearest
// tick: 10.5 ticks gives 11, 10.25 gives 10.
LONG WholeTicks(const CEvent& e) { return static_cast<LONG>((e.GetFixedTicks() + kTick / 2) >> 16); }

// The high bit tells whether the key is down at this moment, whatever the flags of the mouse
// message say.
BOOL KeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace

CPatternBrushTool::CPatternBrushTool(INoteToolHost* grid) : CNoteTool(grid, nullptr, 600) {
    m_hCursor = GetSharedCursor(kBrush);
}

// A tool destroyed in mid-stroke would otherwise leave its last preview note sounding.
CPatternBrushTool::~CPatternBrushTool() { EndAudition(); }

void CPatternBrushTool::SetOptions(BOOL plainNotes, BOOL keepVelocity, LONG velocity, BOOL followPitch) {
    m_plainNotes = plainNotes ? TRUE : FALSE;
    m_keepVelocity = keepVelocity ? TRUE : FALSE;
    // Zero is kept out because MIDI reads a note-on of velocity 0 as a note-off.
    m_fixedVelocity = std::clamp<LONG>(velocity, 1, 127);
    m_followPitch = followPitch ? TRUE : FALSE;
}

// The tool keeps a copy of its own, so the caller's pattern may go away afterwards. Null, or no
// memory for the copy, leaves no pattern, and the next stroke paints plain notes.
void CPatternBrushTool::SetPattern(const CPattern* pattern) {
    m_pattern.reset(pattern ? new (std::nothrow) CPattern(*pattern) : nullptr);
}

// From 60 toward 64 gives 61, from 60 toward 50 gives 59. The bounds keep the result a MIDI key
// even at the ends of the range.
int CPatternBrushTool::StepPitchToward(int from, int to) {
    if (from < to) return std::min(127, from + 1);
    if (from > to) return std::max(0, from - 1);
    return to;
}

// The previous note is silenced first, so the brush sounds one note at a time. The note is entered
// in m_sounding so that EndAudition can find it and end it.
void CPatternBrushTool::PreviewNote(const CEvent& note) {
    EndAudition();
    CEvent on(EventKind::NOTE, note.GetKey(), std::max(1, note.GetVelocity()));
    on.SetChannel(note.GetChannel());
    AuditionEventOnTrack(m_grid->GetTrack(m_track), on);
    m_sounding.emplace_back(m_track, note);
}

BOOL CPatternBrushTool::LaysNotes(const CPattern* pattern) {
    return pattern && !pattern->notes.empty() && pattern->length >= 1;
}

void CPatternBrushTool::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    if (m_nDragState != kIdle) return;
    m_track = m_grid->GetCurrentTrack();
    if (m_track < 0 || !m_grid->GetTrack(m_track)) return;
    m_pressPitch = m_lastPitch = m_grid->YToKey(y);
    // A pattern that lays nothing (its file or its marker gone since it was chosen) paints plain
    // notes, as no pattern at all does: a stroke always leaves what the user sees.
    m_strokePlain = m_plainNotes || !LaysNotes(m_pattern.get());
    // The step length is raised to at least 1, since a stroke of length 0 could not be laid end to
    // end.
    if (m_strokePlain)
        m_stroke = CPattern::SingleNote(std::max<LONG>(1, m_grid->GetStepTicks()));
    else
        m_stroke = *m_pattern;
    // Both ticks start at the snapped press time, so nothing is laid yet. With a grid of 240, a
    // press at tick 1000 starts at 960, and the first move at 1000 already lays the note at 960.
    m_startTick = m_paintedTo = m_grid->SnapDown(std::max<LONG>(0, m_grid->ClientXToTicks(x)));
    m_painted.clear();
    window->SetCapture();
    CNoteTool::OnLButtonDown(window, flags, x, y);
    m_nDragState = kDrawing;
    m_bActive = true;
}

void CPatternBrushTool::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CNoteTool::OnMouseMove(window, flags, x, y);
    if (m_nDragState != kDrawing) return;
    const LONG tick = m_grid->ClientXToTicks(x);
    const int mousePitch = m_grid->YToKey(y);
    // Only the span not yet laid is asked for, in ticks from the stroke's start. With the start at
    // 960, m_paintedTo at 1400 and the pointer at 1500, that is 440 to 540; a pattern of length
    // 480 with a note at its time 0 then adds its second copy's note at 480, which is absolute
    // tick 1440.
    if (tick > m_paintedTo && tick > m_startTick) {
        std::vector<CEvent> laid;
        TilePatternEvents(m_stroke.notes, m_stroke.length, m_paintedTo - m_startTick, tick - m_startTick, TRUE, &laid);
        for (CEvent& e : laid) {
            int p = mousePitch;
            // Shift holds the key of the press and wins over Ctrl. Ctrl goes one semitone per note
            // toward the pointer: after 60 with the pointer on 64, the next three notes get 61, 62
            // and 63.
            if (KeyHeld(VK_SHIFT))
                p = m_pressPitch;
            else if (KeyHeld(VK_CONTROL))
                p = StepPitchToward(m_lastPitch, mousePitch);
            if (m_strokePlain || m_followPitch) e.SetKey(p);
            // Kept even when the pattern's own keys are used, because the next Ctrl step starts
            // from it.
            m_lastPitch = p;
            if (m_strokePlain) e.SetDuration(static_cast<DWORD>(m_stroke.length));
            if (!m_keepVelocity) e.SetData2(static_cast<int>(m_fixedVelocity));
            // From stroke time to absolute time. The sum is made in 64 bits and capped, so a
            // stroke near the largest tick does not wrap to a negative time.
            e.SetTicks(static_cast<LONG>(std::min<LONGLONG>(0x7FFFFFFF, static_cast<LONGLONG>(m_startTick) + WholeTicks(e))));
            PreviewNote(e);
            m_painted.push_back(e);
        }
        if (!laid.empty()) m_grid->GetToolWindow()->Invalidate(FALSE);
        m_paintedTo = tick;
    } else if (tick < m_paintedTo) {
        // Only a note's start counts: with notes at 960, 1200 and 1440, going back to 1300 removes
        // the last and keeps the one at 1200, even if it reaches past 1300.
        const size_t before = m_painted.size();
        m_painted.erase(std::remove_if(m_painted.begin(), m_painted.end(),
                                       [tick](const CEvent& e) { return WholeTicks(e) >= tick; }),
                        m_painted.end());
        if (m_painted.size() != before) m_grid->GetToolWindow()->Invalidate(FALSE);
        // Not below the press time, so a pointer left of the start empties the stroke and a new
        // move right begins at the start again.
        m_paintedTo = std::max(tick, m_startTick);
    }
}

BOOL CPatternBrushTool::MergePainted() {
    CTrkEvtSelection* sel = m_grid->GetSelection();
    if (!sel) return FALSE;
    // Sorted in a copy, so that front() below is the earliest note and gives the time for choosing
    // the clip.
    std::vector<CEvent> ordered = m_painted;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetFixedTicks() < b.GetFixedTicks(); });
    // A note the track has already, or one the stroke laid twice, would only double it.
    std::vector<CEvent> existing;
    std::vector<CStream*> clips;
    m_grid->TrackClips(m_track, &clips);
    for (CStream* clip : clips)
        for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i) {
            LONGLONG abs = 0;
            const CEvent* e = clip->GetEventAt(i, &abs);
            if (!e || e->GetKind() != EventKind::NOTE) continue;
            // The stored event is given its absolute time, as the painted notes have, or the two
            // could not be compared.
            CEvent at(*e);
            at.SetFixedTicks(abs);
            existing.push_back(at);
        }
    DropRepeatedNotes(&ordered, existing);
    // Nothing new to add counts as success: no undo step is filed and the release does not beep.
    if (ordered.empty()) return TRUE;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kPaintName));
    if (!group) return FALSE;
    CToolEditScope editing(m_grid);
    LONGLONG end = 0;
    for (const CEvent& e : ordered) end = std::max<LONGLONG>(end, WholeTicks(e) + static_cast<LONGLONG>(e.GetDurationTicks()));
    // The whole stroke goes into the clip under its start, or into a clip of its own.
    CStream* clip = m_grid->ClipForNewNotes(m_track, WholeTicks(ordered.front()),
                                            static_cast<LONG>(std::min<LONGLONG>(end, 0x7FFFFFFF)), group.get());
    // The insert position is asked for anew at each note, as the notes put in before it can shift
    // it. A missing clip or a refused insert ends in Revert, which takes back what the group had
    // already done.
    for (const CEvent& e : ordered) {
        std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, EventInsertIndex(clip, WholeTicks(e)), e)
                                                 : nullptr);
        if (!insert || !group->Add(std::move(insert))) {
            group->Revert();
            return FALSE;
        }
    }
    return FileUndoGroup(sel, std::move(group));
}

void CPatternBrushTool::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    // Read before the state is reset, so a release without a stroke under way writes nothing.
    const BOOL painting = m_nDragState == kDrawing;
    m_nDragState = kIdle;
    EndAudition();
    if (painting && !m_painted.empty()) {
        if (!MergePainted()) MessageBeep(0);
        m_grid->NotifyChanged(m_track);
    }
    m_painted.clear();
    m_bActive = false;
    CTool::SetCursor(nullptr);
    CNoteTool::OnLButtonUp(window, flags, x, y);
    m_grid->GetToolWindow()->Invalidate(FALSE);
}

void CPatternBrushTool::OnCancelMode(CWnd* window) {
    // The painted notes were never in the track: dropping them leaves it as it was.
    m_nDragState = kIdle;
    m_bActive = false;
    EndAudition();
    m_painted.clear();
    CTool::SetCursor(nullptr);
    CNoteTool::OnCancelMode(window);
    if (m_grid) m_grid->GetToolWindow()->Invalidate(FALSE);
}
