// The automation document as the graph's buses reach it: their volume, pan, mute and send
// parameters become audio parameter connections of the document (aimed at no plug-in; the mixer
// collection that takes one aims it at itself), and the groups they join answer through the
// buses' own group face.
#pragma once

#include "audio/graph/bus/BusAutomation.h"

// A bus face over the automation document given (counted while the face lives); null when the
// document is null or the face cannot be made.
IBusAutomationDoc* CreateBusAutomationDoc(IUnknown* automationDoc);
void DestroyBusAutomationDoc(IBusAutomationDoc* document);

// The program's source of those faces, one per project graph.
class CBusAutomationSource final : public IBusAutomationSource {
public:
    IBusAutomationDoc* OpenBusAutomation(IUnknown* automationDoc) override { return CreateBusAutomationDoc(automationDoc); }
    void CloseBusAutomation(IBusAutomationDoc* document) override { DestroyBusAutomationDoc(document); }
};
