// Engine objects whose audio document answers with a fake automation document, installed for
// the lifetime of the object (projects made inside its scope get their automation from it).
#pragma once

#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"

struct ScopedAutomationEngine : FakeEngineObjects {
    FakeDoc doc;
    ScopedAutomationEngine();
    ~ScopedAutomationEngine();
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override;
};
