// Copies of tracks as one undo step: every source copied as many times as asked, the copies of
// each repetition in source order, placed from a track index on (they join the folder of the
// track they land in front of). The copies take the clips (independent or linked to the
// source's), the properties and the effects as chosen.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CSeq;
class CUndoComposite;
class CUndoHistory;
struct IEditDocument;

enum : UINT { kCmdCloneTracks = 32929 };

// What a clone copies: no clips, clips linked to the source's (sharing their events), or
// independent copies.
enum ECloneClips : int { kCloneNoClips = 0, kCloneLinkedClips = 1, kCloneClipCopies = 2 };

// What the copies take from the layers above this one, as steps of the clone's group: the copy's
// routing made like its source's (its main output to where the source's plays and, with sends, a
// send like each of the source's), its automation groups kept through undo and redo, and its
// source's track icons. A failure ends the clone.
struct ICloneRouting {
    virtual HRESULT CopyRouting(LONG copy, LONG source, BOOL sends, CUndoComposite* group) = 0;
    // Steps filed before the copies are made and after their routing: undone, the copies' automation
    // groups are written down before they leave; redone, the groups are made again under their ids
    // before the copies come back, so that the redone clone saves as the clone did.
    virtual HRESULT FileGroupsBefore(CUndoComposite* group) = 0;
    virtual HRESULT FileGroupsAfter(const std::vector<LONG>& copies, CUndoComposite* group) = 0;
    // With the properties: each copy takes its source's track icons (copies[i] those of
    // sources[i]), as a step of the group.
    virtual HRESULT FileCopiedIcons(const std::vector<LONG>& copies, const std::vector<LONG>& sources,
                                    CUndoComposite* group) = 0;

protected:
    ~ICloneRouting() = default;
};

struct CloneRequest {
    LONG position = 0;  // 0-based track index the copies go in front of (the track count: the end)
    std::vector<LONG> sources;
    int clips = kCloneClipCopies;
    BOOL properties = TRUE;
    BOOL effects = TRUE;
    BOOL sends = TRUE;
    LONG repetitions = 1;
    ICloneRouting* routing = nullptr;  // none: the copies play where new tracks do
};

// S_OK with the new ids in creation order; S_FALSE without sources. On any failure nothing is
// left in the project and nothing is filed.
HRESULT CloneTracks(CSeq* project, IEditDocument* document, CUndoHistory* history, const CloneRequest& request,
                    std::vector<LONG>* made = nullptr);
// The same clone as a member of a larger step: what the group cannot keep is taken back.
HRESULT CloneTracksInto(CSeq* project, IEditDocument* document, CUndoComposite* into, const CloneRequest& request,
                        std::vector<LONG>* made = nullptr);
