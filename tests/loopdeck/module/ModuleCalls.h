// The loop player's module as the tests load it: one of its entry points called by name.
#pragma once

#include "platform/win/Module.h"

namespace loopdecktest {

inline HRESULT CallExport(const char* name) {
    HMODULE module = LoadLibraryW(u"" TALVO_LOOPDECK_PATH);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto proc = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
    const HRESULT hr = proc ? proc() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}

}  // namespace loopdecktest
