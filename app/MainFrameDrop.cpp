// Files dropped on the main window (outside the panes that take files themselves).
#include "app/MainFrameDrop.h"

#include <string>
#include <vector>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/TrackTemplateDlgs.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/views/clips/ClipsView.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "platform/user/OleDragDrop.h"

namespace {

// A drop runs in two stages. While the drag is over the frame, OnDragEnter reads the file list
// once and keeps its verdict in m_acceptable, which OnDragOver repeats until the drag leaves or
// drops. OnDrop then posts a fresh copy of the list to the frame, and OpenDroppedFiles opens or
// merges the files one by one. Both stages sort files through ClassifyDroppedFile, and whoever
// holds a list last must release it with DragFinish.
constexpr UINT kDropTracksExtension = 18362;
// Longest names the drag's test and the open look at; longer ones are left out.
constexpr size_t kDragNameLimit = 519, kOpenNameLimit = 259;

// An empty tail is refused, since every path ends with one. For "a.mid" and ".MID" the last four
// characters are compared without regard to case, and match.
bool DropEndsWithNoCase(const CString& path, const CString& tail) {
    return !tail.IsEmpty() && path.GetLength() >= tail.GetLength() &&
           path.Right(tail.GetLength()).CompareNoCase(tail) == 0;
}

std::vector<std::u16string> DropListPaths(HDROP drop, size_t limit) {
    std::vector<std::u16string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length less the terminator, hence the extra
        // element below. At a limit of 259, a name of 259 characters gets a buffer of 260, and one
        // of 260 is skipped. The list itself stays the caller's to release.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0 || length > limit) continue;
        std::vector<WCHAR> buffer(length + 1);
        DragQueryFileW(drop, i, buffer.data(), UINT(buffer.size()));
        paths.emplace_back(buffer.data());
    }
    return paths;
}

CFenwirthMFCDoc* DropActiveProject(CMainFrame* frame) {
    CDocument* active = frame ? frame->GetActiveDocument() : nullptr;
    // IsKindOf must come before the static_cast, which checks nothing itself.
    return active && active->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc)) ? static_cast<CFenwirthMFCDoc*>(active) : nullptr;
}

}  // namespace

DroppedFileKind ClassifyDroppedFile(LPCWSTR path) {
    if (!path) return DroppedFileKind::Other;
    const CString p(path);
    // The program's project files, bundles, older song files and Standard MIDI Files.
    for (const char16_t* extension : {u".tvp", u".FWB", u".WRK", u".MID", u".MFF", u".KAR", u".BUN"})
        if (DropEndsWithNoCase(p, extension)) return DroppedFileKind::Project;
    // Tested after the fixed extensions, so a name that matched both would count as a project.
    const CString tracks = LoadAppText(kDropTracksExtension);
    if (DropEndsWithNoCase(p, tracks)) return DroppedFileKind::Tracks;
    return DroppedFileKind::Other;
}

DROPEFFECT CMainFrameDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD, CPoint) {
    m_acceptable = FALSE;
    // Only the frame's own window qualifies; a drag reported for another window is refused.
    if (!data || !m_frame || !wnd || wnd->GetSafeHwnd() != m_frame->GetSafeHwnd()) return DROPEFFECT_NONE;
    // Clips dragged out of a clips pane are not files to open, whatever else they carry.
    if (data->IsDataAvailable(CClipsView::GetClipDragFormat())) return DROPEFFECT_NONE;
    HGLOBAL block = data->GetGlobalData(CF_HDROP);
    if (!block) return DROPEFFECT_NONE;
    const BOOL projectActive = DropActiveProject(m_frame) != nullptr;
    for (const std::u16string& path : DropListPaths(static_cast<HDROP>(block), kDragNameLimit)) {
        const DroppedFileKind kind = ClassifyDroppedFile(path.c_str());
        // One fitting file accepts the whole list. A project file fits at any time, a tracks file
        // only while no project is active.
        if (kind == DroppedFileKind::Project || (kind == DroppedFileKind::Tracks && !projectActive)) {
            m_acceptable = TRUE;
            break;
        }
    }
    DragFinish(static_cast<HDROP>(block));
    return m_acceptable ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DROPEFFECT CMainFrameDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) {
    return m_acceptable ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CMainFrameDropTarget::OnDragLeave(CWnd*) { m_acceptable = FALSE; }

BOOL CMainFrameDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) {
    m_acceptable = FALSE;
    HGLOBAL block = data && m_frame ? data->GetGlobalData(CF_HDROP) : nullptr;
    if (!block) return FALSE;
    // Posted: the drag's source has its answer before the files open (an open may ask questions).
    if (!::PostMessageW(m_frame->GetSafeHwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
        DragFinish(static_cast<HDROP>(block));
        return FALSE;
    }
    return TRUE;
}

void CMainFrame::OpenDroppedFiles(HANDLE handle) {
    const HDROP drop = static_cast<HDROP>(handle);
    const std::vector<std::u16string> paths = DropListPaths(drop, kOpenNameLimit);
    // The paths are copies by now, so the list can go before any file opens; drop must not be used
    // after this.
    DragFinish(drop);
    CFenwirthApp* app = GetFenwirthApp();
    for (const std::u16string& path : paths) {
        switch (ClassifyDroppedFile(path.c_str())) {
            case DroppedFileKind::Project:
                // As File > Open: the open reports its own failures; the other files still come.
                if (app) app->OpenDocumentFile(path.c_str());
                break;
            case DroppedFileKind::Tracks: {
                // Looked up again for each file, because a file opened earlier in the same drop
                // may have changed the active document.
                CFenwirthMFCDoc* project = DropActiveProject(this);
                const BOOL made = project == nullptr;
                if (made) {
                    CFenwirthDocTemplate* t = app ? app->GetProjectTemplate() : nullptr;
                    // A null path asks the template for a new, untitled document. One of the wrong
                    // class is closed again and project stays null.
                    CDocument* fresh = t ? t->OpenDocumentFile(nullptr) : nullptr;
                    if (fresh && fresh->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) project = static_cast<CFenwirthMFCDoc*>(fresh);
                    else if (fresh) fresh->OnCloseDocument();
                }
                if (!project) break;
                // The track count goes in as the position: with 5 tracks MergeFile gets 5, with
                // none 0. A result of 0 is success. The break leaves the switch only, so the next
                // file still gets its turn.
                if (project->MergeFile(project->GetTrackCount(FALSE), path.c_str()) == 0) break;
                SayTracksNotAdded(path.c_str());
                // A project made only to take these tracks goes again.
                if (made) {
                    project->SetModifiedFlag(FALSE);
                    project->OnCloseDocument();
                }
                break;
            }
            case DroppedFileKind::Other:
                break;
        }
    }
}
