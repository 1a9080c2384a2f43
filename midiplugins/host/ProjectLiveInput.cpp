/*
 * Routes live MIDI and system exclusive input to the plug-in host context of a project. Both entry
 * points look the context up at each call, so they follow a changed project binding.
 */
#include "midiplugins/host/ProjectLiveInput.h"

#include "midiplugins/host/ProjectFxContext.h"
#include "model/Seq.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/OpenMidiInputs.h"
#include "model/engine/ProjectServices.h"

namespace {

CMidiFxContext* ContextOf(CSeq* project) {
    return project ? GetMidiFxContextOf(project->GetMidiFxContext()) : nullptr;
}

}  // namespace

HRESULT DeliverLiveInputToProject(CSeq* project, CMidiDataQueue* queue, LONG offset) {
    if (!queue) return E_POINTER;
    CMidiFxContext* context = ContextOf(project);
    return context ? context->DeliverMidiData(queue, offset) : S_OK;
}

HRESULT DeliverSysxInputToProject(CSeq* project, LONG time, const CMidiInDev* device, const BYTE* message,
                                  DWORD length) {
    CMidiFxContext* context = ContextOf(project);
    // With no context the message is dropped, yet a null or empty one is still refused.
    if (!context) return message && length ? S_OK : E_INVALIDARG;
    // The port among the inputs of the project's own engine; no lock, no allocation.
    COpenMidiInputs* inputs = project->GetServices().openInputs;
    // -1 stands for a device that is null or cannot be looked up.
    const int index = inputs && device ? inputs->IndexOf(const_cast<CMidiInDev*>(device)) : -1;
    return context->DeliverSysx(time, index, message, length);
}
