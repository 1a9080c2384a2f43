// The clips pane's record preview: while the transport records, each armed audio track's row
// shows the waveform being recorded, grown at every now-time change.
#include <algorithm>
#include <optional>

#include "app/RecordPreview.h"
#include "app/RecordPreviewSources.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/AudioEngineOpen.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVStateManager.h"
#include "model/Seq.h"
#include "model/Track.h"

namespace {

// Screen colours: the shading of an armed row and of a pass without waveform, the waveform being
// recorded, its clipped frames, the pane's ground.
constexpr int kArmedShade = 18, kPreviewWave = 19, kPreviewClip = 217, kPreviewGround = 39;
// The waveform preview's colour (the strip's button asks for the same).
constexpr int kWaveformPreview = 201;

}  // namespace

// Looks at the strip's arm switch alone and does not ask for an audio track, which
// BeginRecordPreview tests for itself. A missing document or track reads as not armed.
BOOL CClipsView::IsRecordArmedStrip(LONG trackId) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrack(trackId) : nullptr;
    return track && track->GetStrip().GetRecordArm() ? TRUE : FALSE;
}

// The flag is set before the early return, so RefreshRecordPreview does not start over at each
// now-time change when there is nothing to show. Each armed audio track gets a pass in mode 2 at
// the given start; GrowPreviewPasses gives it its length.
void CClipsView::BeginRecordPreview(LONGLONG start) {
    m_recordPreviewOn = TRUE;
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m_states || !doc) return;
    CTrackPeakSources sources(GetProject(), RenderGateOf(doc->GetAudioEngine()));
    for (LONG row = 0, n = GetRowCount(); row < n; ++row) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (id < 0) break;
        CTrack* track = folder ? nullptr : doc->GetTrack(id);
        if (!track || !track->IsAudioTrack() || !track->GetStrip().GetRecordArm()) continue;
        CRecordPreview* entry = m_states->GetTrackEntry(id);
        if (!entry) continue;
        entry->Update(2, TRUE, start, 0, ProgramScreenColor(kPreviewWave), ProgramScreenColor(kPreviewClip), &sources);
        InvalidateRow(row);
    }
}

// Clears the flag even without track states, so the next recording can begin anew. An m_drawnTo of
// -1 means nothing is drawn yet and makes the next growth paint from the start of the pass.
void CClipsView::EndRecordPreview() {
    m_recordPreviewOn = FALSE;
    if (!m_states) return;
    m_states->ForEachTrackEntry([](int, CRecordPreview& entry) {
        entry.RemoveAudioPreviews();
        entry.m_drawnTo = -1;
    });
    if (GetSafeHwnd()) Invalidate(FALSE);
}

// Lets go of the take in each entry that is switched on. Mode 2 entries stay on and only count a
// refresh if they hold passes; other modes return to 0, and their row is painted again if it
// showed something.
void CClipsView::RefreshAfterRecording() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m_states || !doc) return;
    for (LONG row = 0, n = GetRowCount(); row < n; ++row) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (id < 0) break;
        CRecordPreview* entry = folder ? nullptr : m_states->FindTrackEntry(id);
        if (!entry || entry->GetMode() == 0) continue;
        entry->m_drawnTo = -1;
        entry->SetTake(nullptr);
        // Read before the mode changes, so that the answer describes what the row was showing
        // until now.
        const BOOL held = entry->Passes().empty() ? FALSE : TRUE;
        if (entry->GetMode() == 2) {
            if (held) ++entry->m_refreshCount;
            continue;
        }
        entry->SetMode(0);
        if (held) InvalidateRow(row);
    }
    m_folderMapValid = FALSE;
}

// Called with the current time, it compares the preview's own flag with the transport. Off and not
// recording leaves the work to the waveform preview; off and recording begins a preview and grows
// it in the same call; on and no longer recording ends it; on and recording just grows it.
void CClipsView::RefreshRecordPreview(LONGLONG now) {
    const BOOL recording = IsProgramRecording();
    if (!m_recordPreviewOn) {
        if (!recording) {
            RefreshWaveformPreview(now);
            return;
        }
        // Has to come before BeginRecordPreview: ending the waveform preview removes the audio
        // passes of every entry that is switched on, which would include the new recording passes.
        if (m_wavePreviewOn) EndWaveformPreview();
        CSeq* seq = GetProject();
        // The first call may come some time after the start, so the pass begins at the transport's
        // play start and not at now. Without a project, now has to do.
        BeginRecordPreview(seq ? seq->GetPlayStartTime() : now);
    } else if (!recording) {
        EndRecordPreview();
        return;
    }
    GrowPreviewPasses(now);
}

void CClipsView::RefreshWaveformPreview(LONGLONG now) {
    if (!IsProgramPlaying()) {
        if (m_wavePreviewOn) EndWaveformPreview();
        return;
    }
    if (!m_wavePreviewOn) {
        CSeq* seq = GetProject();
        // The earlier of the two keeps the pass from starting ahead of the time shown: with a play
        // start of 5000 and now at 4800 it begins at 4800.
        BeginWaveformPreview(seq ? std::min(seq->GetPlayStartTime(), now) : now);
    }
    GrowPreviewPasses(now);
}

// Covers only tracks fed by a synth whose entry is switched on, and passes the entry's own mode
// back to Update so that it is kept.
void CClipsView::BeginWaveformPreview(LONGLONG start) {
    m_wavePreviewOn = TRUE;
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m_states || !doc) return;
    std::optional<CTrackPeakSources> sources;
    for (LONG row = 0, n = GetRowCount(); row < n; ++row) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (id < 0) break;
        CRecordPreview* entry = folder ? nullptr : m_states->FindTrackEntry(id);
        CTrack* track = entry && entry->GetMode() != 0 ? doc->GetTrack(id) : nullptr;
        if (!track || !track->IsInputFromSynth()) continue;
        // Built at the first row that needs it and shared by the rows after it; without such a row
        // it is not built at all.
        if (!sources) sources.emplace(GetProject(), RenderGateOf(doc->GetAudioEngine()));
        entry->Update(entry->GetMode(), TRUE, start, 0, ProgramScreenColor(kWaveformPreview),
                      ProgramScreenColor(kPreviewClip), &*sources);
        InvalidateRow(row);
    }
}

// Entries in mode 0 are skipped, as they show no preview. The others lose their passes but keep
// their mode, which is what lets BeginWaveformPreview find them again.
void CClipsView::EndWaveformPreview() {
    m_wavePreviewOn = FALSE;
    if (!m_states) return;
    // The preview shows what plays: stopped, its passes go (the switch stays on for the next play).
    m_states->ForEachTrackEntry([](int, CRecordPreview& entry) {
        if (entry.GetMode() == 0) return;
        entry.RemoveAudioPreviews();
        entry.m_drawnTo = -1;
    });
    if (GetSafeHwnd()) Invalidate(FALSE);
}

// Shared by the recording and the waveform preview. Each entry's current pass is stretched to now,
// and only the strip not yet painted is invalidated, which keeps the cost of frequent calls low.
void CClipsView::GrowPreviewPasses(LONGLONG now) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m_states || !doc || !GetSafeHwnd()) return;
    std::optional<CTrackPeakSources> sources;
    for (LONG row = 0, n = GetRowCount(); row < n; ++row) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (id < 0) break;
        CRecordPreview* entry = folder ? nullptr : m_states->FindTrackEntry(id);
        CPreviewEvent* pass = entry ? entry->GetCurrent() : nullptr;
        if (!pass) continue;
        // Time gone back inside the pass: the loop came round. The next pass is one of its own,
        // from the loop's start and the frames recorded from now on, drawn over the one before.
        if (pass->GetSource() && now < pass->GetStart() + pass->GetLength()) {
            CSeq* seq = GetProject();
            const LONGLONG loopStart = seq ? seq->GetShuttleProps().m_loopStart : now;
            if (!sources) sources.emplace(GetProject(), RenderGateOf(doc->GetAudioEngine()));
            const BOOL wave = m_wavePreviewOn && !m_recordPreviewOn;
            // A waveform preview keeps its mode: mode 1 shows only the pass since the loop came round.
            entry->Update(wave ? entry->GetMode() : 2, TRUE, loopStart <= now ? loopStart : now, 0,
                          ProgramScreenColor(wave ? kWaveformPreview : kPreviewWave), ProgramScreenColor(kPreviewClip),
                          &*sources);
            entry->m_drawnTo = -1;
            InvalidateRow(row);
            // Update has begun another pass, so the pointer from before must not be used for the
            // length and the rectangle below.
            pass = entry->GetCurrent();
            if (!pass) continue;
        }
        pass->SetLength(std::max<LONGLONG>(0, now - pass->GetStart()));
        // Only what was recorded since the last paint is drawn again.
        RECT rowRect;
        GetRowRect(&rowRect, row, -1);
        // Turns the absolute time last painted into an offset in the pass: start 1000 and
        // m_drawnTo 2500 give 1500, and painting goes on from there. An unset or earlier value
        // gives 0, the whole pass.
        const LONGLONG drawn = entry->m_drawnTo < 0 ? 0 : std::max<LONGLONG>(0, entry->m_drawnTo - pass->GetStart());
        RECT r = TakeToRect(pass->GetStart(), pass->GetLength(), rowRect, drawn);
        if (IsRectEmpty(&r)) continue;
        // Two pixels more on each side make the new strip overlap what is already painted, so no
        // gap shows at the seam.
        r.left -= 2;
        r.right += 2;
        InvalidateRect(&r, FALSE);
    }
}

// Shades the row first, even when there is no preview to draw, then draws the passes from oldest
// to newest so that later ones lie on top. For the current pass it stores how far the drawing got,
// which GrowPreviewPasses uses to choose the next strip.
void CClipsView::DrawRecordPreviewRow(HDC dc, LONG trackId, const RECT& rowRect, const RECT& box) {
    const BOOL armed = IsRecordArmedStrip(trackId);
    ShadeArmedRow(dc, trackId, rowRect, ProgramScreenColor(kArmedShade));
    CRecordPreview* entry = m_states ? m_states->FindTrackEntry(trackId) : nullptr;
    if (!entry || entry->GetMode() == 0 || entry->Passes().empty()) return;
    CProjectPreviewTime time(GetProject());
    PreviewDrawContext context;
    context.time = &time;
    context.recording = IsProgramRecording();
    context.shade = ProgramScreenColor(kArmedShade);
    // Cuts a pass to the painted box from left to right only; its height stays that of the row.
    // The test for hidden passes uses the same cut, so only what is visible in this box counts.
    auto limited = [&](const CPreviewEvent& pass) {
        RECT r = TakeToRect(pass.GetStart(), pass.GetLength(), rowRect, 0);
        r.left = std::max(r.left, box.left);
        r.right = std::min(r.right, box.right);
        return r;
    };
    const auto& passes = entry->Passes();
    for (auto it = passes.begin(); it != passes.end(); ++it) {
        CPreviewEvent& pass = *it->second;
        const RECT r = limited(pass);
        if (r.right <= r.left || r.bottom <= r.top) continue;
        // A later pass over the same span hides this one.
        bool hidden = false;
        for (auto later = std::next(it); later != passes.end() && !hidden; ++later) {
            const RECT o = limited(*later->second);
            // One later pass must cover the whole visible part. With a box from 100 to 300, a pass
            // at 50 to 250 is cut to 100 to 250, and a later one at 0 to 400 hides it. Two later
            // passes that cover it only together do not.
            hidden = o.right > o.left && o.left <= r.left && o.right >= r.right;
        }
        if (hidden) continue;
        // On an unarmed row the current pass gets the pane's ground beneath its waveform, covering
        // what was drawn there before. An armed row keeps its shading instead.
        if (!armed && pass.GetSource() && &pass == entry->GetCurrent()) {
            HBRUSH ground = CreateSolidBrush(ProgramScreenColor(kPreviewGround));
            FillRect(dc, &r, ground);
            DeleteObject(ground);
        }
        LONGLONG drawnTo = -1;
        pass.Draw(dc, r, XToAbsTime(r.left), XToAbsTime(r.right), context, &drawnTo);
        // Older passes do not touch the mark, since only the current one grows. If Draw reports
        // nothing, -1 is stored and the next growth invalidates the pass from its start.
        if (&pass == entry->GetCurrent()) entry->m_drawnTo = drawnTo;
    }
}
