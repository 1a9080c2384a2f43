// The project document's clip edits of the Edit menu and the clip menu: Apply Trimming, the mute
// of the selected clips and the mute of their selected time range, and Selection Fade.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "app/AppOptions.h"
#include "app/FenwirthApp.h"
#include "app/documents/EditCommandDlgs.h"
#include "audio/engine/AudDocument.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"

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

// Runs the clip edits behind the Edit and clip menus, each of which refuses to start without a
// sequence and a selection or while auditioning. Trimming is handed to RunCommand, while the two
// mutes and the fade collect their actions in one CUndoComposite, so a single undo covers the
// whole selection. That group has to be filed with FileUndo before NotifyActionHints and the
// modified flag. An action that can't be added reverts the group and nothing is filed. Trimming
// and the fade also call RemoveTonfixFromSelection before they touch the clips.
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
    // Each clip flips from its own state instead of taking one common value: with one clip muted
    // and one not, the two swap.
    for (CStream* s : m_selection->GetSelectedStreams()) {
        if (CTrack::IsClipContainerEnvelope(s) || !m_selection->IsStreamSelected(s)) continue;
        IClip* clip = nullptr;
        if (FAILED(s->GetClip(&clip)) || !clip) continue;
        const BOOL muted = clip->TestFlags(1);
        // GetClip handed out a reference, and only the flag was needed from it; the action below
        // is made from the stream.
        clip->Release();
        if (!group->Add(std::unique_ptr<CUndoAction>(CCmdClipMute::Create(s, !muted)))) {
            group->Revert();
            return FALSE;
        }
    }
    // A selection of envelopes or of streams without a clip ends here, so no empty step reaches
    // the undo history.
    if (group->IsEmpty()) return FALSE;
    // The move leaves the unique_ptr empty, so the raw pointer is taken first. It is used only
    // once FileUndo has accepted the group.
    CUndoAction* filed = group.get();
    if (!FileUndo(std::move(group))) return FALSE;
    // The clips' rows show the mute as they will after an undo and a redo.
    NotifyActionHints(filed);
    SetModifiedFlag(TRUE);
    return TRUE;
}

// Works like ToggleSelectedClipMute, but the action gets the selection's time range, and only
// streams that have selected ranges overlapping it take part.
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
        // Touching edges don't count as overlap: for a selection from 960 to 1920, a window ending
        // at 960 or starting at 1920 is skipped.
        if (thru <= ws || from >= we) continue;
        // The full from and thru are passed, not cut to the stream's window.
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
    // Same conditions as the guard in ToggleSelectedClipMute, so keep the two in step.
    ui->Enable(m_seq && m_selection && !m_auditioning && m_selection->GetEntryCount() > 0);
}

void CFenwirthMFCDoc::OnUpdateClipMuteByTime(CCmdUI* ui) {
    ui->Enable(m_seq && m_selection && !m_auditioning && m_selection->HasSelectedEvents());
}

void CFenwirthMFCDoc::OnEditSelectionFade() {
    if (!m_seq || !m_selection || m_auditioning) return;
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    SelectionFadeSettings& settings = app->SelectionFade();
    // The high bit of GetAsyncKeyState tells that the key is down now; the low bit must be masked
    // out.
    const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    // With shiftToShow on and Shift up, the dialog is passed over and the stored settings are
    // applied at once.
    if (!settings.shiftToShow || shift) {
        // The dialog works directly on the application's settings, so Cancel has to put this copy
        // back. Saving and fading happen only after OK.
        const SelectionFadeSettings kept = settings;
        CSelectionFadeDlg dialog(&settings);
        if (dialog.DoModal() != IDOK) {
            settings = kept;
            return;
        }
        app->SaveSelectionFadeSettings();
    }
    FadeSelectedClips(settings);
}

void CFenwirthMFCDoc::OnUpdateEditSelectionFade(CCmdUI* ui) { UpdateByRule(ui, EditRule::Fade); }

// Works in two passes: it first collects the clips that qualify with their present fades, then
// builds the actions. The count is needed for the step's name, and an empty list returns before a
// group is made.
BOOL CFenwirthMFCDoc::FadeSelectedClips(const SelectionFadeSettings& settings) {
    if (!m_seq || !m_selection || m_auditioning) return FALSE;
    CAudDocument* engine = m_seq->GetAudioDocument() ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    // Fade lengths are counted in samples, so without an engine document to give a sample rate
    // nothing can be converted and the edit is refused.
    const LONG rate = engine ? LONG(engine->GetSampleRate()) : 0;
    if (rate < 1) return FALSE;
    // The product is formed in 64 bits: 50 ms at 44100 gives 2205 samples, but 50000 ms would
    // already pass the 32-bit limit before the division.
    const LONG fadeIn = LONG(LONGLONG(settings.fadeInMs) * rate / 1000);
    const LONG fadeOut = LONG(LONGLONG(settings.fadeOutMs) * rate / 1000);
    const BOOL times = settings.alterExistingTimes, curves = settings.alterExistingCurves;
    RemoveTonfixFromSelection(m_selection.get());

    struct Target {
        CStream* stream;
        LONG length, in, out, curveIn, curveOut;
    };
    std::vector<Target> targets;
    for (LONG i = 0, n = m_seq->GetTrackCount(FALSE); i < n; ++i) {
        const LONG id = m_seq->TrackIndexToId(i);
        // Negative ids and the system track become null here and fall out at the next test.
        CTrack* track = id < 0 || id == CSeq::kSystemTrackId ? nullptr : GetTrack(id);
        if (!track || !m_selection->IsTrackInSelection(id) || !track->IsAudioTrack() || track->IsInputFromSynth())
            continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* s = track->GetClipAt(c);
            if (!s || s->GetStreamKind() != 1 || !m_selection->IsStreamSelected(s)) continue;
            IClip* clip = nullptr;
            if (FAILED(s->GetClip(&clip)) || !clip) continue;
            Target t{s, 0, 0, 0, 1, 1};
            const BOOL read = SUCCEEDED(clip->GetFadeLengths(&t.in, &t.out)) &&
                              SUCCEEDED(clip->GetFadeCurves(&t.curveIn, &t.curveOut));
            if (auto* plain = dynamic_cast<CClip*>(clip)) {
                LONG start = 0, end = 0;
                plain->GetSampleRange(&start, &end);
                // A reversed range counts as length 0, which keeps the limits further down from
                // going negative.
                t.length = std::max<LONG>(0, end - start);
            }
            clip->Release();
            if (!read) continue;
            // Without either overwrite a clip already faded at both ends is left as it is.
            if (!times && !curves && t.in > 0 && t.out > 0) continue;
            targets.push_back(t);
        }
    }
    if (targets.empty()) return FALSE;

    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kSelectionFadeName));
    if (!group) return FALSE;
    CString name;
    // The constant is a format string that takes the clip count, so the name given at construction
    // is replaced.
    name.Format(kSelectionFadeName, int(targets.size()));
    group->SetName(name);
    for (const Target& t : targets) {
        // An end without a fade gets the new length even when existing times are to be kept: with
        // t.in 0 and t.out 300, only the fade-in changes.
        LONG in = times || t.in == 0 ? fadeIn : t.in;
        LONG out = times || t.out == 0 ? fadeOut : t.out;
        const LONG curveIn = curves ? settings.fadeInCurve : t.curveIn;
        const LONG curveOut = curves ? settings.fadeOutCurve : t.curveOut;
        in = std::min(in, t.length);
        // The fade-in has priority and the fade-out gets what is left, so the two never overlap:
        // in a clip of 1000 samples, 800 in and 500 out become 800 and 200.
        out = std::min(out, t.length - in);
        BOOL ok = group->Add(std::unique_ptr<CUndoAction>(CCmdFadeStream::Create(this, t.stream, in, out)));
        // The curve action is added only when a curve really changes; the length action is added
        // for every target.
        if (ok && (curveIn != t.curveIn || curveOut != t.curveOut))
            ok = group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(this, t.stream, curveIn, curveOut)));
        if (!ok) {
            group->Revert();
            return FALSE;
        }
    }
    CUndoAction* filed = group.get();
    if (!FileUndo(std::move(group))) return FALSE;
    NotifyActionHints(filed);
    SetModifiedFlag(TRUE);
    return TRUE;
}
