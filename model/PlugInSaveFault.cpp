/*
 * Holds one fault per thread, and a failed code in it is the sign that there is one. A save clears
 * it, the failing code notes it, the holders name it on the way out, and taking it empties it.
 */
#include "model/PlugInSaveFault.h"

#include <utility>

namespace {

thread_local PlugInSaveFault t_fault;
// Records that an owner was given, even an empty one, so a blank name still keeps outer holders
// from replacing it.
thread_local bool t_named = false;

}  // namespace

void ClearPlugInSaveFault() {
    t_fault = PlugInSaveFault();
    t_named = false;
}

void NotePlugInSaveFault(LPCWSTR plugIn, LPCWSTR owner, HRESULT hr, PlugInHolder holder) {
    if (FAILED(t_fault.hr) || SUCCEEDED(hr)) return;
    t_fault.plugIn = plugIn ? plugIn : u"";
    t_fault.owner = owner ? owner : u"";
    t_fault.holder = holder;
    t_fault.ownerNode = -1;
    t_fault.hr = hr;
    t_named = owner != nullptr;
}

void NamePlugInSaveFaultOwner(PlugInHolder holder, LONG node, LPCWSTR owner) {
    if (SUCCEEDED(t_fault.hr) || t_named) return;
    t_fault.holder = holder;
    t_fault.ownerNode = node;
    t_fault.owner = owner ? owner : u"";
    t_named = true;
}

BOOL TakePlugInSaveFault(PlugInSaveFault* fault) {
    if (SUCCEEDED(t_fault.hr)) return FALSE;
    if (fault) *fault = std::move(t_fault);
    ClearPlugInSaveFault();
    return TRUE;
}
