// File > Export OMF Interchange.
#include <algorithm>

#include "app/AppText.h"
#include "app/OmfExportDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/OmfExport.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

// Exports the project to a file chosen in a dialog, which is offered a name taken from the
// document's path, and reports a failed export in one message box.
enum : UINT { kOmfCannotWrite = 34991, kOmfCannotRead = 34992 };

CString OmfTitleOf(const CString& path) {
    // ReverseFind gives -1 for a separator that is absent, so the larger index is the last one of
    // either kind.
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    CString name = slash >= 0 ? path.Mid(slash + 1) : path;
    const int dot = name.ReverseFind(u'.');
    // Only the last extension goes: "Song.v2.ext" gives "Song.v2", while ".ext" stays whole
    // because its dot is at 0.
    return dot > 0 ? name.Left(dot) : name;
}

}  // namespace

void CFenwirthMFCDoc::OnUpdateFileExportOmf(CCmdUI* ui) { ui->Enable(m_seq && !m_auditioning ? TRUE : FALSE); }

void CFenwirthMFCDoc::OnFileExportOmf() {
    if (!m_seq || m_auditioning) return;
    const CString initial = GetPathName().IsEmpty() ? CString() : OmfTitleOf(GetPathName());
    // A document without a path passes null, not an empty name.
    COMFExportDlg dialog(this, initial.IsEmpty() ? nullptr : initial.GetString());
    if (dialog.DoModal() != IDOK) return;
    CString failed;
    const LONG code = ExportProjectToOmf(m_seq, dialog.GetPathName().GetString(), dialog, &failed);
    if (code == kOmfWriteOk) return;
    CString message;
    message.Format(LoadAppText(code == kOmfWriteBadMedia ? kOmfCannotRead : kOmfCannotWrite).GetString(),
                   (code == kOmfWriteBadMedia ? dialog.GetPathName() : failed).GetString());
    AfxMessageBox(message.GetString(), MB_ICONEXCLAMATION);
}
