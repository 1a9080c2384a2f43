// Files dropped from the desktop on the track window's panes: audio files become clips from the
// drop's row and time on, as one undo step; one MIDI or project file is pasted there.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "audio/engine/Interfaces.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/Paste.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/MediaExtensions.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/OleDragDrop.h"
#include "platform/user/Window.h"

namespace {

enum : UINT {
    kTrackDropMixedText = 16597,
    kTrackDropNoMemoryText = 17146,
    kTrackDropUndoName = 16541,
    kTrackDropNoEngineText = 16886
};
enum : LONG { kTrackDropHintImport = 32 };

// The text from the last "." of the file name on, empty without one.
std::u16string TrackDropExtension(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    return path.substr(dot);
}

void TrackDropWarn(UINT textId) { AfxMessageBox(textId, MB_ICONEXCLAMATION); }

// Lets the drop block go on every way out.
struct TrackDropFinish {
    HDROP drop;
    ~TrackDropFinish() { DragFinish(drop); }
};

}  // namespace

void CTrackViewFrame::DropFiles(HANDLE handle, HWND from) {
    const HDROP drop = static_cast<HDROP>(handle);
    TrackDropFinish finish{drop};
    CFenwirthDoc* doc = GetProjectDocument();
    auto* clips = dynamic_cast<CClipsView*>(GetClipsView());
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!doc || !seq || !clips || !clips->GetSafeHwnd()) return;
    CFenwirthApp* app = GetFenwirthApp();
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    const BOOL playing = transport && transport->IsPlaying();

    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    std::vector<std::u16string> paths;
    for (UINT i = 0; i < count; ++i) {
        std::u16string path(DragQueryFileW(drop, i, nullptr, 0), u'\0');
        if (path.empty()) continue;
        std::vector<WCHAR> buffer(path.size() + 1);
        DragQueryFileW(drop, i, buffer.data(), UINT(buffer.size()));
        paths.emplace_back(buffer.data());
    }
    BOOL useTimeStamp = app && app->Options().useBwfTimestamps;
    if (GetKeyState(VK_SHIFT) < 0) useTimeStamp = !useTimeStamp;

    std::vector<std::u16string> audio, other;
    for (const std::u16string& p : paths)
        (IsImportableAudioExtension(TrackDropExtension(p).c_str()) ? audio : other).push_back(p);
    if (other.size() > 1 || (!other.empty() && !audio.empty())) {
        TrackDropWarn(kTrackDropMixedText);
        return;
    }
    if (audio.empty() && other.empty()) return;

    // The drop point: its time on the clip pane's axis (left of it: time 0), snapped, and the
    // track index of the row under it.
    POINT at = {};
    DragQueryPoint(drop, &at);
    ::ClientToScreen(from, &at);
    clips->ScreenToClient(&at);
    const LONGLONG time = clips->GetToolHost()->SnapTime(clips->XToAbsTime(std::max<LONG>(0, at.x)));
    const LONG rows = clips->GetRowCount();
    LONG row = 0;
    if (clips->YToRow(at.y, &row, nullptr, nullptr) != S_OK) row = rows;
    row = std::clamp<LONG>(row, 0, rows);
    LONG index = row;
    if (CFolderTrackColl* folders = seq->GetFolders(); folders && row < rows) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (SUCCEEDED(folders->GetFolderIdAt(row, &id, &isFolder))) {
            CFolderTrack* folder = nullptr;
            LONG first = -1, firstIndex = -1;
            if (!isFolder)
                index = doc->HasTrack(id) ? doc->TrackIdToIndex(id) : rows;
            else if (SUCCEEDED(folders->GetFolderById(id, &folder)) && folder &&
                     folder->GetFirstTrack(&first, &firstIndex) == S_OK && doc->HasTrack(first))
                index = doc->TrackIdToIndex(first);
            else
                index = rows;
        }
    }

    if (!audio.empty()) {
        std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kTrackDropUndoName));
        if (!group) {
            TrackDropWarn(kTrackDropNoMemoryText);
            return;
        }
        CXTime dropTime = CXTime::FromFixedTicks(seq->GetTimeServer(), time);
        AudioImportFades fades;
        if (app) {
            fades.fadeInCurve = app->DefaultFades().first;
            fades.fadeOutCurve = app->DefaultFades().second;
            fades.autoCrossfade = app->Options().autoCrossfade;
            fades.crossOutCurve = app->DefaultFades().crossFirst;
            fades.crossInCurve = app->DefaultFades().crossSecond;
        }
        // The tracks the files need keep their groups over an undo and redo.
        CNewTrackGroups groups(doc);
        if (FAILED(groups.FileBefore(group.get()))) {
            group->Revert();
            TrackDropWarn(kTrackDropNoMemoryText);
            return;
        }
        BOOL imported = TRUE;
        CString error, warning;
        for (const std::u16string& path : audio) {
            doc->NotifyViews(clips, kTrackDropHintImport, playing);
            IAudConfig* config = AudConfigOf(doc->GetAudioEngine());
            if (!config) {
                // No engine open (or none with settings) to import into: the user hears why the
                // drop brought nothing in.
                error = LoadAppText(kTrackDropNoEngineText);
                imported = FALSE;
                break;
            }
            LONG bits = 0;
            if (FAILED(config->GetImportBitDepth(&bits))) bits = 0;
            config->Release();
            // The import pauses the engines around its step itself.
            if (!ImportAudioFile(group.get(), seq, doc, &index, &dropTime, useTimeStamp, bits, path.c_str(), FALSE,
                                 &error, &warning, &fades, app ? &app->AudioImport() : nullptr)) {
                imported = FALSE;
                break;
            }
        }
        if (imported && FAILED(groups.FileAfterNewTracks(group.get()))) imported = FALSE;
        if (imported && doc->GetUndoHistory().Add(group.get())) {
            group.release();
            doc->SetModifiedFlag(TRUE);
            if (!warning.IsEmpty()) AfxMessageBox(warning, MB_ICONEXCLAMATION);
            return;
        }
        // Every clip this drop brought in goes out again.
        group->Revert();
        if (!error.IsEmpty()) AfxMessageBox(error, MB_ICONEXCLAMATION);
        return;
    }

    // One MIDI, project or bundle file: read as a project and pasted at the drop point. (The
    // document has no bundle insertion; a bundle is read as a project file, as when that fails.)
    const std::u16string& path = other.front();
    if (playing) transport->Execute(CTransportCommands::kStop, seq);
    std::vector<BYTE> bytes;
    {
        CFile file;
        if (file.Open(path.c_str(), CFile::modeRead)) {
            const ULONGLONG length = file.GetLength();
            if (length > 0 && length < 0x10000000) {
                bytes.resize(size_t(length));
                if (file.Read(bytes.data(), UINT(length)) != length) bytes.clear();
            }
            file.Close();
        }
    }
    CClipboardHolder dropped;
    CMemFile memory(bytes.data(), UINT(bytes.size()));
    if (!bytes.empty() && dropped.Unpackage(&memory, seq->GetServices()) && dropped.GetProject()) {
        PasteOptions options;
        options.pasteTime = time;
        // Past the last track: a new track.
        options.startTrackId = index < doc->GetTrackCount(FALSE) ? doc->TrackIndexToId(index) : -1;
        options.tempos = options.meters = options.markers = FALSE;
        options.otherProject = TRUE;
        // Pasted from a holder of its own: what the user copied stays on the clipboard.
        CClipboardHolder& holder = GetClipboardHolder();
        holder.Swap(dropped);
        doc->RunPaste(options);
        holder.Swap(dropped);
    }
    if (playing) transport->Execute(CTransportCommands::kPlay, seq);
}
