#include "app/ServerRegistration.h"

#include "platform/win/Errors.h"
#include "platform/win/Module.h"

HRESULT RegisterBundledServers() {
    HRESULT first = S_OK;
    for (LPCWSTR name : kBundledServers) {
        HRESULT hr = S_OK;
        HMODULE module = LoadLibraryW(name);
        if (!module) {
            const DWORD error = GetLastError();
            hr = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
        } else {
            auto* entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
            hr = entry ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
            FreeLibrary(module);
        }
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}
