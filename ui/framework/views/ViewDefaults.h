// What is kept of view types in the registry below the application key: the per-type default
// state ("View Data", a binary value named by the type's braced GUID holding the view's mode-1
// state) and the host each type last opened in ("Views", the host's braced GUID as a string).
#pragma once

#include "platform/win/Registry.h"

class CBaseAppView;
class CBaseAppViewFactory;
class CBaseDocument;

BOOL HasDefaultState(CBaseAppView* view, HKEY appKey);
// The view's mode-1 state becomes its type's default; a view that writes nothing changes nothing.
void SaveDefaultState(CBaseAppView* view, HKEY appKey);
// Hands the type's default to the view (mode 2); nothing when there is none.
void LoadDefaultState(CBaseAppView* view, HKEY appKey);

// A value that is not a GUID leaves the preferred host as it is.
BOOL LoadFactorySettings(CBaseAppViewFactory* factory, HKEY appKey);
BOOL SaveFactorySettings(CBaseAppViewFactory* factory, HKEY appKey);

// A single-instance view enters its factory's map for the project; on leaving it first saves
// its state as the type's default.
void RegisterViewInstance(CBaseAppView* view, CBaseDocument* doc);
void UnregisterViewInstance(CBaseAppView* view, CBaseDocument* doc, HKEY appKey);
