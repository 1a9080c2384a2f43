// Event access of the macro language: the kind numbers a macro sees and the per-event pass.
#pragma once

#include "platform/win/Types.h"

struct EvlScope;

// The macro's kind number of an event record's kind, and back.
int EvlKindFromEvent(BYTE kind);
BYTE EvlKindToEvent(LONG kind);
// Puts the event words ("forEachEvent", "delete", "insert") into the keyword table.
void EvlRegisterEventWords();
// The body over the selected events as one undo step "EVL (forEachEvent)"; an error in the body
// leaves no step and the project as it was, and is raised again here.
void EvlForEachEvent(const WCHAR* body, EvlScope* scope);
