// Engine objects whose audio document answers with a fake automation document; projects made
// with its services get their automation from it.
#pragma once

#include "model/engine/ProjectServices.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"

struct SharedAutomationEngine : FakeEngineObjects {
    FakeDoc doc;
    ProjectServices Services() { return ProjectServices{.engineObjects = this}; }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override;
};
