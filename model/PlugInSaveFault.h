// The plug-in whose state stopped the last project save on this thread: what a render or save
// that failed tells the user in place of a bare error code. Interface thread: saves run there.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

struct PlugInSaveFault {
    CString plugIn;  // the plug-in's name
    CString owner;   // what holds it: the clip's name
    HRESULT hr = S_OK;  // the plug-in's answer
};

// Every save starts with none.
void ClearPlugInSaveFault();
// The first fault of the save is kept; later ones add nothing.
void NotePlugInSaveFault(LPCWSTR plugIn, LPCWSTR owner, HRESULT hr);
// The kept fault, which is spent; FALSE when the last save had none.
BOOL TakePlugInSaveFault(PlugInSaveFault* fault);
