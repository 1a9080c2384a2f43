// Video files into and out of the project's video track: the open dialog with its options and
// the chosen file's audio format, the import (the file and, when asked, its audio on new tracks,
// as one undoable step) and the removal, each file change an undo action of its own.
#pragma once

#include <string>

#include "commands/UndoAction.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CAudDocument;
class CFenwirthDoc;
class CUndoComposite;
class CVideoPlayer;

// The hint the views hear when the project's video files change.
constexpr LONG kVideoChangedHint = 15;
// The project's engine document and the program's video player, or null.
CAudDocument* EngineDocumentOf(CFenwirthDoc* doc);
CVideoPlayer* PlayerOf(CFenwirthDoc* doc);

enum : UINT { kImportVideoCommand = 33224, kDocImportVideoCommand = 33134, kRemoveVideoCommand = 33225,
              kImportVideoTitle = 16578, kRemoveVideoName = 16579, kImportVideoFilter = 16874, kImportVideoExtension = 16950,
              kImportVideoTemplate = 552, kReplaceVideoQuestion = 17353, kImportVideoFailed = 17358 };

// The dialog's and the import's choices, kept for the run of the program only.
struct VideoOpenOptions {
    BOOL importAudio = TRUE;
    BOOL multichannel = FALSE;
    BOOL showInformation = TRUE;
    DWORD filterIndex = 0;  // one-based; 0: the first type
    CString folder;         // of the last file chosen; empty: the video user folder
};
VideoOpenOptions& ProgramVideoOpenOptions();

// The open dialog; FALSE when cancelled, else the chosen path and the options it left.
BOOL ShowVideoImportDialog(CString* path);

// The whole import, asking for the file; TRUE when a step joined the undo history.
BOOL ImportVideoFile(CFenwirthDoc* document);
// The same for a path already chosen (the dialog skipped); the options as they stand.
BOOL ImportVideoFileFromPath(CFenwirthDoc* document, const CString& path);
// The file at the index out of the video track as an undoable action, appended to the composite
// or, without one, filed in the document's history. FALSE when there is no such file or the
// removal failed.
BOOL RemoveVideoFile(CFenwirthDoc* document, CUndoComposite* composite, LONG index);

// Adds (direction 0) or removes (1) one file of the video track; its undo does the other.
class CVideoCmdVideoTrackModify final : public CUndoAction {
public:
    CVideoCmdVideoTrackModify(CFenwirthDoc* document, const std::u16string& path, LONG index, int direction)
        : m_document(document), m_path(path), m_index(index), m_direction(direction ? 1 : 0) {}

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;
    // The first run; the result of the change.
    HRESULT Do();
    HRESULT Apply(int direction);

private:
    CFenwirthDoc* m_document;
    std::u16string m_path;
    LONG m_index;
    int m_direction;
};
