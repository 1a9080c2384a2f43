// The pane's switches of its strips' views: the waveform preview, whose mode the entry of each
// track in the strip state manager holds (the pane remembers whether any is on), and the inline
// editor of a MIDI strip.
#include <algorithm>
#include <cmath>

#include "app/FenwirthApp.h"
#include "app/RecordPreview.h"
#include "app/RecordPreviewSources.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/AudioEngineOpen.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "model/Seq.h"
#include "model/Track.h"

namespace {
constexpr int kPreviewColour = 201, kPreviewClip = 217;
}

int CTVBaseView::GetRecordPreviewState(int trackId) {
    const CRecordPreview* entry = m_stateManager ? m_stateManager->FindTrackEntry(trackId) : nullptr;
    return entry ? int(entry->GetMode()) : 0;
}

HRESULT CTVBaseView::SetRecordPreview(int trackId, int mode, LONG arg) {
    if (mode == GetRecordPreviewState(trackId)) return S_OK;
    auto* doc = m_stateManager ? dynamic_cast<CFenwirthDoc*>(m_stateManager->GetDocument()) : nullptr;
    CTrack* track = doc ? doc->GetTrack(trackId) : nullptr;
    if (mode != 0 && track && (!track->HasSynthSource() || track->GetStrip().GetFreezeMode() == 1)) return S_FALSE;
    CRecordPreview* entry = m_stateManager ? m_stateManager->GetTrackEntry(trackId) : nullptr;
    if (entry) {
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        const LONGLONG start = seq && IsProgramPlaying() ? seq->GetNowTime() : -1;
        CScreenColorTable& colours = ProgramScreenColors();
        CTrackPeakSources sources(seq, doc ? RenderGateOf(doc->GetAudioEngine()) : nullptr);
        const HRESULT hr = entry->Update(mode, TRUE, start, arg, colours.GetScreenColor(kPreviewColour),
                                         colours.GetScreenColor(kPreviewClip), &sources);
        if (FAILED(hr)) return hr;
    }
    if (mode != 0)
        m_recordPreviewActive = TRUE;
    else
        RecomputeRecordPreviewActive(TRUE);
    return S_OK;
}

BOOL CTVBaseView::RecomputeRecordPreviewActive(BOOL recompute) {
    if (recompute) {
        m_recordPreviewActive = FALSE;
        if (m_stateManager)
            m_stateManager->ForEachTrackEntry([this](int, CRecordPreview& entry) {
                if (entry.GetMode() != 0) m_recordPreviewActive = TRUE;
            });
    }
    return m_recordPreviewActive;
}

HRESULT CTVBaseView::ToggleInlineEditor(int stripId) {
    StripInfo* info = m_stateManager ? m_stateManager->FindStripInfo(stripId) : nullptr;
    if (!info) return E_FAIL;
    info->inlineEditor = info->inlineEditor ? FALSE : TRUE;
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetInlineEditorDefault(info->inlineEditor);
    if (info->inlineEditor) GrowForInlineRoll(stripId);
    return S_OK;
}

// A row too low to show the roll grows to the least height that does: every pitch row a pixel
// high at the row's zoom, and the roll's drop-downs in the strip. A taller row keeps its height.
// The growth is one layout step, undone as any other height change.
void CTVBaseView::GrowForInlineRoll(int stripId, BOOL undoable) {
    int index = -1;
    CTVStripBase* strip = FindStrip(stripId, &index);
    StripState s;
    if (!strip || m_stateManager->GetStripState(stripId, &s) != S_OK || s.flags != 0) return;
    const double zoom = s.zoom >= 1.0 ? s.zoom : 1.0;
    const int pitches = int(std::ceil(128.0 / zoom)) + 2;
    const int needed = std::max(pitches, strip->GetInlineRollControlsHeight());
    if (s.height >= needed) return;
    if (m_stateManager->GetStripIndex(GetStripKind(), stripId, &index) != S_OK) return;
    const BOOL pending = undoable && m_stateManager->BeginPendingLayoutUndo() == S_OK;
    const BOOL ok = m_stateManager->SetStripSize(GetStripKind(), index, needed, kSizeUser, FALSE) == S_OK;
    if (pending) {
        if (ok)
            m_stateManager->CommitPendingLayoutUndo();
        else
            m_stateManager->CancelPendingLayoutUndo();
    }
    if (ok) LayoutStrips(TRUE, 0, TRUE, FALSE);
}

void CTVBaseView::GrowNewInlineRolls() {
    if (!m_stateManager) return;
    for (CTVStripBase* strip : std::vector<CTVStripBase*>(GetStrips())) {
        StripInfo* info = strip ? m_stateManager->FindStripInfo(strip->GetStripId()) : nullptr;
        if (!info || !info->rollHeightPending) continue;
        info->rollHeightPending = FALSE;
        if (info->inlineEditor) GrowForInlineRoll(strip->GetStripId(), FALSE);
    }
}
