// The clips pane's commands that act on the current track or the selection without a dialog:
// split at the now time, show the current track's volume or pan envelopes; the right press, which
// makes a row's track the current one before the clip menu opens, opens an envelope's own menu
// on its node or line, and cycles the zoom band's axes while the left button holds a band; the
// right release, which may move the now time; the envelope items' swatches drawn for the clip
// menu.
#include <algorithm>
#include <new>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "commands/edit/ClipCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/user/Input.h"
#include "platform/mfc/CmdTarget.h"

void CClipsView::OnRButtonDown(UINT flags, CPoint point) {
    CFenwirthDoc* doc = GetProjectDocument();
    LONG row = -1;
    if (doc && YToRow(point.y, &row, nullptr, nullptr) == S_OK) {
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(row, &folder);
        if (!folder && id >= 0 && doc->GetCurrentTrack() != id) doc->SetCurrentTrack(id, TRUE);
    }
    // The envelope tool sees every right press, active or not, so that it knows whose release follows.
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope);
        envelope && envelope->OnRButtonDown(this, flags, point.x, point.y))
        return;
    if (flags & MK_LBUTTON) m_zoomAxisMode = (m_zoomAxisMode + 1) % 3;
    CView::OnRButtonDown(flags, point);
}

void CClipsView::OnRButtonUp(UINT flags, CPoint point) {
    // The release of a press that opened an envelope's menu was that menu's.
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope);
        envelope && envelope->OnRButtonUp(this, flags, point.x, point.y))
        return;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    if (doc && seq && m_frame && m_frame->GetSetNowOnRightClick() && !TransportRunning() &&
        ::GetCapture() != GetSafeHwnd()) {
        const LONGLONG t = m_host.SnapTime(XToAbsTime(std::max<LONG>(point.x, 0)));
        if (seq->GetNowTime() != t) doc->SetNowTime(CXTime(seq->GetTimeServer(), t));
    }
    CView::OnRButtonUp(flags, point);
}

void CClipsView::OnSplitAtNow() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    if (!doc || !seq || !doc->GetSelection() || doc->IsAuditioning()) return;
    SplitClipsOptions options;
    options.type = 0;
    options.time = seq->GetNowTime();
    options.bothTimes = FALSE;
    options.keepLinked = GetSplitClipsOptions().keepLinked;
    // A command that finds no clip to cut is not kept.
    doc->RunCommand(new (std::nothrow) CCmdSplitClips(options));
}

void CClipsView::OnUpdateSplitAtNow(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    ui->Enable(sel && sel->HasSelectedStreams() && !doc->IsAuditioning());
}

void CClipsView::OnShowTrackEnvelope(UINT id) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrack(doc->GetCurrentTrack()) : nullptr;
    if (!track) return;
    const BOOL volume = id == kCmdVolumeEnvelope;
    if (track->IsAudioTrack())
        GetEnvelopeManager().ShowTrackEnvelopes(doc, track, volume ? PARAM_TYPE_VOLUME : PARAM_TYPE_PAN,
                                                CEnvelopeManager::kAnyNumber, TRUE);
    else
        GetEnvelopeManager().ShowTrackEnvelopes(doc, track, PARAM_TYPE_CONTROLLER, volume ? 7 : 10, TRUE);
    EnvelopeItemDone(track->GetId());
}

void CClipsView::OnUpdateShowTrackEnvelope(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    ui->Enable(doc && doc->GetTrack(doc->GetCurrentTrack()) != nullptr);
}

void CClipsView::OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure) {
    if (!GetEnvelopeManager().MeasureMenuItem(measure)) CView::OnMeasureItem(id, measure);
}

void CClipsView::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (!GetEnvelopeManager().DrawMenuItem(draw)) CView::OnDrawItem(id, draw);
}
