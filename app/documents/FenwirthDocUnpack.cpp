// Opening a bundle or an OMF file into a project of its own folder: the unpack dialogs before the
// load, the bundle's audio written into the chosen audio folder after it.
#include <vector>

#include "app/AppOptions.h"
#include "app/FenwirthApp.h"
#include "app/GangedProj.h"
#include "app/UnpackDialogs.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/SeqFileParts.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "projectfiles/Bundle.h"
#include "projectfiles/omf/OmfImport.h"

// Decides, before a project is loaded, whether a bundle or OMF file gets folders of its own, and
// after the load moves a bundle's audio into them. ChooseUnpacking returns FALSE only when a
// dialog is not accepted, which means the open should stop; TRUE also covers ordinary files. Its
// answers wait in members of the document. UnpackBundleAudio then needs the loaded project and the
// audio folder chosen earlier, so it must come second.
BOOL CFenwirthMFCDoc::ChooseUnpacking(LPCWSTR path) {
    CFenwirthApp* app = GetFenwirthApp();
    const BOOL perProject = app && app->Options().allowPerProjectAudio;
    UnpackChoice choice;
    if (perProject && IsBundleFile(path)) {
        if (ChooseBundleUnpack(path, m_showUnpackDialogs, &choice) != IDOK) return FALSE;
        if (choice.ownFolders && !choice.projectFolder.IsEmpty()) {
            m_bundleUnpack = TRUE;
            m_unpackAudio = choice.unpackAudio;
        }
    } else {
        // Also reached by a bundle when per-project audio is off; it is not an OMF file, so it
        // opens like an ordinary project.
        LONG num = 0, den = 0, bits = 0;
        if (!IsOmfFile(path, &num, &den, &bits)) return TRUE;
        if (ChooseOmfUnpack(m_seq, path, num, den, bits, m_showUnpackDialogs, &choice) != IDOK) return FALSE;
        // Kept before the folder test, because the bit depth matters even when the OMF file gets
        // no folder of its own.
        m_omfBitDepth = choice.omfBitDepth;
        if (!perProject || !choice.ownFolders || choice.projectFolder.IsEmpty()) return TRUE;
        m_omfUnpack = TRUE;
        m_unpackAudio = FALSE;
    }
    // Without an unpack the folder members stay untouched.
    if (!m_bundleUnpack && !m_omfUnpack) return TRUE;
    m_projectFolder = choice.projectFolder;
    m_perProjectAudioFolder = choice.audioFolder;
    m_unpackedProjectPath = choice.projectPath;
    m_pendingUnpackValues[0] = choice.ownFolders;
    m_pendingUnpackValues[1] = choice.unpackAudio;
    return TRUE;
}

void CFenwirthMFCDoc::UnpackBundleAudio() {
    CFenwirthApp* app = GetFenwirthApp();
    if (!m_seq || !app) return;
    ISeqFileParts* parts = m_seq->GetServices().fileParts;
    CString text;
    // The new folder must be set before the audio is consolidated, or the files would not be
    // written there.
    if (!m_seq->GetAudioDocument() || FAILED(parts->SetAudioDataFolder(m_seq, m_perProjectAudioFolder))) {
        text.Format(u"The bundle's audio could not be written into %s: the project has no audio engine document. "
                    u"Its clips play from the bundle file.",
                    m_perProjectAudioFolder.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CSeqAudioLink link(m_seq);
    link.ConsolidateExternalAudio(app->Options().exportBwf);
    // A clip whose audio could not be written keeps playing it from the bundle: say so.
    std::vector<CString> files;
    link.CollectAudioFiles(&files, nullptr);
    CString folder = m_perProjectAudioFolder;
    IsExistingFolder(folder);  // without its trailing separator
    for (const CString& file : files) {
        const int n = folder.GetLength();
        // The separator test keeps a sibling folder from passing as the chosen one: for C:\Audio,
        // 8 characters long, C:\Audio2\a.wav has the same first 8 but a 2 at index 8. Case is
        // ignored, as Windows file names do.
        if (file.GetLength() > n && file.Left(n).CompareNoCase(folder) == 0 && (file[n] == u'\\' || file[n] == u'/'))
            continue;
        text.Format(u"Some of the bundle's audio could not be written into %s. Those clips play from the bundle file.",
                    folder.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        // The first file outside the folder is enough, so the user sees one message however many
        // there are.
        return;
    }
}
