// The audition of a command from its options dialog: the trial run is done, the selection's range
// plays once, and the trial is taken back when it ends. While it plays the user's messages are
// handled, so everything that could free what the trial still uses is refused meanwhile: closing
// the project, another command, undo and redo.
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/FenwCommand.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

BOOL CFenwirthDoc::SaveModified() {
    if (m_auditioning) return FALSE;
    return CDocument::SaveModified();
}

BOOL CFenwirthDoc::BeginAudition(CFenwCommand* command, CTransportCommands* transport) {
    if (!command || !transport || !m_seq || !m_selection || m_auditioning || !command->CanAudition()) return FALSE;
    if (transport->IsPlaying() || transport->IsRecording()) return FALSE;
    if (!command->BeginAudition(m_selection.get(), m_selection->GetFrom(), m_selection->GetThru())) return FALSE;
    m_auditioning = TRUE;
    m_auditionCommand = command;
    m_auditionTransport = transport;
    if (transport->Execute(CTransportCommands::kPlaySelection, m_seq)) return TRUE;
    // Nothing plays: the trial goes again at once.
    EndAudition();
    return FALSE;
}

BOOL CFenwirthDoc::EndAudition() {
    if (!m_auditioning) return FALSE;
    if (m_auditionTransport->IsPlaying()) m_auditionTransport->Execute(CTransportCommands::kStop, m_seq);
    const BOOL undone = m_auditionCommand->EndAudition();
    m_auditioning = FALSE;
    m_auditionCommand = nullptr;
    m_auditionTransport = nullptr;
    NotifyViews(nullptr, 1, -1);
    return undone;
}

void CFenwirthDoc::WaitAudition() {
    // A tick keeps the wait going when no input comes, for the transport to see its end.
    const UINT_PTR tick = SetTimer(nullptr, 0, 20, nullptr);
    while (m_auditioning && m_auditionTransport && m_auditionTransport->IsPlaying()) {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            // The program's end waits for the audition's.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (m_auditionTransport) m_auditionTransport->Idle();
    }
    if (tick) KillTimer(nullptr, tick);
}

void CFenwirthDoc::PressAudition(const std::function<std::unique_ptr<CFenwCommand>()>& make,
                                 CTransportCommands* transport) {
    if (m_auditioning) {
        EndAudition();
        return;
    }
    // The trial outlives the wait, in which a second press ends the audition.
    std::unique_ptr<CFenwCommand> trial = make();
    if (trial && BeginAudition(trial.get(), transport)) WaitAudition();
    EndAudition();
}
