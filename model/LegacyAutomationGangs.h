// Automation look-ups and clean-up of a project's connection groups: the first group of a
// container's parameter, and, after an older project was read, taking out of their gangs the
// groups that address buses, aux buses or track sends the project no longer has.
#pragma once

#include "model/engine/ParamConnection.h"

class CSeq;

// Container categories of the buses of older projects.
inline constexpr GUID CONTAINER_LEGACY_BUS = {0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CONTAINER_LEGACY_AUX = {0xb7bdd964, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

// The first group of the container's parameter, handed out with a reference; E_INVALIDARG
// without out, E_FAIL when the search fails or finds none.
HRESULT FindFirstConnectionGroup(IParamConnectionGroups* groups, const GUID& containerCategory, LONG containerNumber,
                                 const GUID& parameterType, DWORD parameterNumber, IParamConnectionGroup** out);

// Every group of a legacy bus numbered busCount or above, of a legacy aux bus numbered auxCount
// or above, and of a track send numbered auxCount or above leaves its gang. The result is the
// last search's.
HRESULT PruneLegacyGangs(IParamConnectionGroups* groups, LONG busCount, LONG auxCount);

// The same over the project's groups with the counts of the last older project read; E_FAIL
// when the project has no audio document.
HRESULT PruneLegacyAutomationGangs(CSeq* project);
