#include "model/PlugInSaveFault.h"

#include <utility>

namespace {

thread_local PlugInSaveFault t_fault;

}  // namespace

void ClearPlugInSaveFault() { t_fault = PlugInSaveFault(); }

void NotePlugInSaveFault(LPCWSTR plugIn, LPCWSTR owner, HRESULT hr) {
    if (FAILED(t_fault.hr) || SUCCEEDED(hr)) return;
    t_fault.plugIn = plugIn ? plugIn : u"";
    t_fault.owner = owner ? owner : u"";
    t_fault.hr = hr;
}

BOOL TakePlugInSaveFault(PlugInSaveFault* fault) {
    if (SUCCEEDED(t_fault.hr)) return FALSE;
    if (fault) *fault = std::move(t_fault);
    t_fault = PlugInSaveFault();
    return TRUE;
}
