// Track folders as undo steps: a folder made at a place of the display order, a new track order
// (plain or of tracks and folders together), and tracks moved from one folder to another. Moving
// the chosen tracks into a folder and taking them out of one are each filed as one group of these.
// Interface thread only.
#pragma once

#include <set>
#include <vector>

#include "commands/UndoAction.h"
#include "platform/mfc/String.h"

class CSeq;
class CUndoComposite;
class CUndoHistory;
struct IEditDocument;

enum : UINT { kCmdTrackOrder = 32932, kTakeOutOfFolderName = 17886, kMoveToFolderName = 17887, kInsertFolderName = 17888 };

class CCmdInsertFolder final : public CUndoAction {
public:
    CCmdInsertFolder(CSeq* project, IEditDocument* document, LONG position);
    // The first run; the folder gets a new id.
    BOOL Run() { return Redo(); }
    LONG GetFolderId() const { return m_folderId; }
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CSeq* m_project;
    IEditDocument* m_document;
    LONG m_folderId = -1;
    LONG m_position;
    CString m_name, m_text2;
};

class CCmdTrackOrder final : public CUndoAction {
public:
    CCmdTrackOrder(CSeq* project, IEditDocument* document, std::vector<LONG> oldOrder, std::vector<LONG> newOrder,
                   BOOL combined, BOOL refreshFolders);
    BOOL Run() { return Apply(m_new); }
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override { return Apply(m_new); }

private:
    BOOL Apply(const std::vector<LONG>& order);
    CSeq* m_project;
    IEditDocument* m_document;
    std::vector<LONG> m_old, m_new;
    BOOL m_combined, m_refresh;
};

class CCmdMoveToFromFolder final : public CUndoAction {
public:
    // -1 for no folder at either end.
    CCmdMoveToFromFolder(CSeq* project, IEditDocument* document, std::set<LONG> tracks, LONG from, LONG to);
    BOOL Run();
    BOOL Undo() override;
    BOOL Redo() override;

private:
    BOOL Move(LONG from, LONG to);
    CSeq* m_project;
    IEditDocument* m_document;
    std::set<LONG> m_tracks;
    LONG m_from, m_to;
};

// The chosen tracks (the current track and the selected ones) that are in no folder yet, in
// track order, into the folder (-1: a new one made where the current track, or with several the
// first of them, stands), just below its first shown track. With a group given the steps go into
// it and the caller files it; else they are filed as one step. E_FAIL, nothing changed and
// nothing filed, when no track can move (a new folder made for them goes again) or a step fails.
HRESULT MoveTracksToFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG folderId,
                           const std::set<LONG>& chosen, LONG currentTrack, CUndoComposite* group = nullptr,
                           LONG* madeFolder = nullptr);
// The chosen members of the folder out of it, just above the folder in their order inside it;
// filed as one step. E_FAIL when none of its members is chosen; an unknown folder's own error.
HRESULT TakeTracksOutOfFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG folderId,
                              const std::set<LONG>& chosen);

enum : UINT { kInsertFolderGroupName = 18493, kDeleteFolderName = 18495 };

// A folder taken away, its tracks left in the project outside any folder; undo makes it again
// under its id, name and text at its row, with the members it had that still exist.
class CCmdDeleteFolder final : public CUndoAction {
public:
    CCmdDeleteFolder(CSeq* project, IEditDocument* document, LONG folderId);
    // The first run; FALSE with the project unchanged when the folder cannot be read or removed.
    BOOL Do();
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CSeq* m_project;
    IEditDocument* m_document;
    LONG m_folderId;
    LONG m_row = -1;
    std::set<LONG> m_members;
    CString m_name, m_text2;
};

// A folder made at a row position (at most the row count), or one deleted, each as one step of
// the history. FALSE, nothing changed or filed, when it cannot be done or kept.
BOOL InsertTrackFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG row, LONG* madeFolder);
BOOL DeleteTrackFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG folderId);
