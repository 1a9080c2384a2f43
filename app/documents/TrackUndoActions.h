// Small undo actions of the track window that larger operations (inserting, deleting and cloning
// tracks) combine into their groups: a track's input, the current track, a track's place in the
// order and its folder. Each keeps the before and after values it needs; interface thread only.
#pragma once

#include <memory>

#include "commands/UndoAction.h"

class CFenwirthDoc;

// The move action's undo text.
enum : UINT { kMoveTrackName = 16547 };

class CCmdSetTrackSource final : public CUndoAction {
public:
    CCmdSetTrackSource(CFenwirthDoc* document, LONG trackId, LONG newInput, BOOL notify)
        : m_document(document), m_trackId(trackId), m_newInput(newInput), m_notify(notify) {}
    // The first run: the old input remembered, the new one set (even when it is the same).
    BOOL Do();
    BOOL Undo() override;
    BOOL Redo() override;

private:
    BOOL Set(LONG input, LONG state);
    CFenwirthDoc* m_document;
    LONG m_trackId;
    LONG m_oldInput = -1;
    LONG m_newInput;
    BOOL m_notify;
};

// The action after a successful first run; null (nothing changed) when the track is missing.
std::unique_ptr<CUndoAction> CreateSetTrackSourceAction(CFenwirthDoc* document, LONG trackId, LONG newInput, BOOL notify);

class CCmdSetCurTrk final : public CUndoAction {
public:
    // The old current track is the document's at construction.
    CCmdSetCurTrk(CFenwirthDoc* document, LONG newTrack);
    // Makes the track current when the document still has it (quietly: the action's own hint
    // tells the views); ends done whatever happened.
    BOOL Apply(LONG trackId);
    BOOL Undo() override;
    BOOL Redo() override { return Apply(m_newTrack); }
    LONG GetOldTrack() const { return m_oldTrack; }

private:
    CFenwirthDoc* m_document;
    LONG m_oldTrack;
    LONG m_newTrack;
};

class CCmdMoveTrack final : public CUndoAction {
public:
    // Track indexes, and folder ids (-1: none) the track leaves and joins.
    CCmdMoveTrack(CFenwirthDoc* document, LONG from, LONG to, LONG fromFolder, LONG toFolder);
    BOOL Do();
    // The track at index from to index to, out of one folder into the other. FALSE, nothing
    // changed, for an index outside the track list or a folder that is not there.
    BOOL Apply(LONG from, LONG to, LONG fromFolder, LONG toFolder);
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CFenwirthDoc* m_document;
    LONG m_from, m_to, m_fromFolder, m_toFolder;
};
