// The project file's drum-map section: each router of the project's host saves and loads its
// drum map's state as a child chunk.
#pragma once

#include "dialogs/DrumMapText.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
struct IPersistStreamInit;
struct IUnknown;

// The state of the drum map behind the project's router at index, with a reference the caller
// gives back with ReleaseDrumMapChild; null when there is no such router or it holds no map.
IPersistStreamInit* GetDrumMapChild(CSeq* project, LONG index);
void ReleaseDrumMapChild(IPersistStreamInit* child);

// Fills the drum map from a drum map file and restarts it; S_FALSE when the file does not open
// (the map is then left as it was).
HRESULT LoadDrumMapFile(IUnknown* map, const CString& path);
// One drum map's state given to another, which restarts with it.
HRESULT CopyDrumMapState(IUnknown* from, IUnknown* to);
// A name that can only name a file inside a folder: not empty, no separator, drive or "..".
bool IsPlainDrumMapFileName(const CString& name);
