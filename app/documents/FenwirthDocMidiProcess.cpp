// The Process menu's MIDI effects: the effect chosen is set up in its dialog, auditioned from
// there, and OK applies it to the selection as one undo step.
#include <memory>
#include <new>

#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/MidiFilterCommand.h"
#include "app/views/plugins/PlugInDlg.h"
#include "app/views/strips/PlugInMenus.h"
#include "audio/engine/EngineError.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/engine/MfxInterfaces.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Dialog.h"

namespace {
// The views build their plug-in menus again: the lists changed.
constexpr LONG kMidiPlugInsListedHint = 0x1C;

const CPlugIn* OfflineMidiEffect(UINT id) {
    const CPlugIn* record = PlugInManager(PlugInKind::Midi).GetPlugInByCommand(id);
    return record && !record->excluded && record->processingListed && IsEqualGUID(record->kind, kPlugInKindMfx)
               ? record
               : nullptr;
}
}  // namespace

void CFenwirthMFCDoc::OnProcessMidiPlugIn(UINT id) {
    if (!m_seq || !m_selection || m_auditioning) return;
    const CPlugIn* record = OfflineMidiEffect(id);
    if (!record) return;
    const CString name = record->listedName.IsEmpty() ? record->name : record->listedName;
    IMfxEventFilter* effect = nullptr;
    const HRESULT hr = CoCreateInstance(record->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter,
                                        reinterpret_cast<void**>(&effect));
    if (FAILED(hr) || !effect) {
        if (effect) effect->Release();
        SetLastEngineErrorWord(FAILED(hr) ? hr : E_NOINTERFACE);
        // The user may keep an effect that cannot be made out of the lists from now on.
        if (OfferToExcludePlugIn(record->clsid, name.GetString())) NotifyViews(nullptr, kMidiPlugInsListedHint, -1);
        return;
    }
    auto command = std::unique_ptr<CCmdMidiFilter>(new (std::nothrow) CCmdMidiFilter(effect, record->clsid, id));
    effect->Release();
    if (!command || !command->Connect(m_selection.get())) return;
    CPlugInDlg dialog(m_seq, record->clsid, command->GetEffect(), name);
    // An effect without pages of its own still shows its presets, its audition and OK.
    dialog.ShowWithoutPages();
    CFenwirthApp* app = GetFenwirthApp();
    if (CTransportCommands* transport = app ? app->TransportCommands() : nullptr) {
        CCmdMidiFilter* trial = command.get();
        dialog.m_transportBusy = [transport] { return transport->IsPlaying() || transport->IsRecording(); };
        dialog.m_audition = [this, transport, trial] {
            // The command itself is tried and taken back, so OK can still run it for real.
            if (IsAuditioning()) {
                EndAudition();
                return;
            }
            if (BeginAudition(trial, transport)) WaitAudition();
            EndAudition();
        };
    }
    if (dialog.DoModal() != IDOK) return;
    // OK applies the effect: the command runs while the effect is still connected.
    CCmdMidiFilter* run = command.release();
    if (RunCommand(run)) {
        SetModifiedFlag(TRUE);
        run->Disconnect();
    }
}

void CFenwirthMFCDoc::OnUpdateProcessMidiPlugIn(CCmdUI* ui) {
    // A generator needs only selected tracks; an effect over events finds none and does nothing.
    ui->Enable(m_seq && m_selection && !m_auditioning && OfflineMidiEffect(ui->m_nID) &&
                       m_selection->HasSelectedTracksOrStreams()
                   ? TRUE
                   : FALSE);
}
