// Save As: the dialog's name, file type and audio folder, and the copy of the project's audio
// into that folder before the project is written.
#include <vector>

#include "app/AppOptions.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/FileSaveDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/PathUtil.h"
#include "model/Seq.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"

namespace {

// The separator follows the folder's own style: "C:\Audio" and "a.wav" give "C:\Audio\a.wav",
// while a folder that already has a forward slash in it gets one more. An empty folder leaves the
// name alone.
CString JoinPath(const CString& folder, const CString& name) {
    if (folder.IsEmpty()) return name;
    const WCHAR last = folder[folder.GetLength() - 1];
    if (last == u'/' || last == u'\\') return folder + name;
    return folder + (folder.Find(u'/') >= 0 ? u"/" : u"\\") + name;
}

bool Exists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

// A name in the folder no file has yet: "name.wav", then "name (2).wav" and so on.
CString UniqueTarget(const CString& folder, const CString& name) {
    CString target = JoinPath(folder, name);
    const int dot = name.ReverseFind(u'.');
    // The dot must not be the first character, so ".wav" counts as all stem and its second copy
    // becomes ".wav (2)".
    const CString stem = dot > 0 ? name.Left(dot) : name, ext = dot > 0 ? name.Mid(dot) : CString();
    // The last number tried is 9999. After that the name returned may still be taken, and the copy
    // in DoSave then fails rather than overwriting.
    for (int n = 2; Exists(target) && n < 10000; ++n) {
        CString numbered;
        numbered.Format(u"%s (%d)%s", stem.GetString(), n, ext.GetString());
        target = JoinPath(folder, numbered);
    }
    return target;
}

}  // namespace

BOOL CFenwirthMFCDoc::DoSave(LPCWSTR path, BOOL replace) {
    if (path && *path) return CFenwirthDoc::DoSave(path, replace);
    CString name = GetPathName();
    // An untitled document offers its title, cut at the first of these characters: "Mix 3" becomes
    // "Mix" plus the extension. A title that starts with one of them leaves the name empty,
    // without an extension.
    if (name.IsEmpty() && replace) {
        name = GetTitle();
        const int cut = name.FindOneOf(u" #%;/\\");
        if (cut >= 0) name = name.Left(cut);
        if (!name.IsEmpty()) name += LoadAppText(17460);
    }
    CFileSaveDlg dialog(this, name.GetString(), m_seq ? m_seq->GetFileType() : 0);
    if (dialog.DoModal() != IDOK) return FALSE;
    const CString target = dialog.GetPathName();
    const LONG type = CFileSaveDlg::FileTypeOfIndex(dialog.GetTypeIndex());

    // The audio goes first, so the project written names the copies.
    std::vector<CString> oldPaths, newPaths;
    if (m_seq && type == 0 && dialog.GetCopyAudio() && !dialog.GetAudioFolder().IsEmpty()) {
        std::vector<CString> all;
        m_seq->CollectAudioFilePaths(&all, nullptr);
        for (const CString& from : all) {
            bool seen = false;
            // Only files already copied are compared, without regard to case, so a file listed
            // twice is copied once. Files that no longer exist are passed over.
            for (const CString& o : oldPaths) seen = seen || o.CompareNoCase(from) == 0;
            if (seen || !Exists(from)) continue;
            const CString folderOfFile = GetFolderPart(from);
            if (folderOfFile.CompareNoCase(dialog.GetAudioFolder()) == 0) continue;
            const CString to = UniqueTarget(dialog.GetAudioFolder(), GetFileNamePart(from));
            if (!CopyFileW(from.GetString(), to.GetString(), TRUE)) {
                // The project still names its old files here, so deleting the copies made so far
                // undoes everything.
                for (const CString& made : newPaths) DeleteFileW(made.GetString());
                CString text;
                text.Format(u"Could not copy the audio file %s to %s. The project was not saved.", from.GetString(), to.GetString());
                AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
                return FALSE;
            }
            // Both lists grow together and only after a copy succeeded. Equal indexes therefore
            // belong together, and newPaths holds nothing but files this call created, which is
            // why a failure may delete them all.
            oldPaths.push_back(from);
            newPaths.push_back(to);
        }
        if (!oldPaths.empty()) m_seq->ReplaceAudioFilePaths(oldPaths, newPaths);
    }

    BeginWaitCursor();
    // Set only while OnSaveDocument runs; -1 stands for no chosen type at other times.
    m_saveFileType = type;
    const BOOL saved = OnSaveDocument(target.GetString());
    m_saveFileType = -1;
    EndWaitCursor();
    if (!saved) {
        // The project keeps naming its own audio; the copies of this attempt go.
        if (!oldPaths.empty()) m_seq->ReplaceAudioFilePaths(newPaths, oldPaths);
        for (const CString& made : newPaths) DeleteFileW(made.GetString());
        return FALSE;
    }
    if (m_seq) m_seq->SetFileType(type);
    // Without replace the file is written, but the document keeps its own path.
    if (replace) SetPathName(target.GetString());
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetUserPathCurrent(kWrkFolder, target);
    return TRUE;
}
