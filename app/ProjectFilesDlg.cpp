/*
 * Lists the audio files a project uses, with folder, bit depth, size and status, in a modal
 * dialog. OnInitDialog takes the paths from the project and the folders and bit depths from its
 * engine document. ListProjectFiles asks the disk about each path and makes a row of it, and Sort
 * fills the list control from m_rows. A click on a column heading comes back through OnNotify to
 * Sort, which reorders m_rows and fills the control again. Column widths outlive the dialog in
 * g_widths, so they are read back before it closes.
 */
#include "app/ProjectFilesDlg.h"

#include <algorithm>

#include "app/AudioEngineOpen.h"
#include "app/AppText.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Interfaces.h"
#include "audio/files/WaveFormat.h"
#include "model/Seq.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"

namespace {

constexpr int kList = 2122, kGlobalFolder = 2121, kProjectFolder = 1019, kTotal = 2123, kBitPair = 2126, kProjectPath = 1020;

// Gives -1 when the path has no separator of either kind; ListProjectFiles then takes the whole
// path as the name and leaves the folder empty.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/')); }

// A folder without its closing separator, for comparing.
CString Bare(CString folder) {
    // Stopping at one character keeps a lone separator, so "\" stays as it is while "D:\Takes\\"
    // becomes "D:\Takes".
    while (folder.GetLength() > 1 && (folder[folder.GetLength() - 1] == u'\\' || folder[folder.GetLength() - 1] == u'/'))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// Compares the text without case and does not ask the disk. An empty folder matches nothing, not
// even another empty one.
bool SameFolder(const CString& a, const CString& b) { return !a.IsEmpty() && Bare(a).CompareNoCase(Bare(b)) == 0; }

// Remembered for the run.
int g_widths[5] = {-1, -1, -1, -1, -1};

}  // namespace

std::vector<ProjectFileRow> ListProjectFiles(const std::vector<CString>& paths, const CString& globalFolder,
                                             const CString& projectFolder, int listBits, ULONGLONG* totalBytes) {
    std::vector<ProjectFileRow> rows;
    // When the project folder is empty or is the global folder itself, no row is marked as in the
    // project folder; files there count as global.
    const bool ownFolder = !SameFolder(globalFolder, projectFolder) && !projectFolder.IsEmpty();
    ULONGLONG total = 0;
    for (const CString& path : paths) {
        ProjectFileRow row;
        const int cut = LastSeparator(path);
        row.name = cut >= 0 ? path.Mid(cut + 1) : path;
        row.folder = cut >= 0 ? path.Left(cut) : CString();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data)) {
            // Provisional: the folder comparison below keeps this status or changes it.
            row.status = kFileInGlobalFolder;
            // The high half is widened before the shift, so sizes from 4 GB up survive: high 1 and
            // low 0 give 4294967296.
            row.bytes = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        } else {
            // Read at once, before another call can replace the error code.
            const DWORD error = GetLastError();
            row.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kFileMissing : kFileUnreadable;
        }
        if (row.status != kFileMissing) {
            if (ownFolder && SameFolder(row.folder, projectFolder)) row.status = kFileInProjectFolder;
            else if (row.status == kFileInGlobalFolder && !SameFolder(row.folder, globalFolder)) row.status = kFileElsewhere;
            // A positive listBits is shown for each file present, which spares opening it; with 0
            // the depth comes from the file's own header.
            if (listBits > 0) {
                row.bits.Format(u"%d", listBits);
            } else {
                WaveFileInfo info;
                if (SUCCEEDED(ParseWaveFile(path.GetString(), 0, &info)) && info.Format()->wBitsPerSample > 0)
                    row.bits.Format(u"%d", int(info.Format()->wBitsPerSample));
                else
                    row.bits = u"??";
            }
            // Rounds up: 1 byte shows as 1, 1024 as 1 and 1025 as 2. The total adds the exact
            // bytes instead.
            row.kilobytes = (row.bytes + 1023) / 1024;
            total += row.bytes;
        }
        rows.push_back(row);
    }
    if (totalBytes) *totalBytes = total;
    return rows;
}

CProjectFilesDlg::CProjectFilesDlg(CFenwirthDoc* document, CWnd* parent) : CDialog(kProjectFilesTemplate, parent), m_document(document) {}

BOOL CProjectFilesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    BeginWaitCursor();
    HWND list = ::GetDlgItem(m_hWnd, kList);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // Only the first showing in a run works the widths out. With a client width of 576 and a
    // scroll bar of 16, w is 35 and the columns get 210, 210, 70, 70 and 70.
    if (g_widths[0] < 0) {
        RECT r{};
        ::GetClientRect(list, &r);
        const int w = ((list ? r.right - r.left : 566) - ::GetSystemMetrics(SM_CXVSCROLL)) / 16;
        const int widths[5] = {6 * w, 6 * w, 2 * w, 2 * w, 2 * w};
        std::copy(widths, widths + 5, g_widths);
    }
    const UINT heads[5] = {17495, 17496, 17955, 17498, 17497};
    for (int c = 0; c < 5; ++c) {
        const CString head = LoadAppText(heads[c]);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        col.fmt = c == 3 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        col.cx = g_widths[c];
        col.iSubItem = c;
        col.pszText = const_cast<LPWSTR>(head.GetString());
        ::SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    }
    CSeq* project = m_document ? m_document->GetSeq() : nullptr;
    CAudDocument* audio = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    // Without a project or an engine document the dialog still opens, with headings but no rows.
    // The wait cursor has to be ended on this path too.
    if (!project || !audio) {
        EndWaitCursor();
        return TRUE;
    }
    CString path = m_document->GetPathName();
    if (path.IsEmpty()) path = m_document->GetTitle() + u" " + LoadAppText(17507);
    WCHAR global[MAX_PATH] = {};
    if (IAudConfig* config = AudConfigOf(m_document->GetAudioEngine())) {
        // A failed call may leave anything in the buffer, so it is made an empty string again.
        if (FAILED(config->GetDataDir(global, MAX_PATH))) global[0] = 0;
        config->Release();
    }
    const CString projectFolder(audio->GetDataFolder());
    // Equal minimum and full depths mean one depth serves for all files; 0 makes ListProjectFiles
    // read each header.
    const int listBits = audio->GetMinBitDepth() == audio->GetBitDepth() ? int(audio->GetBitDepth()) : 0;
    std::vector<CString> paths;
    project->CollectAudioFilePaths(&paths, nullptr);
    ULONGLONG total = 0;
    m_rows = ListProjectFiles(paths, CString(global), projectFolder, listBits, &total);
    Sort(-1);
    CString text;
    ::SetDlgItemTextW(m_hWnd, kProjectPath, path.Left(260).GetString());
    ::SetDlgItemTextW(m_hWnd, kGlobalFolder, global);
    ::SetDlgItemTextW(m_hWnd, kProjectFolder, projectFolder.Left(260).GetString());
    // Bytes to megabytes: 3145728 shows as 3.
    text.Format(LoadAppText(17500).GetString(), double(total) * (1.0 / 1048576.0));
    ::SetDlgItemTextW(m_hWnd, kTotal, text.GetString());
    text.Format(u"%d/%d", int(audio->GetMinBitDepth()), int(audio->GetBitDepth()));
    ::SetDlgItemTextW(m_hWnd, kBitPair, text.GetString());
    EndWaitCursor();
    return TRUE;
}

// Column -1 shows the rows as they are; a column sorts them the current way and turns it round.
void CProjectFilesDlg::Sort(int column) {
    if (column >= 0) {
        const int direction = m_direction;
        // Stable, so rows that tie keep their earlier order: sorting by name and then by folder
        // leaves the names ordered within each folder.
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const ProjectFileRow& a, const ProjectFileRow& b) {
            int c = 0;
            switch (column) {
            case 0: c = a.name.CompareNoCase(b.name); break;
            case 1: c = a.folder.CompareNoCase(b.folder); break;
            case 2: c = a.bits.CompareNoCase(b.bits); break;
            // Compared rather than subtracted, as an unsigned 64-bit difference would not fit the
            // int result.
            case 3: c = a.bytes < b.bytes ? -1 : a.bytes > b.bytes ? 1 : 0; break;
            default: c = a.status - b.status; break;
            }
            return c * direction < 0;
        });
        // One direction serves all columns, so a click on a different column also runs opposite to
        // the last sort.
        m_direction = -m_direction;
    }
    HWND list = ::GetDlgItem(m_hWnd, kList);
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const ProjectFileRow& row = m_rows[i];
        LVITEMW lv{};
        lv.mask = LVIF_TEXT;
        lv.iItem = int(i);
        lv.pszText = const_cast<LPWSTR>(row.name.GetString());
        // The control answers with the index it gave the row, and the other cells are set by that
        // index.
        const int at = int(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv)));
        static const UINT kStatusText[5] = {17505, 17501, 17502, 17503, 17504};
        const CString status = LoadAppText(kStatusText[row.status >= 0 && row.status < 5 ? row.status : 0]);
        CString size;
        if (row.status != kFileMissing) size.Format(LoadAppText(17499).GetString(), unsigned(row.kilobytes));
        const CString* cells[4] = {&row.folder, &row.bits, &size, &status};
        // Column 0 was filled by the insert, so cell c goes to column c + 1.
        for (int c = 0; c < 4; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c + 1;
            sub.pszText = const_cast<LPWSTR>(cells[c]->GetString());
            ::SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
        }
    }
}

BOOL CProjectFilesDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == UINT_PTR(kList) && hdr->code == LVN_COLUMNCLICK) {
        // The cast holds only for this notification, whose iSubItem is the clicked column.
        Sort(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        if (pResult) *pResult = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

// Must run while the list window still exists, so both closing handlers call it before the base
// class; without a list the old widths stay.
void CProjectFilesDlg::KeepWidths() {
    HWND list = ::GetDlgItem(m_hWnd, kList);
    for (int c = 0; c < 5 && list; ++c) g_widths[c] = int(::SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
}

void CProjectFilesDlg::OnOK() {
    KeepWidths();
    CDialog::OnOK();
}

void CProjectFilesDlg::OnCancel() {
    KeepWidths();
    CDialog::OnCancel();
}

void ShowProjectFilesDialog(CFenwirthDoc* document) {
    CProjectFilesDlg dialog(document, AfxGetMainWnd());
    dialog.DoModal();
}
