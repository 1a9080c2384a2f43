#include "app/documents/DrumMapFilePart.h"

#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "platform/com/Persist.h"

IPersistStreamInit* GetDrumMapChild(CSeq* project, LONG index) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    IProjectRouter* router = host ? host->GetRouterAt(index) : nullptr;
    IUnknown* map = router ? router->GetObject() : nullptr;
    IPersistStreamInit* state = nullptr;
    if (!map || FAILED(map->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&state)))) return nullptr;
    return state;
}

void ReleaseDrumMapChild(IPersistStreamInit* child) {
    if (child) child->Release();
}
