#include "midiplugins/host/ProjectLiveInput.h"

#include "midiplugins/host/ProjectFxContext.h"
#include "model/Seq.h"
#include "seqengine/MidiDevices.h"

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
    if (!context) return message && length ? S_OK : E_INVALIDARG;
    int index = -1;
    for (int i = 0; device && index < 0 && i < GetMidiInDevCount(); ++i)
        if (GetMidiInDev(i) == device) index = i;
    return context->DeliverSysx(time, index, message, length);
}
