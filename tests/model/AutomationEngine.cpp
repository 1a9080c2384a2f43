/*
 * Answers with the same fake document's unknown, whichever audio document is asked about.
 */
#include "tests/model/AutomationEngine.h"

IUnknown* SharedAutomationEngine::GetAudioDocumentInterface(CAudDocument*) { return doc.Unk(); }
