// A patch-change event put on a track, into its clip that holds the event's time (a new clip
// when none does). Undo and redo are swaps of what it registered.
#pragma once

#include "commands/FenwCommand.h"
#include "model/Event.h"

class CStream;
class CTrack;

constexpr UINT kCmdInsertPatch = 32891;

class CCmdInsertPatch final : public CFenwCommand {
public:
    // event: a patch change (patch, bank-select method, bank) at its time. cropMidi: the clip
    // search takes clips by their exact edges.
    CCmdInsertPatch(LONG trackId, const CEvent& event, BOOL cropMidi);
    UINT GetCommandId() override { return kCmdInsertPatch; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    UINT GetWarning() override { return m_warning; }
    BOOL CanAudition() override { return FALSE; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    CStream* ClipAt(CTrack* track);

    LONG m_trackId;
    CEvent m_event;
    BOOL m_cropMidi;
    UINT m_warning = 0;
};
