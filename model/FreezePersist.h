// A track's mixer state captured before a freeze sets it to a neutral setting, so that thawing
// can give it back: pan, the engine track's output state and channel count, and the two node
// states. Embedded in the strip and saved as an object of its own (chunk 0x101F, version 0).
#pragma once

#include "foundation/persist/PersistStream.h"
#include "model/AutomationIds.h"
#include "model/Strip.h"
#include "platform/com/Guid.h"

#include <vector>

class CTrack;
struct IFreezeNodeStates;
#include "model/engine/AutomationFwd.h"

// Parameter types, under the track container with the track id as number.
// The pan is the track's own pan parameter: the type once listed here was the trim's, which
// restored a thawed track's pan into its trim.
inline constexpr GUID PARAMTYPE_FreezePan = {0xb7bdd950, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

class CFreezePersist : public IStripFreezeState, public COVKPersistObject {
public:
    CFreezePersist();

    // IStripFreezeState: the strip's freeze mode marks the track frozen (any mode but 0).
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void SetMode(LONG mode) override { m_bFrozen = mode != 0 ? 1 : 0; }
    void CopyFrom(IStripFreezeState* other) override;
    BOOL IsInlineOnly() override { return FALSE; }

    // Fills the record from the track: E_INVALIDARG without a track; E_POINTER without an engine
    // track, project or topology manager.
    HRESULT Capture(CTrack* track, IFreezeNodeStates* nodeStates);
    // Gives the track the record's values (the strip, the engine track, its node and the
    // automation parameters); the same failures, and that of the automation lookup. Capture
    // after Apply reads back what was applied.
    HRESULT Apply(CTrack* track, IFreezeNodeStates* nodeStates);
    // Notifies every group of the track's parameter of that type; E_INVALIDARG without groups,
    // category or type.
    static HRESULT SetTrackParamValue(IParamConnectionGroups* groups, const GUID* category, const GUID* parameterType,
                                      double value, LONG trackId);

    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    DWORD m_bSerialized = 0;
    DWORD m_bFrozen = 0;
    double m_dPan = 0.5;
    DWORD m_nOutputState = 0;
    DWORD m_nChannels = 2;
    BOOL m_bNodeState1 = FALSE;
    BOOL m_bNodeState2 = TRUE;
    // The clip-object ids of the clips the track's last freeze rendered, so that a thaw deletes
    // those and no clip added since; kept while the program runs (not in the file).
    std::vector<GUID> m_renderedClips;
};
