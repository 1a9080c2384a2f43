// The remote-control side of a track's automation: the connections that give a track's volume,
// pan and mute their groups, and its MIDI output connections, in the project's automation
// document.
#pragma once

#include "model/Track.h"

class CTrackAutomationLink final : public ITrackAutomationLink {
public:
    HRESULT CreateTrackParamConnection(LPCWSTR connectionName, double neutral, LONG containerNumber, const GUID* type,
                                       LPCWSTR typeName, DWORD number, IUnknown* automationDoc,
                                       IParamConnection** out) override;
    // E_FAIL when the project has no automation document (its engine is closed).
    HRESULT CreateMidiOutConnection(CSeq* project, const GUID& id, CTrackMidiOutConnection** out) override;
};
