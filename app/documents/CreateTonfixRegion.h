// Create Pitch-Editing Region: the selected audio of each track bounced into a new clip whose
// effect host holds its own pitch-editing plug-in, told the clip's audio range; the source audio
// under the new clips is split at the selection's edges and muted, so that what plays is the
// pitch-edited copy. One undo step.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "commands/UndoAction.h"
#include "commands/undo/UndoComposite.h"
#include "platform/win/Types.h"

class CStream;
class CTrack;
class CTrkEvtSelection;
struct IFreezeRenderer;

class CCmdCreateTonfixRegion final : public CUndoAction {
public:
    enum : UINT { kCommandId = 34357 };
    // Done at once; null with the project as it was when a step fails. *failure gets the first
    // failing result (REGDB_E_CLASSNOTREG when the plug-in is not installed); a region the
    // plug-in refused as it was set has been told to the user already.
    static std::unique_ptr<CCmdCreateTonfixRegion> Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                          HRESULT* failure);
    CString GetName() override { return m_group.GetName(); }
    BOOL Undo() override;
    BOOL Redo() override;
    const std::vector<CStream*>& NewClips() const { return m_newClips; }

private:
    CCmdCreateTonfixRegion() : m_group(kCommandId) {}
    HRESULT Execute(CTrkEvtSelection* selection, IFreezeRenderer* renderer);
    HRESULT MakePlugIns();
    HRESULT SetRegions();
    HRESULT SplitAndMute(CTrkEvtSelection* selection, LONGLONG from, LONGLONG thru);

    CUndoComposite m_group;
    std::vector<CStream*> m_newClips;
    // Per track, the clips the selection did not hold: they are not muted.
    std::map<CTrack*, std::set<CStream*>> m_unselected;
};
