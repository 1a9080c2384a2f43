// The project document's audio and video import commands.
#include <memory>

#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/ImportMidiDlg.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/VideoFileImport.h"
#include "app/documents/VideoProperties.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

// Connects the import menu commands to their work. Video and MIDI commands pass to helper
// functions, while audio import is carried out here: settle the file and options, collect the
// changes in one undo group, then file it or revert it. The update handlers test the document
// state that the commands depend on. Messages go through the application's warning box, or a plain
// message box when there is no application object.
void Warn(const CString& text) {
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBox(text.GetString(), 0);
    else AfxMessageBox(text, MB_ICONEXCLAMATION);
}


}  // namespace

void CFenwirthMFCDoc::OnFileImportAudio() { ImportAudioFromPath(nullptr); }

void CFenwirthMFCDoc::OnUpdateFileImportAudio(CCmdUI* ui) { ui->Enable(m_seq != nullptr); }

void CFenwirthMFCDoc::OnFileImportVideo() { ImportVideoFile(this); }

void CFenwirthMFCDoc::OnUpdateFileImportVideo(CCmdUI* ui) {
    ui->Enable(m_seq && CProjectEngineObjects::EngineDocument(m_seq->GetAudioDocument()) != nullptr);
}

void CFenwirthMFCDoc::OnFileRemoveVideo() {
    CAudDocument* engine = m_seq ? CProjectEngineObjects::EngineDocument(m_seq->GetAudioDocument()) : nullptr;
    // With no current video this passes a negative index; the update handler below disables the
    // command in that case.
    if (engine) RemoveVideoFile(this, nullptr, engine->GetVideoFiles().GetCurrentIndex());
}

void CFenwirthMFCDoc::OnUpdateFileRemoveVideo(CCmdUI* ui) {
    CAudDocument* engine = m_seq ? CProjectEngineObjects::EngineDocument(m_seq->GetAudioDocument()) : nullptr;
    ui->Enable(engine && engine->GetVideoFiles().GetCurrentIndex() >= 0);
}

void CFenwirthMFCDoc::OnFileVideoProperties() {
    int page = 0;
    ShowVideoProperties(this, &page);
}

void CFenwirthMFCDoc::OnFileImportMidi() { PromptImportMidiFile(this); }

void CFenwirthMFCDoc::OnUpdateFileImportMidi(CCmdUI* ui) { ui->Enable(m_seq != nullptr && !m_auditioning); }

// A null or empty path opens the dialog; a given path skips it and imports with bits 0 and the
// default options. FALSE covers a missing sequence, a cancelled dialog and a failed import alike.
BOOL CFenwirthMFCDoc::ImportAudioFromPath(LPCWSTR path) {
    if (!m_seq) return FALSE;
    CString file = path ? path : u"";
    LONG bits = 0;
    BOOL copy = TRUE;
    const BOOL asked = file.IsEmpty();
    CFenwirthApp* app = GetFenwirthApp();
    AudioImportOptions* options = app ? &app->AudioImport() : nullptr;
    IAudConfig* settings = AudConfigOf(m_audio);
    const BOOL chosen = !asked || ShowAudioImportDialog(settings, &file, &bits, &copy, options);
    // Released before the cancel test, so that both ways out give the reference back.
    if (settings) settings->Release();
    if (!chosen) return FALSE;
    // The dialog's copy choice holds for this import; the engine's setting is put back after it.
    CImportCopySetting copying(asked ? m_audio : nullptr, copy);
    auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
    // Falls back to index 0 when there is no current track or its id no longer exists.
    LONG index = m_currentTrack >= 0 && HasTrack(m_currentTrack) ? TrackIdToIndex(m_currentTrack) : 0;
    CXTime now;
    m_seq->GetNowTime(&now);
    CString error, warning;
    const BOOL useTimeStamp = app && app->Options().useBwfTimestamps;
    AudioImportFades fades;
    if (app) {
        fades.fadeInCurve = app->DefaultFades().first;
        fades.fadeOutCurve = app->DefaultFades().second;
        fades.autoCrossfade = app->Options().autoCrossfade;
        fades.crossOutCurve = app->DefaultFades().crossFirst;
        fades.crossInCurve = app->DefaultFades().crossSecond;
    }
    // The tracks the file needs keep their groups over an undo and redo.
    CNewTrackGroups groups(this);
    // The order matters: the groups are recorded before the import can add tracks and again
    // afterwards. The first failure skips the remaining steps.
    if (FAILED(groups.FileBefore(group.get())) ||
        !ImportAudioFile(group.get(), m_seq, this, &index, &now, useTimeStamp, bits, file.GetString(), FALSE, &error,
                         &warning, &fades, options) ||
        FAILED(groups.FileAfterNewTracks(group.get()))) {
        // Takes back whatever steps had already been added, so a failed import leaves no partial
        // result. An error without text is reported only by the return value.
        group->Revert();
        if (!error.IsEmpty()) {
            Warn(error);
        }
        return FALSE;
    }
    if (!FileUndo(std::move(group))) return FALSE;
    SetModifiedFlag(TRUE);
    // A warning belongs to an import that succeeded, so it is shown only after the undo step is
    // filed.
    if (!warning.IsEmpty()) Warn(warning);
    return TRUE;
}
