/*
 * Turns the engine's last error class into an HRESULT and a file-result code through one shared
 * switch. Two thin wrappers choose which classes count as failures, and the project listing uses
 * the clearing wrapper to judge its own read. That listing clears the error first and maps it
 * straight after the read, so the result describes this read alone.
 */
#include "model/EngineError.h"

#include "model/engine/AudEventServices.h"
#include "platform/win/Errors.h"

namespace {

// The table both mappings share: classes 8 to 12 and 14 pass when warnings may, 1, 6 and 7 fail
// only where asked; a class outside the table leaves the code as it was.
HRESULT MapErrorClass(LONG state, BOOL warningsPass, BOOL otherClassesFail, LONG* code) {
    HRESULT hr = S_OK;
    LONG c = 22;
    switch (state) {
    case 0: case 2: case 3:
        break;
    case 8: case 9: case 10: case 11: case 12: case 14:
        if (!warningsPass) hr = MAKE_HRESULT(1, 0xCA2, 1), c = 1;
        break;
    case 4: case 16:
        hr = MAKE_HRESULT(1, 0xCA2, 4), c = 4;
        break;
    case 5:
        // Severity 0 makes this 0x0CA20013, which SUCCEEDED accepts although it isn't S_OK;
        // classes 15 and 17 work the same way.
        hr = MAKE_HRESULT(0, 0xCA2, 0x13), c = 19;
        break;
    case 13:
        hr = MAKE_HRESULT(1, 0xCA2, 0), c = 0;
        break;
    case 15:
        hr = MAKE_HRESULT(0, 0xCA2, 9), c = 9;
        break;
    case 17:
        hr = MAKE_HRESULT(0, 0xCA2, 0x0D), c = 13;
        break;
    case 1: case 6: case 7:
        if (!otherClassesFail) return S_OK;
        hr = MAKE_HRESULT(1, 0xCA2, 1), c = 1;
        break;
    case 18: case 19:
        hr = MAKE_HRESULT(1, 0xCA2, 1), c = 1;
        break;
    default:
        return S_OK;  // not an error state: the code stays
    }
    if (code) *code = c;
    return hr;
}

}  // namespace

// Leaves the engine's last error standing; class 9 gives S_OK and 22 when storing, otherwise
// 0x8CA20001 and 1.
HRESULT EngineErrorToHResult(IAudEventServices& services, LONG* code, BOOL storing) {
    return MapErrorClass(services.GetLastErrorClass(), storing, TRUE, code);
}

HRESULT MapEngineErrorToFileResult(IAudEventServices& services, LONG* result, BOOL allowWarnings) {
    const LONG state = services.GetLastErrorClass();
    services.ClearLastError();
    return MapErrorClass(state, allowWarnings, FALSE, result);
}

HRESULT ListProjectAudioEntries(IAudEventServices& services, IStream* file, std::vector<CString>* list, LONG* result,
                                BOOL withCompanions, LPCWSTR folder) {
    if (!list) return E_POINTER;
    services.ClearLastError();
    std::vector<CString> names, companions;
    const BOOL listed = services.ListAudioFileReferences(file, folder, &names, &companions);
    HRESULT hr = MapEngineErrorToFileResult(services, result, FALSE);
    if (!listed) {
        // Damaged data is a failed read whatever the engine's word says.
        if (SUCCEEDED(hr)) {
            // The same pair that classes 4 and 16 give, so callers needn't tell the two cases
            // apart.
            if (result) *result = 4;
            hr = static_cast<HRESULT>(0x8CA20004);
        }
        return hr;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Names a, b with companions "", c append a, c, b; the index check allows a shorter
        // companion list.
        if (withCompanions && i < companions.size() && !companions[i].IsEmpty()) list->push_back(companions[i]);
        list->push_back(names[i]);
    }
    return hr;
}
