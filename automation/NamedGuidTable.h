// The process-wide dictionary of display names for the GUIDs of the automation model, filled
// from a built-in table whose names come from the resource library's string table.
#pragma once

#include "foundation/AutomationTypeLib.h"
#include "platform/win/Types.h"

namespace fwauto {

// Makes the collection and fills it from the table with names from resources. E_FAIL when a
// name cannot be loaded (no resource library), E_OUTOFMEMORY when an entry cannot be made.
// The singleton class object keeps the one collection and its result.
HRESULT CreateNamedGuids(HINSTANCE resources, INamedGuids** ppObject);

// Rows of the built-in table.
inline constexpr unsigned kNamedGuidRows = 109;

}  // namespace fwauto
