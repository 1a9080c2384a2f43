// The process-wide name lists as plug-ins see them: a set over one registry, read at each call,
// and one list, held by a counted reference for as long as the plug-in holds the wrapper.
#pragma once

#include <vector>

#include "model/engine/MfxInterfaces.h"

class CNameList;

// A new set over the registry (not counted: registries live to the end of the program), with one
// reference; E_POINTER, E_OUTOFMEMORY.
HRESULT CreateNameListSet(std::vector<CNameList*>* registry, IMfxNameListSet** out);
