// The tracks a step made, kept out of their project while the step is undone, so that its redo
// puts the same tracks back: later steps (a delete of one, undone and redone) hold the tracks
// themselves, not their ids.
#pragma once

#include "platform/win/Types.h"

class CSeq;
class CTrack;
struct IEditDocument;

class CTrackKeeper {
public:
    // The kept tracks go into a scratch project the keeper makes when it first needs one.
    explicit CTrackKeeper(CSeq* project) : m_project(project) {}
    ~CTrackKeeper();
    CTrackKeeper(const CTrackKeeper&) = delete;
    CTrackKeeper& operator=(const CTrackKeeper&) = delete;

    // Makes the scratch project now (FALSE without memory for it).
    BOOL Ready();
    // The track of the id out of the project into the keeper, the views told it leaves.
    HRESULT TakeOut(LONG id, IEditDocument* document);
    // The kept track of the id back in the project (at the end of its tracks); null when the
    // keeper holds none of that id.
    CTrack* PutBack(LONG id);

private:
    CSeq* m_project;
    CSeq* m_scratch = nullptr;
};
