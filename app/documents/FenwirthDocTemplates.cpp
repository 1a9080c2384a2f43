// New projects from template files: opening a template into a document as an untitled project,
// and the extension rule that names template and project files.
#include "app/documents/FenwirthDoc.h"

#include <algorithm>
#include <ctime>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/documents/FileProblems.h"
#include "foundation/ModuleVersion.h"
#include "model/Seq.h"
#include "model/SeqBagSet.h"
#include "platform/mfc/String.h"
#include "platform/win/File.h"

namespace {

// The program's file kinds, by the string ids of their extensions.
constexpr UINT kKindExtensions[] = {17460, 17457, 17458, 16714, 16533, 18061, 18062, 18063,
                                    17459, 16435, 16715, 17556, 27731};
constexpr UINT kDefaultTemplateName = 17465;   // in the template folder
constexpr UINT kProgramTemplateName = 16717;   // beside the program
constexpr UINT kCopyrightFormat = 16711;        // takes the year; the user's name follows
constexpr int kAuthor = 3, kCopyright = 4;      // places in the project's file information

// Takes whichever separator comes later, as a path may mix both; -1 when there is none.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/')); }

bool FileExists(LPCWSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// A known extension is exchanged for ext when strip is set; otherwise the path comes back
// unchanged, even if its extension differs from ext. An unknown one counts as part of the name:
// "song.v2" with ".x" becomes "song.v2.x".
CString ReplaceProjectExtension(const CString& path, LPCWSTR ext, BOOL strip) {
    const int dot = path.ReverseFind(u'.');
    // A dot in a folder name is no extension: in "C:\my.songs\take" the dot is at 5 and the last
    // separator at 11, so ext is appended.
    if (dot > LastSeparator(path)) {
        const CString own = path.Mid(dot);
        for (UINT id : kKindExtensions) {
            const CString kind = LoadAppText(id);
            if (kind.IsEmpty() || own.CompareNoCase(kind) != 0) continue;
            return strip ? path.Left(dot) + ext : path;
        }
    }
    return path + ext;
}

void CFenwirthMFCDoc::RestartFileStats() {
    if (!m_seq) return;
    // Removed first, so that the update below does not carry on the old record.
    if (CSeqBagSet* bags = m_seq->GetBagSet()) bags->Remove(u"FILESTATS", TRUE);
    UpdateFileStats(m_seq, &m_statsStamp, FALSE, FALSE);
}

BOOL CFenwirthMFCDoc::OpenFromTemplate(LPCWSTR path) {
    const CString p = path ? path : u"";
    const int separator = LastSeparator(p);
    // A missing file that bears the name of one of the two standard templates is no error: an
    // empty project takes its place and m_templateUnread stays FALSE.
    if (!FileExists(p) && separator >= 0) {
        const CString name = p.Mid(separator + 1);
        m_templateUnread = FALSE;
        for (UINT id : {kProgramTemplateName, kDefaultTemplateName}) {
            const CString builtIn = LoadAppText(id);
            if (!builtIn.IsEmpty() && name.CompareNoCase(builtIn) == 0) return OnNewDocument() && InitEmptyProject();
        }
    }
    // Raised only around the load, so later openings are not taken for templates.
    m_openingTemplate = TRUE;
    const BOOL opened = OnOpenDocument(p);
    m_openingTemplate = FALSE;
    m_templateUnread = !opened;
    // A template that can't be opened still yields an empty project; m_templateUnread is what
    // tells the caller's side of the failure.
    if (!opened) return OnNewDocument() && InitEmptyProject();
    StampFileInfo();
    if (!IsDocumentReady()) SetDocumentReady(TRUE);
    // Comes last, so that the stamping does not leave the new project marked as changed.
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CFenwirthMFCDoc::StampFileVersion() {
    CString version;
    if (m_seq && GetModuleVersionString(nullptr, u"FileVersion", &version)) m_seq->SetSavedByVersion(version.GetString());
}

void StampFileInfo(CSeq* project, BOOL doubleByteUI) {
    if (!project) return;
    // A reference into the project: a name read from the registry below becomes the project's
    // author.
    CString& user = project->m_info[kAuthor];
    if (user.IsEmpty()) {
        CAppRegKey key(nullptr, FALSE);
        key.ReadString(u"User Name", u"", &user);
    }
    CString version;
    if (GetModuleVersionString(nullptr, u"FileVersion", &version)) project->SetSavedByVersion(version.GetString());
    CString& copyright = project->m_info[kCopyright];
    if (doubleByteUI || !copyright.IsEmpty() || user.IsEmpty()) return;
    int year = 1998;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900, so 100 gives 2000. If the clock can't be read, 1998 stands.
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local)) year = local.tm_year + 1900;
    copyright.Format(LoadAppText(kCopyrightFormat).GetString(), year);
    copyright += user;
}

void CFenwirthMFCDoc::StampFileInfo() {
    // Without an application object the user interface counts as not double-byte.
    const CFenwirthApp* app = GetFenwirthApp();
    ::StampFileInfo(m_seq, app ? app->m_dbcs : FALSE);
}
