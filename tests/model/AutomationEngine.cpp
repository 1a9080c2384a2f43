#include "tests/model/AutomationEngine.h"

ScopedAutomationEngine::ScopedAutomationEngine() { SetProjectEngineObjects(this); }
ScopedAutomationEngine::~ScopedAutomationEngine() { SetProjectEngineObjects(nullptr); }
IUnknown* ScopedAutomationEngine::GetAudioDocumentInterface(CAudDocument*) { return doc.Unk(); }
