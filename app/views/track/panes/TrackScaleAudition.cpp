// The track scale's note audition: Shift + press on the keyboard beside a MIDI strip sounds the
// pitch under the pointer through the track's output and selects the track's notes of it; a move
// onto another row stops that note before the next sounds, and a move past the strip's edge
// scrolls its note range a row a move. The release ends it, and so does a lost capture (a box
// opened mid-drag), so that no note stays sounding.
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/panes/TrackScale.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "seqengine/MidiDevices.h"

#include <algorithm>

namespace {
constexpr int kNoteRows = 20000;
constexpr UINT kContentHint = 37;
constexpr int kPreviewVelocity = 100, kFallbackPitch = 64;
}  // namespace

HRESULT CTrackScale::PitchAtY(const StripState& s, int y, int* row, int* pitch) {
    if (!m_pDoc || !m_pDoc->GetSeq()) return E_FAIL;
    // The row whose band holds the point: the value mapping rounds up to the next row's top.
    const int p = y - m_rcScale.top - s.y;
    int r = CTVStateManager::PixelToValue(s, p, kNoteRows);
    if (r > 0 && CTVStateManager::ValueToPixel(s, r, kNoteRows, s.height) > p) --r;
    const int key = 127 - r;
    *row = r;
    *pitch = key >= 0 && key <= 127 ? key : kFallbackPitch;
    return S_OK;
}

HRESULT CTrackScale::PreviewNote(BOOL on) {
    CTrack* track = m_pDoc ? m_pDoc->GetTrack(m_nStripId) : nullptr;
    if (!track) return E_INVALIDARG;
    // "Off" is the note-on at velocity 0.
    const CEvent note(EventKind::NOTE, m_nPreviewPitch, on ? kPreviewVelocity : 0);
    PreviewEventOnTrack(track, note, 0, 0);
    return S_OK;
}

HRESULT CTrackScale::SelectNotesOfPitch(int pitch) {
    CTrack* track = m_pDoc && m_nDragMode == kAuditionDrag ? m_pDoc->GetTrack(m_nStripId) : nullptr;
    CTrkEvtSelection* selection = m_pDoc ? m_pDoc->GetSelection() : nullptr;
    if (!track || !selection) return E_UNEXPECTED;
    BOOL any = FALSE;
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = 0; clip && i < clip->GetEventCount(); ++i) {
            const CEvent* e = clip->GetEventAt(i);
            if (e && e->GetKind() == EventKind::NOTE && e->GetKey() == pitch && selection->SelectEvent(clip, i)) any = TRUE;
        }
    }
    if (any) m_pDoc->NotifySelectionChanged(nullptr);
    return S_OK;
}

BOOL CTrackScale::StartAudition(int id, const StripState& s, POINT pt) {
    CTrkEvtSelection* selection = m_pDoc ? m_pDoc->GetSelection() : nullptr;
    if (!selection || !m_pDoc->GetTrack(id)) return FALSE;
    selection->SelectTrack(id, TRUE);
    m_pDoc->NotifySelectionChanged(nullptr);
    int row = 0, pitch = kFallbackPitch;
    if (FAILED(PitchAtY(s, pt.y, &row, &pitch))) pitch = kFallbackPitch;
    m_nDragMode = kAuditionDrag;
    m_nAnchorRow = m_nCurrentRow = row;
    InvalidateStrip(id);
    SelectNotesOfPitch(pitch);
    m_nPreviewPitch = pitch;
    PreviewNote(TRUE);
    return TRUE;
}

void CTrackScale::AuditionMove(POINT pt) {
    StripState s;
    if (!StripAt(m_nStripId, &s)) return;
    // Past the strip's top or foot the note range scrolls a row a move.
    const int top = m_rcScale.top + s.y, direction = pt.y < top ? -1 : pt.y > top + s.height ? 1 : 0;
    const double offset = std::clamp(s.scroll + direction / 127.0, 0.0, 1.0);
    if (offset != s.scroll) {
        CTVStateManager::SetScroll(s, offset);
        if (m_pStateManager->SetStripState(m_nStripId, &s) == S_OK && m_pDoc)
            m_pDoc->NotifyViews(nullptr, kContentHint, m_nStripId);
    }
    int row = 0, pitch = kFallbackPitch;
    if (FAILED(PitchAtY(s, pt.y, &row, &pitch))) pitch = kFallbackPitch;
    m_nCurrentRow = row;
    if (pitch == m_nPreviewPitch) return;
    InvalidateStrip(m_nStripId);
    SelectNotesOfPitch(pitch);
    PreviewNote(FALSE);
    m_nPreviewPitch = pitch;
    PreviewNote(TRUE);
}

void CTrackScale::EndAudition() {
    PreviewNote(FALSE);
    m_nAnchorRow = m_nCurrentRow = -1;
    InvalidateStrip(m_nStripId);
}
