/*
 * Makes a track's automation connections for its callers and keeps no state of its own. Track
 * parameters go straight to the global factory with the caller's document. A MIDI output goes into
 * the project's automation document, which is looked up from its audio document through the engine
 * objects.
 */
#include "surfaces/TrackAutomationLink.h"

#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/engine/ProjectServices.h"
#include "surfaces/TrackMidiOutput.h"
#include "surfaces/TrackParamConnection.h"

// The type's name is only for display; the group is found by the type itself.
HRESULT CTrackAutomationLink::CreateTrackParamConnection(LPCWSTR connectionName, double neutral, LONG containerNumber,
                                                         const GUID* type, LPCWSTR, DWORD number,
                                                         IUnknown* automationDoc, IParamConnection** out) {
    return ::CreateTrackParamConnection(connectionName, neutral, containerNumber, type, number, automationDoc, out);
}

HRESULT CTrackAutomationLink::CreateMidiOutConnection(CSeq* project, const GUID& id, CTrackMidiOutConnection** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project) return E_POINTER;
    IUnknown* document = project->GetServices().engineObjects->GetAudioDocumentInterface(project->GetAudioDocument());
    if (!document) return E_FAIL;
    // Made in a local first, so on failure the caller's pointer stays null.
    CTrackMidiOutput* made = nullptr;
    const HRESULT hr = CTrackMidiOutput::Create(document, &made, id);
    if (FAILED(hr)) return hr;
    *out = made;
    return S_OK;
}
