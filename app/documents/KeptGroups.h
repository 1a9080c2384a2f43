// The automation groups an edit of the graph takes the last connections from, written out before
// the edit and made again under their ids before its reverse brings the connections back, so
// that an undone or redone edit saves the project as it stood.
#pragma once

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

class CKeptGroups {
public:
    // The groups of the bus's connection list under key (-1 its input side, else an output's
    // stream id), each kept once, with every group of the same parameters that the strips' controls
    // join alone (the input side: every group of the bus); a group kept already keeps its first record.
    void Keep(CFenwirthDoc* doc, CAudioBus* bus, LONG key);
    void Keep(CSeq* project, CAudioBus* bus, LONG key);
    // The input side's and every output's.
    void KeepAll(CFenwirthDoc* doc, CAudioBus* bus);
    void KeepAll(CSeq* project, CAudioBus* bus);
    // Every group the strip controls of a track join: a MIDI track has no bus to find them by.
    void KeepTrackStrip(CFenwirthDoc* doc, LONG trackId);
    void KeepTrackStrip(CSeq* project, LONG trackId);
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
