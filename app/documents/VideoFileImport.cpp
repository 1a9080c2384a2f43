/*
 * Puts a video file on the project's video track, or takes one off, as a single step of the undo
 * history. The dialog writes the user's choices into one program-wide options object, which the
 * import reads afterwards. A change of the file list goes through the action's Apply, which
 * detaches the view, edits the list, rebuilds the player and then attaches and cues the view
 * again; undo and redo take the same path. An import gathers the removal of the old file, the new
 * file and its audio tracks in one composite, which joins the history last.
 */
#include "app/documents/VideoFileImport.h"

#include <memory>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/HardwareSwitch.h"
#include "app/ProgramVideo.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/views/VideoView.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/VideoFileList.h"
#include "commands/WaitCursor.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/ResString.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/dshow/ErrorText.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Resource.h"

// A null document, or one without a sequence, gives null, so callers need only test the result.
CAudDocument* EngineDocumentOf(CFenwirthDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? CProjectEngineObjects::EngineDocument(seq->GetAudioDocument()) : nullptr;
}

// A borrowed pointer, reached through the document's audio engine. Without an engine there is no
// player, which Apply turns into E_NOINTERFACE.
CVideoPlayer* PlayerOf(CFenwirthDoc* doc) {
    CAppAudioEngine* audio = doc ? doc->GetAudioEngine() : nullptr;
    return audio ? &audio->Video().Player() : nullptr;
}

namespace {

enum : int { kImportAudioBox = 1745, kMultichannelBox = 1258, kShowInfoBox = 1800, kFormatLine = 1259, kSampleLine = 1260,
             kLengthLine = 1187, kFileNameLabel = 1090 };
enum : UINT { kMonoText = 16800, kStereoText = 16801, kChannelsText = 17801, kFloatText = 17802 };

// A step the history cannot keep is taken back at once.
BOOL FileInHistory(CFenwirthDoc* document, std::unique_ptr<CUndoAction> action) {
    // The history gets a bare pointer and owns the action only once Add has succeeded, which is
    // when release() gives it up. On failure the unique_ptr still owns the action and deletes it
    // after the undo.
    if (!document->GetUndoHistory().Add(action.get())) {
        action->Undo();
        return FALSE;
    }
    action.release();
    return TRUE;
}

void Warn(const CString& text) {
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBox(text.GetString(), 0);
    else AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// The code may be a success, when the file went in but its action could not join the group; the
// message then names no reason. For a failure the DirectShow text follows, or, when there is none,
// the code as eight hex digits, such as 0x80004005.
void WarnImportFailed(HRESULT hr) {
    CString text = LoadResString(kImportVideoFailed);
    if (FAILED(hr)) {
        WCHAR reason[81] = {};
        if (AMGetErrorTextW(hr, reason, 81) > 0) {
            text += u"\n";
            text += reason;
        } else {
            CString code;
            code.Format(u"\n0x%08X", unsigned(hr));
            text += code;
        }
    }
    Warn(text);
}

// The platform's open dialog with the import's options and the chosen file's audio below it.
class CVideoFileOpenDlg final : public CFileDialogEx {
public:
    // m_ofn holds only pointers, so the filter text and the start folder are copied into members
    // that live as long as the dialog.
    CVideoFileOpenDlg(const std::vector<WCHAR>& filter, CWnd* parent)
        : CFileDialogEx(TRUE, nullptr, nullptr,
                        OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY | OFN_SHOWHELP |
                            OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                        nullptr, parent),
          m_filterText(filter) {
        VideoOpenOptions& options = ProgramVideoOpenOptions();
        m_ofn.lpstrFilter = m_filterText.data();
        m_ofn.nFilterIndex = options.filterIndex ? options.filterIndex : 1;
        m_ofn.lpstrTitle = LoadResString(kImportVideoTitle);
        m_ofn.lpstrDefExt = LoadResString(kImportVideoExtension);
        m_ofn.hInstance = AfxGetResourceHandle();
        m_ofn.lpTemplateName = MAKEINTRESOURCEW(kImportVideoTemplate);
        // The folder of the last file chosen in this run goes first; the fallback is the user
        // path, which ImportVideoFileFromPath updates.
        m_folder = options.folder;
        if (m_folder.IsEmpty())
            if (CFenwirthApp* app = GetFenwirthApp()) m_folder = app->GetUserPathCurrent(kVideoFileFolder);
        if (!m_folder.IsEmpty()) m_ofn.lpstrInitialDir = m_folder.GetString();
    }

protected:
    void OnInitDone() override {
        CFileDialogEx::OnInitDone();
        HWND panel = GetSafeHwnd();
        // The template's own texts of the three lines serve as formats, so they must be read
        // before the lines are blanked below. The first is also shown as it stands when no codec
        // name is known.
        for (int i = 0; i < 3; ++i) {
            WCHAR text[128] = {};
            ::GetDlgItemTextW(panel, kLines[i], text, 128);
            m_formats[i] = text;
        }
        ::SetDlgItemTextW(panel, kSampleLine, u"");
        ::SetDlgItemTextW(panel, kLengthLine, u"");
        const VideoOpenOptions& options = ProgramVideoOpenOptions();
        ::EnableWindow(::GetDlgItem(panel, kMultichannelBox), options.importAudio);
        ::CheckDlgButton(panel, kImportAudioBox, options.importAudio ? BST_CHECKED : BST_UNCHECKED);
        ::CheckDlgButton(panel, kMultichannelBox, options.multichannel ? BST_CHECKED : BST_UNCHECKED);
        ::CheckDlgButton(panel, kShowInfoBox, options.showInformation ? BST_CHECKED : BST_UNCHECKED);
        Layout();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam);
        HWND panel = GetSafeHwnd();
        VideoOpenOptions& options = ProgramVideoOpenOptions();
        if (HIWORD(wParam) == BN_CLICKED) {
            // A click on one of the three boxes goes straight into the shared options, so it
            // outlasts a cancelled dialog.
            const BOOL on = ::IsDlgButtonChecked(panel, id) == BST_CHECKED;
            switch (id) {
            case kImportAudioBox:
                options.importAudio = on;
                ::EnableWindow(::GetDlgItem(panel, kMultichannelBox), on);
                return TRUE;
            case kMultichannelBox: options.multichannel = on; return TRUE;
            case kShowInfoBox:
                options.showInformation = on;
                // Switching the box off blanks the lines and forgets the inspected path, so
                // switching it on again inspects the same file anew.
                OnFileNameChange();
                return TRUE;
            default: break;
            }
        }
        return CFileDialogEx::OnCommand(wParam, lParam);
    }
    void OnFileNameChange() override { Inspect(); }
    void OnTypeChange() override { Inspect(); }
    BOOL OnFileNameOK() override {
        VideoOpenOptions& options = ProgramVideoOpenOptions();
        if (HWND common = ::GetParent(GetSafeHwnd())) {
            // The type list's selection, one-based as the dialog's own index.
            const LRESULT type = ::SendMessageW(::GetDlgItem(common, cmb1), CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL counts from zero and is negative without a selection: the first type is
            // stored as 1, and no selection keeps the earlier index.
            if (type >= 0) options.filterIndex = DWORD(type + 1);
        }
        const CString path = AskDialog(CDM_GETFILEPATH);
        const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
        // The last separator of either kind ends the folder: in C:\clips\a.avi it is at 8, which
        // leaves C:\clips. A bare name gives -1 and keeps the earlier folder.
        if (slash > 0) options.folder = path.Left(slash);
        return CFileDialogEx::OnFileNameOK();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CFileDialogEx::WindowProc(message, wParam, lParam);
        // Layout sizes the panel itself and so can cause another WM_SIZE; the nested call asks for
        // the size already set, and the exchange ends there.
        if (message == WM_SIZE) Layout();
        return result;
    }

private:
    static constexpr int kLines[3] = {kFormatLine, kSampleLine, kLengthLine};

    void ShowBlank() {
        HWND panel = GetSafeHwnd();
        ::SetDlgItemTextW(panel, kFormatLine, m_formats[0].GetString());
        ::SetDlgItemTextW(panel, kSampleLine, u"");
        ::SetDlgItemTextW(panel, kLengthLine, u"");
    }

    // The chosen file's audio: its format, rate, depth and channels, and its length; inspected
    // once however often the selection is told again.
    void Inspect() {
        HWND panel = GetSafeHwnd();
        const CString path = AskDialog(CDM_GETFILEPATH);
        if (!ProgramVideoOpenOptions().showInformation || path.IsEmpty() || ::GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) {
            ShowBlank();
            m_inspected.Empty();
            return;
        }
        if (path == m_inspected) return;
        // Remembered before the file is opened, so that one which cannot be described is not tried
        // again at each notice. The early return above also keeps a multichannel choice the user
        // made after the inspection.
        m_inspected = path;
        MediaAudioDescription media;
        if (FAILED(DescribeMediaAudio(path.GetString(), &media)) || media.channels == 0) {
            ShowBlank();
            return;
        }
        VideoOpenOptions& options = ProgramVideoOpenOptions();
        // A newly inspected file overrides the earlier choice: six channels switch it on, mono and
        // stereo switch it off. As this is the shared options object, the import sees the result.
        options.multichannel = media.channels > 2 ? TRUE : FALSE;
        ::CheckDlgButton(panel, kMultichannelBox, options.multichannel ? BST_CHECKED : BST_UNCHECKED);
        ::SetDlgItemTextW(panel, kFormatLine, media.codecName.empty() ? m_formats[0].GetString() : media.codecName.c_str());
        CString channels;
        if (media.channels == 1) channels = LoadResString(kMonoText);
        else if (media.channels == 2) channels = LoadResString(kStereoText);
        else channels.Format(LoadResString(kChannelsText), int(media.channels));
        CString line;
        line.Format(m_formats[1].GetString(), static_cast<unsigned long>(media.sampleRate), unsigned(media.bitsPerSample),
                    channels.GetString());
        ::SetDlgItemTextW(panel, kSampleLine, line.GetString());
        // The length in 100-ns units, as the video track counts it.
        const LONGLONG length = LONGLONG(media.seconds * 10000000.0 + 0.5);
        // Integer arithmetic that drops fractions. For 2.5 seconds at 48000 Hz the length is
        // 25000000 units, which gives 120000 frames, 2 seconds and 50 hundredths (250 modulo 100).
        const unsigned long frames = static_cast<unsigned long>(LONGLONG(media.sampleRate) * length / 10000000);
        const unsigned long seconds = static_cast<unsigned long>(length / 10000000);
        const unsigned long hundredths = static_cast<unsigned long>((length * 100 / 10000000) % 100);
        line.Format(m_formats[2].GetString(), frames, seconds, hundredths);
        ::SetDlgItemTextW(panel, kLengthLine, line.GetString());
    }

    // The panel over the common dialog's client area, its controls moved sideways so that the
    // labels line up with the dialog's own file-name label.
    void Layout() {
        HWND panel = GetSafeHwnd(), common = panel ? ::GetParent(panel) : nullptr;
        if (!common) return;
        RECT client{};
        ::GetClientRect(common, &client);
        RECT own{};
        ::GetWindowRect(panel, &own);
        ::SetWindowPos(panel, nullptr, 0, 0, client.right - client.left, own.bottom - own.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CWnd* box = GetFileNameBox();
        CWnd* label = GetFileNameLabel();
        if (!box || !label) return;
        // GetWindowRect answers in screen coordinates, while SetWindowPos takes a child's place in
        // its parent's; both corners are therefore mapped to the panel.
        const auto leftIn = [&](HWND item) {
            RECT r{};
            ::GetWindowRect(item, &r);
            ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        // The leftmost child with the id 0xFFFF marks the column to line up. The start value
        // doubles as the sign that there is no such child, and then nothing is moved.
        LONG edge = 0x7FFFFFFF;
        for (HWND child = ::GetWindow(panel, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            if (::GetDlgCtrlID(child) == 0xFFFF) edge = std::min(edge, leftIn(child).left);
        if (edge == 0x7FFFFFFF) return;
        // With the dialog's label at 12 and the panel's column at 7, the controls move 5 to the
        // right. The next call finds a difference of 0, so repeated layouts do not add up.
        const LONG by = leftIn(label->GetSafeHwnd()).left - edge;
        if (by == 0) return;
        // All children move by the same amount, which keeps their distances; SWP_NOZORDER leaves
        // the sibling order alone, which this walk depends on.
        for (HWND child = ::GetWindow(panel, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            const RECT r = leftIn(child);
            ::SetWindowPos(child, nullptr, r.left + by, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    std::vector<WCHAR> m_filterText;
    CString m_folder;
    CString m_formats[3];
    CString m_inspected;
};

}  // namespace

// Made at the first call and shared from then on. Callers that change a choice must hold the
// reference, since a change to a copy would not reach the import.
VideoOpenOptions& ProgramVideoOpenOptions() {
    static VideoOpenOptions options;
    return options;
}

BOOL ShowVideoImportDialog(CString* path) {
    if (!path) return FALSE;
    // The filter's parts are separated by '|' in the string table.
    std::u16string text = LoadResString(kImportVideoFilter);
    std::vector<WCHAR> filter(text.begin(), text.end());
    for (WCHAR& c : filter)
        if (c == u'|') c = 0;
    // The common dialog reads zero-terminated parts until it meets an empty one, so the list has
    // to end in two zeros; with a single one it could read past the buffer.
    filter.push_back(0);
    filter.push_back(0);
    CVideoFileOpenDlg dialog(filter, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return FALSE;
    *path = dialog.GetPathName();
    return TRUE;
}

// ---- The undo action -----------------------------------------------------------------------------

CString CVideoCmdVideoTrackModify::GetName() { return LoadResString(m_direction == 0 ? kImportVideoTitle : kRemoveVideoName); }

// Unlike Undo and Redo this passes the HRESULT on, so that the import can show the reason. The
// state moves to done only after a success.
HRESULT CVideoCmdVideoTrackModify::Do() {
    const HRESULT hr = Apply(m_direction);
    if (SUCCEEDED(hr)) m_state = kDone;
    return hr;
}

BOOL CVideoCmdVideoTrackModify::Undo() {
    // 1 - m_direction swaps the two: an import (0) is undone by a removal (1), and a removal (1)
    // by adding the file again from m_path.
    if (FAILED(Apply(1 - m_direction))) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CVideoCmdVideoTrackModify::Redo() {
    if (FAILED(Apply(m_direction))) return FALSE;
    m_state = kDone;
    return TRUE;
}

// Goes by its argument and not by m_direction, since undo passes the opposite direction.
HRESULT CVideoCmdVideoTrackModify::Apply(int direction) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CDocEditPause pause(seq, CDocEditPause::kNotify);
    // A missing sequence ends here too, because the engine document is reached through it; the
    // code below can therefore use seq and m_document untested.
    CAudDocument* engine = EngineDocumentOf(m_document);
    if (!engine) return E_FAIL;
    CVideoFileList& files = engine->GetVideoFiles();
    CVideoView* view = nullptr;
    if (!CVideoView::FindForDocument(m_document, &view)) view = nullptr;
    // The view lets go before the list and the player change. If it cannot, the action stops with
    // the file list untouched.
    if (view) {
        const HRESULT hr = view->DetachVideo();
        if (FAILED(hr)) return hr;
    }
    // What comes back when the graph cannot be rebuilt: the entry that was added goes, the one
    // that was removed returns.
    CVideoFileEntry* added = nullptr;
    std::unique_ptr<CVideoFileEntry> removed;
    if (direction == 0) {
        // Summed before AddFile, so that the new entry's own length is not counted: after files of
        // 10 seconds in all it starts at 100000000 units of 100 ns.
        const int64_t total = files.SumFileLengths(TRUE);
        HRESULT hr = files.AddFile(m_path.c_str(), &added, TRUE);
        if (FAILED(hr)) return hr;
        LONG at = -1;
        // AddFile hands back a pointer while SetStartTime and RemoveAt take an index, so the entry
        // is looked up by address; its path might occur twice.
        for (LONG i = 0; i < files.GetCount(); ++i)
            if (files.GetAt(i) == added) at = i;
        hr = files.SetStartTime(at, total);
        if (FAILED(hr)) {
            files.RemoveAt(at);
            return hr;
        }
    } else {
        // The action's own file, else the current one.
        LONG at = -1;
        // The loop runs on after a match, so of several entries with the same path the last one is
        // taken.
        for (LONG i = 0; i < files.GetCount(); ++i)
            if (files.GetAt(i)->path == m_path) at = i;
        if (at < 0) at = files.GetCurrentIndex();
        if (at < 0 || at >= files.GetCount()) return E_FAIL;
        // A full copy, made before RemoveAt, so that the failure path below can put the entry back
        // with its settings and not just its path.
        removed = std::make_unique<CVideoFileEntry>(*files.GetAt(at));
        files.RemoveAt(at);
    }
    CVideoPlayer* player = PlayerOf(m_document);
    // A missing player counts as a failed rebuild, so the list change is rolled back in that case
    // as well.
    HRESULT hr = player ? player->Rebuild(engine) : E_NOINTERFACE;
    if (FAILED(hr)) {
        if (added) {
            for (LONG i = 0; i < files.GetCount(); ++i)
                if (files.GetAt(i) == added) files.RemoveAt(i);
        } else if (removed) {
            (void)files.AddEntry(std::move(removed), FALSE);
        }
        // The list is as it was before, so the player is built from it once more. The result is
        // dropped because the caller needs the first error.
        if (player) (void)player->Rebuild(engine);
        if (view && files.GetCount() > 0) view->AttachVideo(engine);
        return hr;
    }
    m_document->UpdateAllViews(nullptr, kVideoChangedHint, nullptr);
    // Without a view there is nothing to attach or cue, and the change is complete.
    if (!view) return S_OK;
    if (files.GetCount() == 0) return view->DetachVideo();
    hr = view->AttachVideo(engine);
    if (FAILED(hr)) return hr;
    // The picture is cued at the song's present position, converted from ticks to samples at the
    // engine's rate; without a tempo map it is cued at sample 0. The player cannot be null here,
    // since the rebuild succeeded.
    LONG ticks = 0;
    seq->GetNowTicks(&ticks);
    CTempoMap* tempo = seq->GetTempoMap();
    const LONG samples = tempo ? tempo->TicksToSamples(ticks, engine->GetSampleRate()) : 0;
    player->Stop(engine);
    return player->CueAt(engine, samples);
}

// ---- The commands --------------------------------------------------------------------------------

BOOL RemoveVideoFile(CFenwirthDoc* document, CUndoComposite* composite, LONG index) {
    CAudDocument* engine = EngineDocumentOf(document);
    if (!engine) return FALSE;
    const CVideoFileList& files = engine->GetVideoFiles();
    if (index < 0 || index >= files.GetCount()) return FALSE;
    // The action copies the path, so it does not depend on the entry that Do is about to remove.
    auto action = std::make_unique<CVideoCmdVideoTrackModify>(document, files.GetAt(index)->path, index, 1);
    if (FAILED(action->Do()) || !action->CanUndo()) return FALSE;
    // Inside a composite the caller files the whole and sets the modified flag; filing the action
    // here too would give it two owners. Without a composite both are done below.
    if (composite) return composite->Add(std::move(action));
    if (!FileInHistory(document, std::move(action))) return FALSE;
    document->SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL ImportVideoFile(CFenwirthDoc* document) {
    if (!document || !EngineDocumentOf(document)) return FALSE;
    CString path;
    if (!ShowVideoImportDialog(&path)) return FALSE;
    return ImportVideoFileFromPath(document, path);
}

BOOL ImportVideoFileFromPath(CFenwirthDoc* document, const CString& path) {
    CFenwirthApp* app = GetFenwirthApp();
    if (app && app->HardwareSwitch() && !app->HardwareSwitch()->BoundDocument())
        app->HardwareSwitch()->SetActiveEngineDocument(document);
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CAudDocument* engine = EngineDocumentOf(document);
    if (!seq || !engine || path.IsEmpty()) return FALSE;
    CWaitCursorScope wait;
    auto group = std::make_unique<CUndoComposite>(kImportVideoTitle);
    CVideoFileList& files = engine->GetVideoFiles();
    if (files.GetCount() > 0) {
        // Asked before any file is touched, so that Cancel leaves the video track as it is.
        if (AfxMessageBox(LoadResString(kReplaceVideoQuestion), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return FALSE;
        // The removal goes into the same group as the import, so one undo step covers both. Only
        // the file at the current index is removed.
        if (!RemoveVideoFile(document, group.get(), files.GetCurrentIndex()) && files.GetCount() > 0) {
            group->Revert();
            return FALSE;
        }
    }
    if (app) app->SetUserPathCurrent(kVideoFileFolder, path);
    auto action = std::make_unique<CVideoCmdVideoTrackModify>(document, std::u16string(path.GetString()), 0, 0);
    const HRESULT hr = action->Do();
    // Reverting the group brings back the old file when one was removed above. If Add is what
    // failed, hr is still a success and the warning gives no reason.
    if (FAILED(hr) || !action->CanUndo() || !group->Add(std::move(action))) {
        group->Revert();
        WarnImportFailed(hr);
        return FALSE;
    }
    const VideoOpenOptions& options = ProgramVideoOpenOptions();
    MediaAudioDescription media;
    // A file without sound, or one whose audio cannot be described, is still imported; only the
    // audio part is skipped.
    if (options.importAudio && SUCCEEDED(DescribeMediaAudio(path.GetString(), &media)) && media.channels > 0) {
        // The new file is the last one: its start is where its audio goes.
        int64_t start = 0;
        for (LONG i = 0; i < files.GetCount(); ++i)
            if (files.GetAt(i)->path == std::u16string(path.GetString())) start = files.GetAt(i)->start;
        AudioImportOptions audio;
        if (app) audio = app->AudioImport();
        audio.multichannel = options.multichannel;
        // The track count serves as the index, which is one past the last existing track.
        LONG index = seq->GetTrackCount(FALSE);
        ITimeConvert* conv = seq->GetTimeServer();
        CXTime at(conv, 0);
        // The start is in units of 100 ns and the time wants seconds: 50000000 becomes 5.0, so
        // sound and picture begin together.
        at.InitSeconds(conv, double(start) * 1e-7);
        LONG bits = 0;
        // AudConfigOf hands out a reference that must be released here. Without settings, or when
        // the depth cannot be read, bits stays 0.
        if (IAudConfig* settings = AudConfigOf(document->GetAudioEngine())) {
            if (FAILED(settings->GetImportBitDepth(&bits))) bits = 0;
            settings->Release();
        }
        const BOOL useTimeStamp = app && app->Options().useBwfTimestamps;
        CString error, warning;
        // The steps around the import go into the same group as the video. They are chained, so
        // the closing one runs only when the import before it succeeded.
        CNewTrackGroups groups(document);
        // The picture stands whatever became of its sound.
        if (SUCCEEDED(groups.FileBefore(group.get())) &&
            ImportAudioFile(group.get(), seq, document, &index, &at, useTimeStamp, bits, path.GetString(),
                            options.multichannel ? FALSE : TRUE, &error, &warning, nullptr, &audio))
            (void)groups.FileAfterNewTracks(group.get());
    }
    // Filed last, when the group is complete. If the history does not take it, the whole import is
    // undone, the old file's removal included, and the document is not marked as modified.
    if (!FileInHistory(document, std::move(group))) return FALSE;
    document->SetModifiedFlag(TRUE);
    return TRUE;
}
