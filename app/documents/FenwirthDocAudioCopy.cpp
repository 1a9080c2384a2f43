// Copying a project's audio files into a folder of the project's own.
#include <algorithm>
#include <vector>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/Interfaces.h"
#include "foundation/PathUtil.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"

namespace {

constexpr UINT kFolderSuffix = 17516, kNoAudioFiles = 17519, kCreateFolderQuestion = 17544,
               kEmptyFolderQuestion = 17545, kCopiedText = 17517, kCopyingTitle = 17506;

CString Formatted(UINT id, const CString& folder) {
    CString format, text;
    format.LoadString(id);
    text.Format(format.GetString(), folder.GetString());
    return text;
}

bool IsFolder(const CString& path) {
    const DWORD a = GetFileAttributesW(path.GetString());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

// The files (not folders) directly in the folder, as full paths.
std::vector<CString> FilesIn(const CString& folder) {
    std::vector<CString> files;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((WithSeparator(folder) + u"*.*").GetString(), &found);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(WithSeparator(folder) + found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return files;
}

// Paths compared whatever their separators.
bool SameName(const CString& a, const CString& b) {
    CString x = a, y = b;
    x.Replace(u'/', u'\\');
    y.Replace(u'/', u'\\');
    return x.CompareNoCase(y) == 0;
}

bool Among(const std::vector<CString>& names, const CString& name) {
    return std::any_of(names.begin(), names.end(), [&](const CString& n) { return SameName(n, name); });
}

// A name of the folder that neither a chosen name nor a file takes, built on the old file name
// without its extension and anything from its first "(" on.
CString UniqueCopyName(const CString& name, const std::vector<CString>& taken, CAudDocument* audio, LONG* counter) {
    CString result = name;
    for (int guard = 0; guard < 10000 && (Among(taken, result) || Exists(result)); ++guard) {
        CString base = GetFileNamePart(result);
        const int dot = base.ReverseFind(u'.');
        if (dot > 0) base = base.Left(dot);
        const int paren = base.Find(u'(');
        if (paren > 0) base = base.Left(paren);
        base.TrimRight();
        AudioFileNameRequest request;
        request.projectName = base.GetString();
        request.kind = 0;
        const CString folder = GetFolderPart(result);
        request.folder = folder.GetString();
        const std::u16string fresh = MakeAudioFileName(*audio, request, counter);
        if (fresh.empty()) return CString();
        result = fresh.c_str();
    }
    return result;
}

}  // namespace

CString CFenwirthMFCDoc::GetProjectAudioCopyFolder() {
    CAudDocument* audio = m_seq && m_engineDocument ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    if (!audio) return CString();
    CString title = GetTitle();
    const int dot = title.ReverseFind(u'.');
    if (dot > 0) title = title.Left(dot);
    CString suffix;
    suffix.LoadString(kFolderSuffix);
    // The project's own audio folder, else that of the engine that made its document.
    const CString data = audio->GetDataFolderOrEngine();
    if (data.IsEmpty()) return CString();
    return WithSeparator(data) + title + u" " + suffix;
}

void CFenwirthMFCDoc::OnUpdateCopyAudioToProjectFolder(CCmdUI* ui) { ui->Enable(!GetPathName().IsEmpty()); }

void CFenwirthMFCDoc::OnCopyAudioToProjectFolder() {
    CAudDocument* audio = m_seq && m_engineDocument ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    if (!audio) return;
    const CString folder = GetProjectAudioCopyFolder();
    if (folder.IsEmpty()) return;
    std::vector<CString> sources;
    m_seq->CollectAudioFilePaths(&sources, nullptr);
    if (sources.empty()) {
        CString text;
        text.LoadString(kNoAudioFiles);
        AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::vector<CString> present = IsFolder(folder) ? FilesIn(folder) : std::vector<CString>{};
    if (!present.empty()) {
        if (AfxMessageBox(Formatted(kEmptyFolderQuestion, folder), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
        // The project's own audio may lie there already: those files stay, the others go.
        for (const CString& file : present)
            if (!Among(sources, file) && !DeleteFileW(file.GetString())) return;
    } else {
        if (AfxMessageBox(Formatted(kCreateFolderQuestion, folder), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return;
        if (FAILED(CreateFolderPath(folder.GetString(), 0xFFFFFFFF))) return;
    }
    // Each source under its own name in the folder, made unique; one there already stays as it is.
    std::vector<CString> targets;
    LONG counter = 0;
    for (const CString& source : sources) {
        if (SameName(GetFolderPart(source), GetFolderPart(WithSeparator(folder) + u"x"))) {
            targets.push_back(CString());
            continue;
        }
        CString target = UniqueCopyName(WithSeparator(folder) + GetFileNamePart(source), targets, audio, &counter);
        targets.push_back(target);
    }
    CFenwirthApp* app = GetFenwirthApp();
    CString title;
    title.LoadString(kCopyingTitle);
    if (app) app->SetStatusText(u"%s", title.GetString());
    BOOL copied = TRUE;
    for (size_t i = 0; i < sources.size() && copied; ++i)
        if (!targets[i].IsEmpty()) copied = CopyFileW(sources[i].GetString(), targets[i].GetString(), TRUE);
    if (app) app->SetStatusText(nullptr);
    if (copied) AfxMessageBox(Formatted(kCopiedText, folder), MB_OK | MB_ICONINFORMATION);
}
