/*
 * Looks the folder up by id, copies its name and description into two text properties, and fills
 * the member and count labels once the window exists. The constructor and OnInitDialog each search
 * through the document and keep no folder pointer, so a folder that is gone by the time the dialog
 * opens ends it with IDCANCEL.
 */
#include "app/documents/FolderPropsDlg.h"

#include <set>

#include "app/documents/FenwirthDoc.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "platform/user/Dialog.h"

namespace {

// Null for a missing document, project, folder list or id; collection is written on success alone,
// so otherwise the caller's value stays as it was.
CFolderTrack* FindFolder(CFenwirthDoc* document, LONG id, CFolderTrackColl** collection) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(id, &folder))) return nullptr;
    if (collection) *collection = folders;
    return folder;
}

}  // namespace

CFolderTrackPropsDlg::CFolderTrackPropsDlg(CFenwirthDoc* document, LONG folderId, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_document(document), m_folderId(folderId) {
    CFolderTrackColl* folders = nullptr;
    if (CFolderTrack* folder = FindFolder(document, folderId, &folders)) {
        CString name, text;
        // An unnamed folder shows the numbered name it is known by.
        folders->GetFolderName(folderId, &name);
        folder->GetText2(&text);
        m_name.SetText(name);
        m_description.SetText(text);
    }
    BindProperty(kName, &m_name);
    BindProperty(kDescription, &m_description);
}

void CFolderTrackPropsDlg::SetCounts(const int counts[kCounts], const UINT formats[kCounts]) {
    for (int i = 0; i < kCounts; ++i) {
        m_counts[i] = counts[i];
        m_formats[i] = formats[i];
    }
}

BOOL CFolderTrackPropsDlg::OnInitDialog() {
    CFolderTrack* folder = FindFolder(m_document, m_folderId, nullptr);
    if (!folder) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    const BOOL result = CGenDialog::OnInitDialog();
    LONG count = 0;
    folder->CountTracks(&count, nullptr);
    CString text;
    text.Format(u"%d", int(count));
    SetDlgItemText(kMembers, text);
    for (int i = 0; i < kCounts; ++i) {
        // A format id of 0, the default when SetCounts was not called, leaves that label's
        // template text.
        if (!m_formats[i]) continue;
        text.Format(m_formats[i], m_counts[i]);
        SetDlgItemText(kCountLabels[i], text);
    }
    return result;
}
