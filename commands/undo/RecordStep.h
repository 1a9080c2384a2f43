// One undo step of new tracks and new clips: they are made in an undo record's scratch project and
// come into the project together when the step is done. Undo takes the same objects out again and
// redo brings them back, so a redone step is the step that was done, settings and all.
#pragma once

#include <memory>

#include "commands/UndoAction.h"

class CDuperSwapper;
class CSeq;
class CStream;
class CTrack;
struct IEditDocument;

class CRecordStep final : public CUndoAction {
public:
    // Null when no record can be made. document: the pause and the notices of the swaps (may be
    // null).
    static std::unique_ptr<CRecordStep> Create(CSeq* project, IEditDocument* document);
    ~CRecordStep() override;

    // Where new clips of the project's track go before the step is done: its copy in the
    // scratch project; null when the project has no such track.
    CTrack* GetTrackCopy(LONG trackId);
    // The copy, on its track's copy, of a clip of the project that the step changes (its edits
    // come into the project with the step); null when it cannot be made.
    CStream* GetClipCopy(CStream* clip);
    // A clip made on a track copy comes onto the project's track with the step.
    BOOL AddClip(CStream* clip);
    // A new track of the scratch project (output -1: an audio track) that comes in at the display
    // index with the step; null when it cannot be made.
    CTrack* CreateTrack(LONG id, LONG index, LONG output);

    // Brings everything in; FALSE, the project as it was, when it cannot.
    BOOL Do();
    BOOL Undo() override;
    BOOL Redo() override;

private:
    explicit CRecordStep(CDuperSwapper* record) : m_record(record) {}
    BOOL Swap(LONG from, LONG to);

    CDuperSwapper* m_record;
};
