// The page an effect without pages of its own is shown with: a row per parameter it lists through
// its media-parameter faces (name, range, value, a slider). A slider's value goes through the
// parameter's automation connection, as the console's value bars send theirs, so the engine, the
// envelopes and the saved project hear of it; a plug-in outside any automation owner is set
// directly. User-interface thread only.
#pragma once

#include "platform/com/PropertyPage.h"

// Where the plug-in's parameters are automated: the project's automation document, the owner's
// container (a null container: not automated) and number, and the plug-in's instance and class.
struct ParamPageOwner {
    IUnknown* automationDoc = nullptr;
    GUID container = GUID_NULL;
    LONG containerNumber = 0;
    GUID instanceId = GUID_NULL;
    GUID classId = GUID_NULL;
};

// TRUE when the object lists at least one parameter.
BOOL HasListedParams(IUnknown* plugIn);

// A new page (one reference for the caller) over that owner; null when out of memory.
IPropertyPage* CreateParamListPage(const ParamPageOwner& owner);
