// The project document's clip edits of the Edit menu and the clip menu: Apply Trimming, the mute
// of the selected clips and the mute of their selected time range.
#include <memory>
#include <new>

#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/undo/TonfixActions.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"

void CFenwirthMFCDoc::OnEditApplyTrimming() {
    if (!m_seq || !m_selection || m_auditioning) return;
    RemoveTonfixFromSelection(m_selection.get());
    RunCommand(new (std::nothrow) CCmdApplyTrimming);
}

void CFenwirthMFCDoc::OnUpdateEditApplyTrimming(CCmdUI* ui) { UpdateByRule(ui, EditRule::Trim); }

BOOL CFenwirthMFCDoc::ToggleSelectedClipMute() {
    if (!m_seq || !m_selection || m_auditioning || m_selection->GetEntryCount() == 0) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kClipMuteName));
    if (!group) return FALSE;
    for (CStream* s : m_selection->GetSelectedStreams()) {
        if (CTrack::IsClipContainerEnvelope(s) || !m_selection->IsStreamSelected(s)) continue;
        IClip* clip = nullptr;
        if (FAILED(s->GetClip(&clip)) || !clip) continue;
        const BOOL muted = clip->TestFlags(1);
        clip->Release();
        if (!group->Add(std::unique_ptr<CUndoAction>(CCmdClipMute::Create(s, !muted)))) {
            group->Revert();
            return FALSE;
        }
    }
    if (group->IsEmpty()) return FALSE;
    CUndoAction* filed = group.get();
    if (!FileUndo(std::move(group))) return FALSE;
    // The clips' rows show the mute as they will after an undo and a redo.
    NotifyActionHints(filed);
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CFenwirthMFCDoc::ToggleSelectedClipMuteByTime() {
    if (!m_seq || !m_selection || m_auditioning || m_selection->GetEntryCount() == 0) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kClipMuteName));
    if (!group) return FALSE;
    const LONGLONG from = m_selection->GetFrom(), thru = m_selection->GetThru();
    for (CStream* s : m_selection->GetSelectedStreams()) {
        if (CTrack::IsClipContainerEnvelope(s) || s->GetStreamKind() == 2) continue;
        CEvtSel* entry = m_selection->GetEventSel(s);
        if (!entry || !entry->HasRanges()) continue;
        LONGLONG ws = 0, we = 0;
        GetStreamWindow(s, &ws, &we);
        if (thru <= ws || from >= we) continue;
        if (!group->Add(std::unique_ptr<CUndoAction>(CCmdClipMuteByTime::Create(this, s, from, thru, 2)))) {
            group->Revert();
            return FALSE;
        }
    }
    if (group->IsEmpty()) return FALSE;
    CUndoAction* filed = group.get();
    if (!FileUndo(std::move(group))) return FALSE;
    // The clips' rows show the mute as they will after an undo and a redo.
    NotifyActionHints(filed);
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::OnClipMuteToggle() { ToggleSelectedClipMute(); }

void CFenwirthMFCDoc::OnClipMuteByTime() { ToggleSelectedClipMuteByTime(); }

void CFenwirthMFCDoc::OnUpdateClipMuteToggle(CCmdUI* ui) {
    ui->Enable(m_seq && m_selection && !m_auditioning && m_selection->GetEntryCount() > 0);
}

void CFenwirthMFCDoc::OnUpdateClipMuteByTime(CCmdUI* ui) {
    ui->Enable(m_seq && m_selection && !m_auditioning && m_selection->HasSelectedEvents());
}
