/*
 * Sets or resets the pictures of tracks as undoable steps and runs the dialog that picks a picture
 * file. A menu command or a caller with a track id ends in RunTrackIconCommand, which settles the
 * targets, lets a new CTrackIconUndoAction make the change and files it for undo only once it has
 * succeeded. The action works on the document's icon manager through two snapshots, one from
 * before the change and one from after, and undo and redo just restore one or the other. An empty
 * path means reset throughout.
 */
#include "app/documents/TrackIconCommands.h"

#include <filesystem>
#include <system_error>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/NativePath.h"

namespace {

constexpr UINT kIconFilter = 18660, kIconNotRead = 18664, kIconExtension = 27756;
constexpr LONG kIconHint = 41;

// The selected tracks, else the current track (never the reserved track).
std::vector<LONG> IconTargets(CFenwirthMFCDoc* doc) {
    // A selection with tracks in it wins outright: if it holds only the reserved track the result
    // is empty, with no fall back to the current track.
    std::vector<LONG> ids, found;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!doc || !doc->GetSeq()) return found;
    if (selection && selection->HasSelectedTracks()) {
        for (LONG id : selection->GetSelectedTracks()) ids.push_back(id);
    } else if (doc->GetCurrentTrack() != -1) {
        ids.push_back(doc->GetCurrentTrack());
    }
    for (LONG id : ids)
        if (id != CSeq::kSystemTrackId && doc->GetTrack(id)) found.push_back(id);
    return found;
}

}  // namespace

CString CTrackIconUndoAction::GetName() {
    CString text;
    // The resource string may hold two parts split by a newline, and the name is the part after
    // the first one: "Long text\nSet Icon" gives "Set Icon". Without a newline the whole string is
    // used.
    text.LoadString(m_path.IsEmpty() ? kResetCommand : kSetCommand);
    const int newline = text.Find(u'\n');
    return newline >= 0 ? text.Mid(newline + 1) : text;
}

BOOL CTrackIconUndoAction::Do(CFenwirthMFCDoc* doc, const std::vector<LONG>& targets, BOOL* failed) {
    return DoChange(doc, targets, [&](CIconManager* library) {
        // A reset counts for each target, so only a picture file can end with a count of 0. With
        // three targets and one refusal the count is 2 and the step stands for the two that took
        // it.
        int changed = 0;
        for (LONG id : targets) {
            if (m_path.IsEmpty()) {
                library->RemoveTrackIcons(id);
                ++changed;
            } else if (library->SetTrackIconFromFile(m_path, id) == S_OK) {
                ++changed;
            }
        }
        return changed;
    }, failed);
}

BOOL CTrackIconUndoAction::DoChange(CFenwirthMFCDoc* doc, const std::vector<LONG>& targets,
                                    const std::function<int(CIconManager*)>& change, BOOL* failed) {
    // *failed separates the two ways to return FALSE: it stays FALSE when a precondition stopped
    // the call before any change, and becomes TRUE when no target took the change.
    if (failed) *failed = FALSE;
    CIconManager* library = doc ? doc->GetIconManager() : nullptr;
    if (m_state != kNew || !library || targets.empty()) return FALSE;
    m_document = doc;
    // Must be captured before the change runs, since both Undo and the failure path below restore
    // from it.
    m_before = library->Capture(targets);
    if (change(library) <= 0) {
        // Nothing taken: no step, no change.
        library->RestoreState(m_before);
        if (failed) *failed = TRUE;
        return FALSE;
    }
    m_after = library->Capture(targets);
    doc->NotifyViews(nullptr, kIconHint, -1);
    doc->SetModifiedFlag(TRUE);
    m_state = kDone;
    return TRUE;
}

// Callers have checked m_document. Stepping either way marks the document modified, as the first
// run did.
void CTrackIconUndoAction::Apply(const CIconManager::State& state) {
    if (CIconManager* library = m_document->GetIconManager()) library->RestoreState(state);
    m_document->NotifyViews(nullptr, kIconHint, -1);
    m_document->SetModifiedFlag(TRUE);
}

BOOL CTrackIconUndoAction::Undo() {
    if (m_state != kDone || !m_document) return FALSE;
    Apply(m_before);
    m_state = kUndone;
    return TRUE;
}

BOOL CTrackIconUndoAction::Redo() {
    if (m_state != kUndone || !m_document) return FALSE;
    // Redo restores the captured result instead of running the change again, so m_path is not used
    // a second time.
    Apply(m_after);
    m_state = kDone;
    return TRUE;
}

CIconManager* CFenwirthMFCDoc::GetIconManager() {
    // Made on first use and owned by the document. If Create gives null, the next call tries
    // again, so callers check the result.
    if (!m_iconManager) m_iconManager.reset(CIconManager::Create());
    return m_iconManager.get();
}

BOOL CFenwirthMFCDoc::RunTrackIconCommand(const CString& path, LONG trackId) {
    std::vector<LONG> targets;
    if (trackId == -1) targets = IconTargets(this);
    else if (trackId != CSeq::kSystemTrackId && GetTrack(trackId)) targets.push_back(trackId);
    if (targets.empty()) return FALSE;
    auto action = std::make_unique<CTrackIconUndoAction>(path);
    BOOL failed = FALSE;
    if (!action->Do(this, targets, &failed)) {
        if (failed) {
            CString text;
            text.LoadString(kIconNotRead);
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        }
        return FALSE;
    }
    // The action has already run here; FileUndo takes over ownership of a finished step.
    return FileUndo(std::move(action));
}

void CFenwirthMFCDoc::OnTrackIcon() { ChooseTrackIcon(-1); }

BOOL CFenwirthMFCDoc::ChooseTrackIcon(LONG trackId) {
    CIconManager* library = GetIconManager();
    std::vector<LONG> targets = trackId == -1 ? IconTargets(this) : std::vector<LONG>{trackId};
    if (!library || targets.empty()) return FALSE;
    // The icons folder is made when missing; without it there is no dialog.
    CString folder = library->GetFolder();
    std::error_code ec;
    const std::string native = TalvoNativePath(folder.GetString());
    if (!native.empty() && !std::filesystem::is_directory(native, ec) && !std::filesystem::create_directories(native, ec))
        return FALSE;
    // With several targets, the first one decides which subfolder the dialog opens in.
    const CString sub = library->GetIconSubfolder(targets.front());
    CString filter, extension;
    filter.LoadString(kIconFilter);
    extension.LoadString(kIconExtension);
    CFileDialogThumbs dialog(TRUE, extension.IsEmpty() ? nullptr : extension.GetString(), nullptr,
                             OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.IsEmpty() ? nullptr : filter.GetString(),
                             AfxGetMainWnd());
    // The dialog structure keeps only a pointer to this text, so the string has to be a named
    // local that outlives DoModal.
    const CString initial = folder + sub;
    dialog.m_ofn.lpstrInitialDir = initial.GetString();
    const HWND focus = ::GetFocus();
    const INT_PTR answer = dialog.DoModal();
    // The window that had the focus may have been destroyed while the dialog ran its message loop,
    // hence the IsWindow test.
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    if (answer != IDOK) return FALSE;
    // The original trackId is passed on, so with -1 the targets are worked out again after the
    // dialog closes.
    if (!RunTrackIconCommand(dialog.GetPathName(), trackId)) return FALSE;
    // A picture chosen shows at once: the track window's icons are switched on.
    CFenwirthApp* app = GetFenwirthApp();
    if (app && !app->Options().tvShowIcons) {
        app->SetIconOption(IconOption::TVShowIcons, TRUE);
        // The views were already told once during the change, but the option was still off then,
        // so they are told again. The option is not part of the undo step: undoing the icon leaves
        // it on.
        NotifyViews(nullptr, kIconHint, trackId);
    }
    return TRUE;
}

void CFenwirthMFCDoc::OnTrackIconReset() { RunTrackIconCommand(CString()); }

void CFenwirthMFCDoc::OnUpdateTrackIcon(CCmdUI* ui) {
    // Uses the same target rule as the commands, so the item is enabled just when they would find
    // a track to act on.
    if (ui) ui->Enable(!IconTargets(this).empty());
}
