// The automation groups an edit of the graph takes the last connections from, written out before
// the edit and made again under their ids before its reverse brings the connections back, so
// that an undone or redone edit saves the project as it stood.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/Stream.h"

#include "model/engine/AutomationFwd.h"

namespace fwauto {
struct IParamGroupRecords;
}

class CAudioBus;
class CFenwirthDoc;
class CSeq;
class CUndoComposite;

class CUndoStep;

class CKeptGroups {
public:
    // The groups of the bus's connection list under key (-1 its input side, else an output's
    // stream id), each kept once, with every group of the same parameters that the strips' controls
    // join alone (the input side: every group of the bus); a group kept already keeps its first record.
    void Keep(CFenwirthDoc* doc, CAudioBus* bus, LONG key);
    void Keep(CSeq* project, CAudioBus* bus, LONG key);
    // One group, kept once.
    void Keep(CSeq* project, IParamConnectionGroup* group);
    // The input side's and every output's.
    void KeepAll(CFenwirthDoc* doc, CAudioBus* bus);
    void KeepAll(CSeq* project, CAudioBus* bus);
    // Those of the track's strip controls (a MIDI track has no bus to find them by) and, of an
    // audio track, those of its bus.
    void KeepTrack(CFenwirthDoc* doc, LONG trackId);
    // Each kept group made again, waiting for its connections (one still listed without them takes
    // its record back); the records stay for the next time.
    void Restore(CFenwirthDoc* doc);
    void Restore(CSeq* project);
    // The groups the last Restore made anew that no connection joined taken away (an edit that
    // failed, or nodes gone again); a group another still holds stays listed, emptied as it was.
    void DropWaiting(CFenwirthDoc* doc);
    void DropWaiting(CSeq* project);
    void Clear();
    bool Empty() const { return m_kept.empty(); }

private:
    void KeepGroup(fwauto::IParamGroupRecords* records, IParamConnectionGroup* group);
    void KeepStripGroups(fwauto::IParamGroupRecords* records, GUID container, int number, DWORD parameter);
    struct Kept {
        GUID id{};
        ComPtr<IStream> record;
    };
    std::vector<Kept> m_kept;
    std::vector<GUID> m_made, m_refilled;
};

// The automation groups of the tracks a step makes, kept through its undo, so that the redone step
// saves as its first run did. FileBefore goes into the step's group before the tracks are made,
// FileAfter once they are in and routed: undone, the tracks' groups are written down while the
// tracks still hold them; redone, they are made again under their ids, waiting for the tracks'
// connections, before the tracks come back.
class CNewTrackGroups {
public:
    explicit CNewTrackGroups(CFenwirthDoc* doc);
    ~CNewTrackGroups();
    HRESULT FileBefore(CUndoComposite* group);
    HRESULT FileAfter(std::vector<LONG> tracks, CUndoComposite* group);
    // FileAfter for the tracks the project holds now that it did not hold at FileBefore (a step
    // that makes tracks only where its material needs them).
    HRESULT FileAfterNewTracks(CUndoComposite* group);

private:
    CFenwirthDoc* m_doc;
    std::vector<LONG> m_had;
    std::shared_ptr<CKeptGroups> m_kept;
    // Made before the tracks, so that once they exist nothing is left to fail for want of memory
    // (their own undo may not run then either).
    std::unique_ptr<CUndoStep> m_after;
};
