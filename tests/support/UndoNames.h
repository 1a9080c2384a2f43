#pragma once
// The string id that names the group the next Undo takes back; 0 when it is no named group.

#include "commands/UndoHistory.h"
#include "commands/undo/UndoComposite.h"

inline UINT UndoNameId(const CUndoHistory& history) {
    auto* group = dynamic_cast<CUndoComposite*>(history.GetUndoAction());
    return group ? group->GetNameId() : 0;
}
