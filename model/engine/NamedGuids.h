// The automation server's registry of named identifiers, as the project calls it: the display names
// of parameter types and other GUIDs the server knows. Created in process by its ProgID.
#pragma once

#include "foundation/AutomationTypeLib.h"

using fwauto::CLSID_NamedGuids;
using fwauto::IEnumNamedGuids;
using fwauto::IID_IEnumNamedGuids;
using fwauto::IID_INamedGuid;
using fwauto::IID_INamedGuids;
using fwauto::INamedGuid;
using fwauto::INamedGuids;

inline constexpr WCHAR kNamedGuidsProgId[] = u"Automation.NamedGuids";
