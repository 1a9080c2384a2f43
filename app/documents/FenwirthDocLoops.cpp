// Convert to Loop Clips: every selected clip that does not loop yet becomes a loop clip at the
// beats and tempo its audio spans, all of them in one undo step.
#include <cmath>
#include <memory>
#include <new>

#include "app/documents/FenwirthDoc.h"
#include "commands/edit/LoopRemix.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kConvertToLoopsName = 27916;
constexpr UINT kLoopBeatsOutOfRange = 17572;
constexpr UINT kLoopTempoOutOfRange = 17573;
constexpr DWORD kMinLoopBeats = 1, kMaxLoopBeats = 256;

BOOL ConvertibleClip(const CTrkEvtSelection& selection, CStream* s) {
    return s && s->GetEventCount() > 0 && selection.IsStreamSelected(s) && !TonfixRegionOf(s) ? TRUE : FALSE;
}

}  // namespace

BOOL CFenwirthMFCDoc::ConvertSelectedToLoopClips() {
    if (!m_seq || !m_selection || m_auditioning || GetEditState().recording) return FALSE;
    RemoveTonfixFromSelection(m_selection.get());
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kConvertToLoopsName));
    if (!group) return FALSE;
    CStream* last = nullptr;
    for (CStream* s : m_selection->GetSelectedStreams()) {
        if (!ConvertibleClip(*m_selection, s)) continue;
        last = s;
        // A clip that loops already has nothing to convert; filing it would be an empty step.
        if (s->GetPatternValue() != 0) continue;
        DWORD beats = 0;
        double tempo = 0.0;
        s->GetLoopBeatsAndTempo(&beats, &tempo, 0);
        CString text, format;
        if (beats < kMinLoopBeats || beats > kMaxLoopBeats) {
            format.LoadString(kLoopBeatsOutOfRange);
            text.Format(format.GetString(), beats, int(kMinLoopBeats), int(kMaxLoopBeats));
        } else if (!(tempo >= 8.0 && tempo < 1000.0)) {
            format.LoadString(kLoopTempoOutOfRange);
            text.Format(format.GetString(), tempo);
        }
        if (!text.IsEmpty()) {
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        // Looping first, at the clip's span in the project's time; then the tempo the audio spans
        // its beats at, when that differs.
        LoopRemixParams p;
        p.looping = TRUE;
        p.tempo = tempo;
        BOOL done = group->Add(std::unique_ptr<CUndoAction>(CCmdLoopRemix::Run(m_selection.get(), s, kSetLooping, p)));
        const CStreamLoopRemix* loop = done ? s->FindLoopRemix() : nullptr;
        if (done && loop && std::fabs(loop->GetSourceTempo() - tempo) > 1e-9)
            done = group->Add(std::unique_ptr<CUndoAction>(CCmdLoopRemix::Run(m_selection.get(), s, kSetLoopTempo, p)));
        if (!done) {
            group->Revert();
            return FALSE;
        }
    }
    const BOOL changed = group->IsEmpty() ? FALSE : TRUE;
    CUndoAction* filed = group.get();
    if (changed && !FileUndo(std::move(group))) return FALSE;
    if (!m_selection->IsEmpty()) m_selection->Clear();
    if (last) m_selection->SelectStream(last);
    NotifySelectionChanged(nullptr);
    if (changed) {
        NotifyActionHints(filed);
        SetModifiedFlag(TRUE);
    }
    return changed;
}

void CFenwirthMFCDoc::OnConvertToLoopClips() { ConvertSelectedToLoopClips(); }

void CFenwirthMFCDoc::OnUpdateConvertToLoopClips(CCmdUI* ui) {
    const EditState state = m_seq && m_selection ? GetEditState() : EditState{};
    BOOL some = FALSE;
    if (m_seq && m_selection && !m_auditioning && !state.recording && !state.unflaggedClip)
        for (CStream* s : m_selection->GetSelectedStreams())
            if (ConvertibleClip(*m_selection, s) && !s->IsWindowEmpty()) some = TRUE;
    ui->Enable(some);
}
