// The plug-in whose state stopped the last project save on this thread: what a render or save
// that failed tells the user in place of a bare error code. Interface thread: saves run there.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// What holds the plug-in: a clip's region, or the effects bin of a track or a bus.
enum class PlugInHolder { kClip, kTrack, kBus };

struct PlugInSaveFault {
    CString plugIn;  // the plug-in's name
    CString owner;   // what holds it: the clip's name, the track's "n: name" or the bus's name
    PlugInHolder holder = PlugInHolder::kClip;
    // A bin's node id until the owner is named (a track's bin is its own track's node); -1: none.
    LONG ownerNode = -1;
    HRESULT hr = S_OK;  // the plug-in's answer
};

// Every save starts with none.
void ClearPlugInSaveFault();
// The first fault of the save is kept; later ones add nothing. A null owner leaves it to be named
// by what holds the plug-in, on the way out of the save.
void NotePlugInSaveFault(LPCWSTR plugIn, LPCWSTR owner, HRESULT hr, PlugInHolder holder = PlugInHolder::kClip);
// Names the owner of a kept fault that has none yet: the innermost holder names it; node: the
// bin's node id (-1: none).
void NamePlugInSaveFaultOwner(PlugInHolder holder, LONG node, LPCWSTR owner);
// The kept fault, which is spent; FALSE when the last save had none.
BOOL TakePlugInSaveFault(PlugInSaveFault* fault);
