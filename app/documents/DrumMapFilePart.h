// The project file's drum-map section: each router of the project's host saves and loads its
// drum map's state as a child chunk.
#pragma once

#include "platform/win/Types.h"

class CSeq;
struct IPersistStreamInit;

// The state of the drum map behind the project's router at index, with a reference the caller
// gives back with ReleaseDrumMapChild; null when there is no such router or it holds no map.
IPersistStreamInit* GetDrumMapChild(CSeq* project, LONG index);
void ReleaseDrumMapChild(IPersistStreamInit* child);
