// Process > Audio > Create Pitch-Editing Region and Remove Pitch-Editing Region. The pitch
// editor is an outside component found by its class: without it no region can be made, and the
// item says so rather than pretending. A region's removal (which only exists where the component
// made one) is one undo step that keeps each plug-in's state for the undo.
#include <memory>

#include "app/documents/FenwirthDoc.h"
#include "commands/undo/TonfixActions.h"
#include "model/TonfixRegion.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kPitchEditorAbsent = 34606, kPitchRegionCreateAbsent = 34607;

// Whether the outside pitch editor is registered (in the registry or in the process).
bool PitchEditorRegistered() {
    IUnknown* factory = nullptr;
    if (FAILED(CoGetClassObject(CLSID_TonfixPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                reinterpret_cast<void**>(&factory))) ||
        !factory)
        return false;
    factory->Release();
    return true;
}

}  // namespace

void CFenwirthMFCDoc::OnProcessCreatePitchRegion() {
    // The regions' creation needs the component's analysis of the selected audio, which only the
    // component gives.
    AfxMessageBox(PitchEditorRegistered() ? kPitchRegionCreateAbsent : kPitchEditorAbsent, MB_ICONINFORMATION);
}

void CFenwirthMFCDoc::OnUpdateProcessCreatePitchRegion(CCmdUI* ui) {
    const EditState state = GetEditState();
    ui->Enable(m_seq && m_selection && !state.playing && !state.recording && m_selection->HasSelectedAudioEvents() &&
                       PitchEditorRegistered()
                   ? TRUE
                   : FALSE);
}

BOOL CFenwirthMFCDoc::RemovePitchRegions() {
    if (!m_seq || !m_selection || m_auditioning || GetEditState().recording) return FALSE;
    std::unique_ptr<CUndoAction> command(CCmdRemoveTonfixRegion::Create(m_selection.get()));
    if (!command) return FALSE;
    if (!FileUndo(std::move(command))) return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::OnProcessRemovePitchRegion() { RemovePitchRegions(); }

void CFenwirthMFCDoc::OnUpdateProcessRemovePitchRegion(CCmdUI* ui) {
    const EditState state = GetEditState();
    ui->Enable(m_seq && m_selection && !m_auditioning && !state.playing && !state.recording &&
                       CCmdRemoveTonfixRegion::CanRemove(m_selection.get())
                   ? TRUE
                   : FALSE);
}
